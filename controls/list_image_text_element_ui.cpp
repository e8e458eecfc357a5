/*
 * Draws and handles a list row whose columns can each have their own text style, check box and
 * icon. Column positions and default styles are read from the owning list's info on each call; the
 * row keeps just its column records, grown when a setter first needs them. The rectangles build on
 * one another: column, content inside the padding, check box, icon, then text. Painting and hit
 * testing share them, so a click is matched against the box that was drawn.
 */
#include "controls/list_image_text_element_ui.h"

#include <algorithm>
#include <unordered_set>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit/list_info.h"
#include "kit/list_owner_ui.h"
#include "kit/markup.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

// An empty string is stored as null, which is what empty() tests. Other strings point into the
// shared set: an unordered_set leaves its elements in place when it rehashes, so pointers held by
// other rows survive later inserts. Erasing from the set would leave those rows dangling.
CListImageTextElementUI::Picture& CListImageTextElementUI::Picture::operator=(const std::string& image) {
  if (image.empty()) {
    m_text = nullptr;
    return *this;
  }
  // Rows live on the window's thread; the set only grows by the few pictures a skin names.
  static std::unordered_set<std::string> shared;
  m_text = &*shared.insert(image).first;
  return *this;
}

// Returns a reference, so the null case needs a string that outlives the call.
CListImageTextElementUI::Picture::operator const std::string&() const {
  static const std::string none;
  return m_text ? *m_text : none;
}

CListImageTextElementUI::~CListImageTextElementUI() = default;

void* CListImageTextElementUI::GetInterface(const std::string& name) {
  if (name == "ListImageTextElementUI") return this;
  return CListTextElementUI::GetInterface(name);
}

TListInfoUI* CListImageTextElementUI::Info() const { return m_pOwner ? m_pOwner->GetListInfo() : nullptr; }

// Zero while the row has no owner, which puts every column index out of range for the column
// setters.
int CListImageTextElementUI::ColumnCount() const {
  TListInfoUI* info = Info();
  return info ? info->nColumns() : 0;
}

// Grows the records to the list's full column count at once: setting column 3 of 8 makes eight.
// The resize may move them, so a pointer from an earlier Find or Place must not be used
// afterwards.
CListImageTextElementUI::Column* CListImageTextElementUI::Place(int column) {
  if (column < 0 || column >= ColumnCount()) return nullptr;
  if (column >= static_cast<int>(m_columns.size())) {
    m_columns.resize(static_cast<std::size_t>(ColumnCount()));
    ReserveTexts(m_columns.size());
  }
  return &m_columns[static_cast<std::size_t>(column)];
}

// Unlike Place this never grows the records, so reading or painting an untouched row allocates
// none. Callers take null to mean defaults.
const CListImageTextElementUI::Column* CListImageTextElementUI::Find(int column) const {
  if (column < 0 || column >= static_cast<int>(m_columns.size())) return nullptr;
  return &m_columns[static_cast<std::size_t>(column)];
}

void CListImageTextElementUI::SetColumnText(int column, const char* text, int style) {
  if (column < 0 || column >= ColumnCount()) return;
  const Column* now = Find(column);
  // Null clears the text, and a column that has none is left alone without creating a record. An
  // empty string still counts as text.
  if (!text) {
    if (!now || !now->hasText) return;
  } else if (now && now->hasText && TextOf(column) == text) {
    return;  // the same text keeps its style
  }
  Column* c = Place(column);
  c->hasText = text != nullptr;
  c->style = style;
  CListTextElementUI::SetText(column, text ? text : "");
}

std::string CListImageTextElementUI::GetColumnText(int column) const {
  return Find(column) ? TextOf(column) : std::string();
}

// -1 means the column has no style of its own, and DrawColumns then uses the list's.
int CListImageTextElementUI::GetColumnStyle(int column) const {
  const Column* c = Find(column);
  return c ? c->style : -1;
}

// Shared by the four picture setters, with field choosing the member. A missing record counts as
// an empty picture, so clearing a column that was never set allocates nothing.
bool CListImageTextElementUI::SetImage(int column, Picture Column::*field, const std::string& image) {
  if (column < 0 || column >= ColumnCount()) return false;
  const Column* now = Find(column);
  if (now ? now->*field == image : image.empty()) return false;
  Place(column)->*field = image;
  Invalidate();
  return true;
}

void CListImageTextElementUI::SetColumnImage(int column, const std::string& image) {
  SetImage(column, &Column::image, image);
}
void CListImageTextElementUI::SetColumnSelectedImage(int column, const std::string& image) {
  SetImage(column, &Column::selectedImage, image);
}
void CListImageTextElementUI::SetColumnUncheckedImage(int column, const std::string& image) {
  SetImage(column, &Column::uncheckedImage, image);
}
void CListImageTextElementUI::SetColumnCheckedImage(int column, const std::string& image) {
  SetImage(column, &Column::checkedImage, image);
}

