/*
 * Answers to "VerticalLayout" and leaves other interface names to CContainerUI.
 */
#include "kit/vertical_layout_ui.h"

void* CVerticalLayoutUI::GetInterface(const std::string& name) {
  if (name == "VerticalLayout") return this;
  return CContainerUI::GetInterface(name);
}
