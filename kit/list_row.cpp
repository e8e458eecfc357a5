/*
 * Paints the background and separator lines of a list's rows and turns input on a row into
 * selection, activation or a hot state. Nothing is kept here: index, selected and hot come in with
 * each call, and only hot is written back to the row. Colours and images come from the list's info
 * and selection goes through the owner; either pointer may be null.
 */
#include "kit/list_row.h"

#include "kit/canvas.h"
#include "kit/control_ui.h"
#include "kit/list_info.h"
#include "kit/list_owner_ui.h"
#include "kit/messages.h"

namespace kit {

void PaintListRowBackground(Canvas& canvas, CControlUI& row, const TListInfoUI* info, int index, bool selected,
                            bool hot) {
  if (!info) return;
  const Rect& rc = row.GetPos();
  Color bk = info->dwBkColor;
  // Indexes start at 0, so rows 1, 3, 5 take the alternate colour. One with alpha 0 is passed over
  // and the normal colour stays.
  if (info->bAlternateBk && (index % 2) == 1 && AlphaOf(info->dwAltBkColor)) bk = info->dwAltBkColor;
  if (AlphaOf(bk)) canvas.FillRect(rc, bk);
  if (!info->sBkImage.empty()) row.DrawImage(canvas, info->sBkImage);
  // A disabled row keeps its plain background, even when it is selected or hot.
  if (!row.IsEnabled()) return;
  if (selected) {
    if (AlphaOf(info->dwSelectedBkColor)) canvas.FillRect(rc, info->dwSelectedBkColor);
    if (!info->sSelectedImage.empty()) row.DrawImage(canvas, info->sSelectedImage);
  } else if (hot) {
    if (AlphaOf(info->dwHotBkColor)) canvas.FillRect(rc, info->dwHotBkColor);
    if (!info->sHotImage.empty()) row.DrawImage(canvas, info->sHotImage);
  }
}

void PaintListRowLines(Canvas& canvas, const Rect& rc, const TListInfoUI* info) {
  if (!info || AlphaOf(info->dwLineColor) == 0) return;
  // The horizontal line is the default: it is left out only when vertical lines alone are asked
  // for.
  if (info->bShowHLine || !info->bShowVLine)
    canvas.DrawLine(Point{rc.left, rc.bottom - 1}, Point{rc.right - 1, rc.bottom - 1}, 1, info->dwLineColor);
  if (info->bShowVLine)
    for (const Rect& col : info->rcColumn)
      if (col.right > rc.left && col.right < rc.right)
        canvas.DrawLine(Point{col.right - 1, rc.top}, Point{col.right - 1, rc.bottom - 1}, 1, info->dwLineColor);
}

bool HandleListRowEvent(TEventUI& event, CControlUI& row, IListOwnerUI* owner, int index, bool& hot,
                        const std::function<bool()>& activate) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (owner) owner->SelectItem(index, true);
      row.Invalidate();
      return true;
    case UIEVENT_DBLCLICK:
      // activate must hold a function, since calling an empty std::function throws.
      activate();
      return true;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      hot = event.Type == UIEVENT_MOUSEENTER;
      row.Invalidate();
      return true;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
      return true;
    case UIEVENT_KEYDOWN:
      if (event.chKey == static_cast<int>(VK_RETURN)) {
        activate();
        return true;
      }
      if (owner) owner->DoEvent(event);
      return owner != nullptr;
    case UIEVENT_SCROLLWHEEL:
      if (owner) owner->DoEvent(event);
      return owner != nullptr;
    default:
      return false;
  }
}

}  // namespace kit
