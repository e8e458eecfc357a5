/*
 * Keeps one text per column and paints each in its column's cell. Texts are stored by column
 * number and grow on demand, and painting takes the column rectangles from the owning list.
 */
#include "kit/list_text_element_ui.h"

#include "kit/canvas.h"
#include "kit/list_info.h"

void* CListTextElementUI::GetInterface(const std::string& name) {
  if (name == "ListTextElement") return this;
  return CListLabelElementUI::GetInterface(name);
}

std::string CListTextElementUI::GetText(int column) const { return TextOf(column); }

const std::string& CListTextElementUI::TextOf(int column) const {
  // Static, so that the reference returned for a missing column stays valid after the call.
  static const std::string none;
  if (column < 0 || column >= static_cast<int>(m_texts.size())) return none;
  return m_texts[static_cast<std::size_t>(column)];
}

void CListTextElementUI::SetText(int column, const std::string& text) {
  if (column < 0 || column > 255) return;
  // Skipped columns get empty texts: setting column 3 of a new row makes four entries.
  if (column >= static_cast<int>(m_texts.size())) m_texts.resize(static_cast<std::size_t>(column) + 1);
  m_texts[static_cast<std::size_t>(column)] = text;
  Invalidate();
}

void CListTextElementUI::PaintText(kit::Canvas& canvas) {
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  // Without columns the first text gets the whole row.
  if (!info || info->rcColumn.empty()) {
    DrawItemText(canvas, m_rcItem, GetText(0));
    return;
  }
  for (int i = 0; i < info->nColumns() && i < static_cast<int>(m_texts.size()); ++i) {
    const RECT& col = info->rcColumn[static_cast<std::size_t>(i)];
    RECT cell{col.left, m_rcItem.top, col.right, m_rcItem.bottom};
    // Lives for one pass of the loop, so each cell has its own clip and a long text cannot run
    // into the next column.
    kit::ClipScope clip(canvas, cell);
    DrawItemText(canvas, cell, m_texts[static_cast<std::size_t>(i)], i);
  }
}
