#include "kit/list_header_ui.h"

CListHeaderUI::CListHeaderUI() { m_cxyFixed.cy = 25; }

void* CListHeaderUI::GetInterface(const std::string& name) {
  if (name == "ListHeader") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

SIZE CListHeaderUI::EstimateSize(SIZE) { return SIZE{0, m_cxyFixed.cy}; }