void CListImageTextElementUI::SetColumnCheckable(int column, bool checkable) {
  if (column < 0 || column >= ColumnCount()) return;
  Place(column)->checkable = checkable;
}

bool CListImageTextElementUI::IsColumnCheckable(int column) const {
  const Column* c = Find(column);
  return c && c->checkable;
}

void CListImageTextElementUI::SetColumnCheckState(int column, int state) {
  if (column < 0 || column >= ColumnCount()) return;
  Place(column)->checkState = state;
}

int CListImageTextElementUI::GetColumnCheckState(int column) const {
  const Column* c = Find(column);
  return c ? c->checkState : kUnchecked;
}

// Zero stands for no row colour: setting it hands the choice back to the list's colours in
// DrawColumns.
void CListImageTextElementUI::SetRowTextColor(Color color) {
  if (!m_pOwner || color == m_dwRowTextColor) return;
  m_dwRowTextColor = color;
  Invalidate();
}

RECT CListImageTextElementUI::GetColumnRect(int column) const {
  TListInfoUI* info = Info();
  if (!info || column < 0 || column >= info->nColumns()) return RECT{};
  const RECT& col = info->rcColumn[static_cast<std::size_t>(column)];
  return RECT{col.left, m_rcItem.top, col.right, m_rcItem.bottom};
}

RECT CListImageTextElementUI::GetColumnContentRect(int column) const {
  TListInfoUI* info = Info();
  if (!info) return RECT{};
  RECT r = GetColumnRect(column);
  const RECT& pad = info->rcTextPadding;
  r.left += pad.left;
  r.top += pad.top;
  r.right -= pad.right;
  r.bottom -= pad.bottom;
  // Padding wider than the column would turn the rectangle inside out. A column from 100 to 104
  // with 4 on both sides gives left 104 and right 100, so right is raised to 104 and the content
  // is empty.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

RECT CListImageTextElementUI::PlaceBox(const RECT& within, int left, SIZE sz) {
  RECT r;
  r.left = std::min(left, within.right);
  r.right = std::max(r.left, std::min(left + sz.cx, within.right));
  // In a row from 0 to 20, a box 16 high gets top 2 and bottom 18. One 30 high would start at -5,
  // so it is clamped to 0 and cut at 20.
  r.top = within.top + (within.Height() - sz.cy) / 2;
  r.top = std::clamp(r.top, within.top, within.bottom);
  r.bottom = std::max(r.top, std::min(r.top + sz.cy, within.bottom));
  return r;
}

RECT CListImageTextElementUI::GetColumnCheckRect(int column) const {
  RECT content = GetColumnContentRect(column);
  if (content.IsEmpty() || !IsColumnCheckable(column)) return RECT{};
  // Info() can't be null here, since a row without a list has already returned on its empty
  // content rectangle.
  return PlaceBox(content, content.left, Info()->szCheckImg);
}

RECT CListImageTextElementUI::GetColumnIconRect(int column) const {
  RECT content = GetColumnContentRect(column);
  const Column* c = Find(column);
  // Either picture reserves the space, so a column with just a selected picture keeps its text in
  // place when the selection changes.
  if (content.IsEmpty() || !c || (c->image.empty() && c->selectedImage.empty())) return RECT{};
  RECT check = GetColumnCheckRect(column);
  int left = check.IsEmpty() ? content.left : check.right + 2;
  return PlaceBox(content, left, Info()->szIconImg);
}

RECT CListImageTextElementUI::GetColumnTextRect(int column) const {
  RECT r = GetColumnContentRect(column);
  RECT icon = GetColumnIconRect(column);
  RECT check = GetColumnCheckRect(column);
  // The icon rectangle already lies past the check box, so it decides first. With content from 4
  // and both boxes 16 wide, the check box ends at 20, the icon spans 22 to 38 and the text starts
  // at 40.
  if (!icon.IsEmpty()) r.left = icon.right + 2;
  else if (!check.IsEmpty()) r.left = check.right + 2;
  r.left = std::min(r.left, r.right);
  return r;
}

// Flags add up: a point on a check box yields kHitColumn and kHitCheckBox together, 6. They are
// zeroed first, so a miss leaves 0 beside the -1.
int CListImageTextElementUI::HitTestColumn(POINT pt, unsigned* flags) const {
  if (flags) *flags = 0;
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    if (!GetColumnRect(i).Contains(pt)) continue;
    if (flags) {
      *flags = kHitColumn;
      if (GetColumnCheckRect(i).Contains(pt)) *flags |= kHitCheckBox;
    }
    return i;
  }
  return -1;
}

