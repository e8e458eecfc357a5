/*
 * Sets word wrapping as the default style and answers to "Text".
 */
#include "kit/text_ui.h"

#include "kit/text.h"

CTextUI::CTextUI() { m_uTextStyle = kit::DT_WORDBREAK; }

void* CTextUI::GetInterface(const std::string& name) {
  if (name == "Text") return this;
  return CLabelUI::GetInterface(name);
}
