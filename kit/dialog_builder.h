#pragma once
// Builds a control tree from a layout (XML): the <Window> attributes, fonts,
// styles and per-class defaults go to the paint manager, each tag becomes a
// control and each attribute goes to its setter.
#include <string>
#include <vector>

class CControlUI;
class CPaintManagerUI;

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for a tag the kit does not know, or null.
  virtual CControlUI* CreateControl(const std::string& className) = 0;
};

class CDialogBuilder {
 public:
  // `layout` is XML text (starting with '<') or a name in the skin. Null when
  // it cannot be read or parsed, or holds no control.
  CControlUI* Create(const std::string& layout, IDialogBuilderCallback* callback = nullptr,
                     CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  // Tags nobody could make and attributes no control took, as "Tag" and
  // "Tag.attribute", from the last Create.
  const std::vector<std::string>& Problems() const { return m_problems; }

 private:
  struct Impl;
  std::vector<std::string> m_problems;
};
