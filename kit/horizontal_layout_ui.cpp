/*
 * Answers to "HorizontalLayout" itself and passes other names to CContainerUI.
 */
#include "kit/horizontal_layout_ui.h"

void* CHorizontalLayoutUI::GetInterface(const std::string& name) {
  if (name == "HorizontalLayout") return this;
  return CContainerUI::GetInterface(name);
}