void CListImageTextElementUI::DoEvent(TEventUI& event) {
  // The range test depends on the order of the event constants: each type between these two is
  // treated as a mouse event.
  bool mouse = event.Type >= UIEVENT_MOUSEMOVE && event.Type <= UIEVENT_SCROLLWHEEL;
  if (!IsMouseEnabled() && mouse) {
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CListTextElementUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN) {
    SetFocus();
    unsigned flags = 0;
    int column = HitTestColumn(event.ptMouse, &flags);
    if (IsEnabled() && column >= 0 && (flags & kHitCheckBox) && IsColumnCheckable(column)) {
      Column* c = Place(column);
      // Every state other than kUnchecked turns into kUnchecked, so a state of 1 is cleared by the
      // first click. The new state is in place before the notification goes out with the row index
      // and column.
      c->checkState = c->checkState == kUnchecked ? kChecked : kUnchecked;
      Invalidate();
      if (m_pManager)
        m_pManager->SendNotify(this, "list_check_click", static_cast<WPARAM>(m_iIndex), static_cast<LPARAM>(column));
      // Returning here keeps a click on the box from the base class; clicks elsewhere in the row
      // still reach it below.
      return;
    }
  } else if (event.Type == UIEVENT_DBLCLICK && IsEnabled()) {
    Invalidate();
    // The column is -1 when the double click falls outside every column, and the notification is
    // still sent with it.
    int column = HitTestColumn(event.ptMouse);
    if (m_pManager)
      m_pManager->SendNotify(this, "list_item_dbclick", static_cast<WPARAM>(m_iIndex), static_cast<LPARAM>(column));
    return;
  }
  CListTextElementUI::DoEvent(event);
}

void CListImageTextElementUI::DrawColumns(kit::Canvas& canvas) {
  TListInfoUI* info = Info();
  if (!info || !m_pManager) return;
  // Later tests win: selected beats hot, disabled beats selected, and a row colour beats them all.
  Color color = info->dwTextColor;
  if (m_bHot) color = info->dwHotTextColor;
  if (m_bSelected) color = info->dwSelectedTextColor;
  if (!IsEnabled()) color = info->dwDisabledTextColor;
  if (m_dwRowTextColor) color = m_dwRowTextColor;
  const kit::FontSpec& font = m_pManager->GetFont(info->nFont);
  int n = info->nColumns();
  for (int i = 0; i < n; ++i) {
    const Column* c = Find(i);
    RECT col = GetColumnRect(i);
    kit::ClipScope clip(canvas, col);
    unsigned style = info->ColumnStyle(i, info->uTextStyle | kit::DT_SINGLELINE);
    // A column's own style replaces the list's completely, including the single-line flag added
    // above.
    if (c && c->style >= 0) style = static_cast<unsigned>(c->style);
    if (c && c->checkable) {
      static const Picture kNone;
      // States other than kUnchecked and kChecked draw no box picture, though the space for it
      // stays reserved.
      const std::string& img = c->checkState == kUnchecked ? c->uncheckedImage
                               : c->checkState == kChecked ? c->checkedImage
                                                           : kNone;
      RECT box = GetColumnCheckRect(i);
      if (!img.empty() && !box.IsEmpty()) kit::DrawImageString(canvas, m_pManager->Images(), box, img);
    }
    if (c) {
      const std::string& img = m_bSelected && !c->selectedImage.empty() ? c->selectedImage : c->image;
      RECT icon = GetColumnIconRect(i);
      if (!img.empty() && !icon.IsEmpty()) kit::DrawImageString(canvas, m_pManager->Images(), icon, img);
    }
    // When the list has a text provider, its answer is used even if empty, and the row's own text
    // is not consulted.
    std::string text = info->textProvider ? info->textProvider(m_iIndex, i) : (c ? TextOf(i) : std::string());
    if (!text.empty()) {
      RECT tr = info->ColumnTextRect(i, GetColumnTextRect(i), style);
      if (info->bShowHtml) kit::DrawMarkup(canvas, tr, text, m_pManager->MarkupStyleFor(info->nFont, color), style);
      else kit::DrawText(canvas, tr, text, color, font, style);
    }
    // The line takes the last pixel inside the column, within the clip; the last column gets none.
    if (info->dwLineColor && info->bShowVLine && i + 1 < n)
      canvas.DrawLine(kit::Point{col.right - 1, m_rcItem.top}, kit::Point{col.right - 1, m_rcItem.bottom - 1}, 1,
                      info->dwLineColor);
  }
}
