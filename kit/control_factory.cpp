/*
 * Makes a control from a layout tag by looking up a maker function in a map keyed by the
 * lowercased tag. The constructor fills the map with the stock tags, the list and menu ones
 * through RegisterLists, without locking, because Instance has not yet handed the object out.
 * Afterwards Register, Create and Knows share the map under mu_.
 */
#include "kit/control_factory.h"

#include <cctype>

#include "kit/button_ui.h"
#include "kit/check_box_ui.h"
#include "kit/control_ui.h"
#include "kit/edit_ui.h"
#include "kit/horizontal_layout_ui.h"
#include "kit/label_ui.h"
#include "kit/option_ui.h"
#include "kit/progress_ui.h"
#include "kit/tab_layout_ui.h"
#include "kit/text_ui.h"
#include "kit/vertical_layout_ui.h"

namespace kit {

ControlFactory& ControlFactory::Instance() {
  static ControlFactory f;
  return f;
}

std::string ControlFactory::Key(const std::string& tag) {
  std::string k = tag;
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

template <typename T>
static CControlUI* Make() {
  return new T;
}

ControlFactory::ControlFactory() {
  makers_[Key("Control")] = Make<CControlUI>;
  makers_[Key("Container")] = Make<CVerticalLayoutUI>;
  makers_[Key("VerticalLayout")] = Make<CVerticalLayoutUI>;
  makers_[Key("HorizontalLayout")] = Make<CHorizontalLayoutUI>;
  makers_[Key("TabLayout")] = Make<CTabLayoutUI>;
  makers_[Key("Label")] = Make<CLabelUI>;
  makers_[Key("Text")] = Make<CTextUI>;
  makers_[Key("Button")] = Make<CButtonUI>;
  makers_[Key("Edit")] = Make<CEditUI>;
  makers_[Key("Option")] = Make<COptionUI>;
  makers_[Key("CheckBox")] = Make<CCheckBoxUI>;
  makers_[Key("Progress")] = Make<CProgressUI>;
  RegisterLists();
}

void ControlFactory::Register(const std::string& tag, Maker maker) {
  std::lock_guard g(mu_);
  // A tag registered twice keeps the later maker, so a program can replace a stock control.
  makers_[Key(tag)] = std::move(maker);
}

CControlUI* ControlFactory::Create(const std::string& tag) const {
  // The maker runs with mu_ held and the mutex is not recursive, so a maker must not call the
  // factory.
  std::lock_guard g(mu_);
  auto it = makers_.find(Key(tag));
  return it == makers_.end() ? nullptr : it->second();
}

bool ControlFactory::Knows(const std::string& tag) const {
  std::lock_guard g(mu_);
  return makers_.count(Key(tag)) != 0;
}

}  // namespace kit
