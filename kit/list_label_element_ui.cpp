/*
 * Draws a row's text in the font, colours and column alignment of the owner's list info, not in
 * settings of its own.
 */
#include "kit/list_label_element_ui.h"

#include "kit/list_info.h"
#include "kit/markup.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

void* CListLabelElementUI::GetInterface(const std::string& name) {
  if (name == "ListLabelElement") return this;
  return CListElementUI::GetInterface(name);
}

void CListLabelElementUI::DrawItemText(kit::Canvas& canvas, const RECT& rc, const std::string& text, int column) {
  if (text.empty() || !m_pManager) return;
  // A row without an owner is drawn with the default list settings.
  TListInfoUI fallback;
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : &fallback;
  Color c = info->dwTextColor;
  // Disabled outranks selected, and selected outranks hot, so a selected row under the pointer
  // keeps its selected text colour.
  if (!IsEnabled()) c = info->dwDisabledTextColor;
  else if (m_bSelected) c = info->dwSelectedTextColor;
  else if (m_bHot) c = info->dwHotTextColor;
  const unsigned style = info->ColumnStyle(column, info->uTextStyle);
  RECT inner = info->ColumnTextRect(column, rc.Deflate(info->rcTextPadding), style);
  const kit::FontSpec& font = m_pManager->GetFont(info->nFont);
  if (info->bShowHtml) {
    kit::DrawMarkup(canvas, inner, text, m_pManager->MarkupStyleFor(info->nFont, c), style);
  } else {
    kit::DrawText(canvas, inner, text, c, font, style);
  }
}

void CListLabelElementUI::PaintText(kit::Canvas& canvas) { DrawItemText(canvas, m_rcItem, m_sText); }
