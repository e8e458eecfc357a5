/*
 * Parses a layout as XML and walks it recursively, making controls through ControlFactory or, for
 * tags it does not know, the callback. Create loads the text, applies the Window attributes to the
 * manager, then lets Children build the tree. Resources go to the manager as they are met, so a
 * style or default must stand before the controls that use it. An unknown tag or attribute is
 * noted in m_problems and the walk goes on. The first top control is returned, and the caller owns
 * it when no parent was given.
 */
#include "kit/dialog_builder.h"

#include <pugixml.hpp>

#include <cstring>

#include "kit/container_ui.h"
#include "kit/control_factory.h"
#include "kit/control_ui.h"
#include "kit/paint_manager_ui.h"
#include "kit/skin.h"

namespace {

// Ends layouts that include each other in a circle.
constexpr int kMaxIncludeDepth = 8;

bool Is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

struct CDialogBuilder::Impl {
  CDialogBuilder& self;
  IDialogBuilderCallback* callback;
  CPaintManagerUI* manager;

  void Problem(const std::string& what) { self.m_problems.push_back(what); }

  bool Load(const std::string& layout, pugi::xml_document& doc) {
    std::string text;
    // XML text is recognised by '<' as its first character that is not white space: " <Window/>"
    // is parsed, "main.xml" is read from the skin.
    if (!layout.empty() && layout.find('<') != std::string::npos && layout.find_first_not_of(" \t\r\n") == layout.find('<')) {
      text = layout;
    } else {
      kit::Skin* skin = CPaintManagerUI::GetSkin();
      if (!skin || !skin->ReadText(layout, text)) {
        Problem("cannot read " + layout);
        return false;
      }
    }
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) {
      Problem(std::string("bad layout: ") + r.description());
      return false;
    }
    return true;
  }

  void WindowAttributes(const pugi::xml_node& win) {
    for (const pugi::xml_attribute& a : win.attributes()) {
      std::string n = a.name(), v = a.value();
      if (!manager) continue;
      if (n == "size") {
        SIZE s = kit::ParseSize(v);
        manager->SetInitSize(s.cx, s.cy);
      } else if (n == "sizebox") manager->SetSizeBox(kit::ParseRect(v));
      else if (n == "caption") manager->SetCaptionRect(kit::ParseRect(v));
      else if (n == "roundcorner") {
        SIZE s = kit::ParseSize(v);
        manager->SetRoundCorner(s.cx, s.cy);
      } else if (n == "mininfo") {
        SIZE s = kit::ParseSize(v);
        manager->SetMinInfo(s.cx, s.cy);
      } else if (n == "maxinfo") {
        SIZE s = kit::ParseSize(v);
        manager->SetMaxInfo(s.cx, s.cy);
      } else if (n == "bktrans") manager->SetBackgroundTransparent(kit::ParseBool(v));
      else Problem("Window." + n);
    }
  }

  void Resource(const pugi::xml_node& node) {
    const char* tag = node.name();
    if (!manager) return;
    if (Is(tag, "Font")) {
      kit::FontSpec f;
      int id = -1;
      bool def = false;
      for (const pugi::xml_attribute& a : node.attributes()) {
        std::string n = a.name(), v = a.value();
        if (n == "id") id = kit::ParseInt(v);
        else if (n == "name") f.name = v;
        else if (n == "size") f.size = kit::ParseInt(v);
        else if (n == "bold") f.bold = kit::ParseBool(v);
        else if (n == "underline") f.underline = kit::ParseBool(v);
        else if (n == "italic") f.italic = kit::ParseBool(v);
        else if (n == "default") def = kit::ParseBool(v);
        else Problem("Font." + n);
      }
      // A font without an id keeps -1 and is passed on as the default font.
      manager->AddFont(id, f, def || id < 0);
    } else if (Is(tag, "Default")) {
      manager->AddDefaultAttributeList(node.attribute("name").value(), node.attribute("value").value());
    } else if (Is(tag, "Style")) {
      manager->AddStyle(node.attribute("name").value(), node.attribute("value").value());
    }
  }

  static bool IsResourceTag(const char* tag) { return Is(tag, "Font") || Is(tag, "Default") || Is(tag, "Style"); }

  // Makes the controls of `node`'s children under `parent`; returns the first.
  CControlUI* Children(const pugi::xml_node& node, CControlUI* parent, int depth) {
    CControlUI* first = nullptr;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const char* tag = child.name();
      if (IsResourceTag(tag)) {
        Resource(child);
        continue;
      }
      if (Is(tag, "Include")) {
        // An absent count means one copy, while count="0" makes none.
        int count = child.attribute("count").empty() ? 1 : child.attribute("count").as_int();
        std::string source = child.attribute("source").value();
        if (depth >= kMaxIncludeDepth) {
          Problem("Include too deep: " + source);
          continue;
        }
        for (int i = 0; i < count && i < 1000; ++i) {
          pugi::xml_document doc;
          // Stops after one failure, or the same problem would be listed for every copy.
          if (!Load(source, doc)) break;
          pugi::xml_node root = doc.document_element();
          // An included Window is only a wrapper: its children are built and its attributes
          // ignored. Any other root goes in through doc, so that the root element itself becomes a
          // control.
          CControlUI* made = Is(root.name(), "Window") ? Children(root, parent, depth + 1) : Children(doc, parent, depth + 1);
          if (!first) first = made;
        }
        continue;
      }
      CControlUI* control = kit::ControlFactory::Instance().Create(tag);
      if (!control && callback) control = callback->CreateControl(tag);
      if (!control) {
        Problem(tag);
        continue;
      }
      // Must come before the attributes, because SetAttribute looks up a style in the control's
      // manager.
      control->SetManager(manager, parent, false);
      if (manager) {
        // Defaults go first so that the tag's own attributes override them.
        std::string defaults = manager->GetDefaultAttributeList(tag);
        if (!defaults.empty()) control->ApplyAttributeList(defaults);
      }
      for (const pugi::xml_attribute& a : child.attributes())
        if (!control->SetAttribute(a.name(), a.value())) Problem(std::string(tag) + "." + a.name());
      if (child.first_child()) {
        if (control->GetInterface("Container") || control->GetInterface("TreeNode") || control->GetInterface("MenuElement")) {
          // Nested controls do not count as include depth, so depth is passed on unchanged.
          Children(child, control, depth);
        } else {
          Problem(std::string(tag) + " holds controls");
        }
      }
      if (parent) {
        // The cast is valid only if GetInterface returned a CContainerUI pointer as void*. A
        // control that is not added still belongs to this loop and is deleted.
        auto* container = static_cast<CContainerUI*>(parent->GetInterface("Container"));
        if (!container || !container->Add(control)) {
          Problem(std::string("cannot add ") + tag);
          delete control;
          continue;
        }
      } else if (first) {
        // Without a parent there is nothing to hold a second control, and only the first can be
        // returned.
        Problem(std::string("second top control ") + tag);
        delete control;
        continue;
      }
      if (!first) first = control;
    }
    return first;
  }
};

CControlUI* CDialogBuilder::Create(const std::string& layout, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
  m_problems.clear();
  Impl impl{*this, callback, manager};
  pugi::xml_document doc;
  if (!impl.Load(layout, doc)) return nullptr;
  pugi::xml_node root = doc.document_element();
  if (Is(root.name(), "Window")) {
    impl.WindowAttributes(root);
    return impl.Children(root, parent, 0);
  }
  // The layout has no Window, so the root element itself becomes the control.
  return impl.Children(doc, parent, 0);
}
