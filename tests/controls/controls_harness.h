#pragma once
// A layout window that makes the program's own controls from their tags.
#include <string>

#include "controls/program_controls.h"
#include "../kit_ui/kit_harness.h"

namespace ctltest {

class ProgramWindow : public kittest::LayoutWindow {
 public:
  using kittest::LayoutWindow::LayoutWindow;
  CControlUI* CreateControl(const std::string& tag) override { return CreateProgramControl(tag); }
};

}  // namespace ctltest
