#include "kit/label_ui.h"

#include "kit/canvas.h"
#include "kit/markup.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

// A caption too long for its place ends in "..." rather than being cut off mid-letter.
CLabelUI::CLabelUI() : m_uTextStyle(kit::DT_VCENTER | kit::DT_SINGLELINE | kit::DT_END_ELLIPSIS) {}

void* CLabelUI::GetInterface(const std::string& name) {
  if (name == "Label") return this;
  return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(unsigned style) {
  m_uTextStyle = style;
  Invalidate();
}

void CLabelUI::SetTextColor(Color c) {
  m_dwTextColor = c;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(Color c) {
  m_dwDisabledTextColor = c;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}

void CLabelUI::SetTextPadding(const RECT& rc) {
  m_rcTextPadding = rc;
  Invalidate();
}

void CLabelUI::SetShowHtml(bool show) {
  m_bShowHtml = show;
  Invalidate();
}

void CLabelUI::SetText(const std::string& text) {
  // Leaving early on an unchanged text spares the parent a needless new layout.
  if (text == m_sText) return;
  CControlUI::SetText(text);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

// Only the width follows the text; the height stays the fixed one and the available size is not
// used. A text 40 wide with side paddings of 3 and 5 gives 48. Without a manager there is no font
// to measure with, so the fixed size stands.
SIZE CLabelUI::EstimateSize(SIZE available) {
  SIZE s = m_cxyFixed;
  if (m_bAutoCalcWidth && m_pManager) {
    const kit::FontSpec& f = m_pManager->GetFont(m_iFont);
    SIZE t = m_bShowHtml ? kit::MeasureMarkup(m_sText, m_pManager->MarkupStyleFor(m_iFont, m_dwTextColor))
                         : kit::MeasureText(m_sText, f, m_uTextStyle);
    s.cx = t.cx + m_rcTextPadding.left + m_rcTextPadding.right;
  }
  return s;
}

bool CLabelUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "align" || name == "valign") SetTextStyle(ParseAlign(value, m_uTextStyle));
  else if (name == "textcolor") SetTextColor(ParseColorValue(value));
  else if (name == "disabledtextcolor") SetDisabledTextColor(ParseColorValue(value));
  else if (name == "font") SetFont(ParseInt(value));
  else if (name == "textpadding") SetTextPadding(ParseRect(value));
  else if (name == "showhtml") SetShowHtml(ParseBool(value));
  else if (name == "autocalcwidth") m_bAutoCalcWidth = ParseBool(value);
  else if (name == "endellipsis")
    SetTextStyle(ParseBool(value) ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS));
  else if (name == "wordbreak" || name == "multiline") {
    // Single line and word break are switched as a pair, so turning one on clears the other.
    if (ParseBool(value)) SetTextStyle((m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK);
    else SetTextStyle((m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE);
  } else
    return CControlUI::SetAttribute(name, value);
  return true;
}

void CLabelUI::DrawLabelText(kit::Canvas& canvas, const RECT& rc, const std::string& text, Color color) {
  if (text.empty() || !m_pManager) return;
  const kit::FontSpec& font = m_pManager->GetFont(m_iFont);
  if (m_bShowHtml) {
    kit::DrawMarkup(canvas, rc, text, m_pManager->MarkupStyleFor(m_iFont, color), m_uTextStyle);
  } else {
    kit::DrawText(canvas, rc, text, color, font, m_uTextStyle);
  }
}

void CLabelUI::PaintText(kit::Canvas& canvas) {
  // Colour 0 means not set and gives opaque black here, grey when disabled. A disabled label does
  // not fall back to its normal text colour.
  Color c = m_dwTextColor ? m_dwTextColor : 0xFF000000;
  if (!IsEnabled()) c = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
  DrawLabelText(canvas, m_rcItem.Deflate(m_rcTextPadding), m_sText, c);
}
