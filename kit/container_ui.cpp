/*
 * Stacks, scrolls, paints and hit-tests a list of child controls. A layout pass measures the
 * stack, which decides on the scroll bars, sets the ranges and clamps the scroll position, and
 * then places the items at their boxes less that position. Item rectangles are therefore already
 * scrolled, and painting, hit testing and ScrollToShow use them as they stand. Wheel steps, track
 * clicks and thumb drags all end in SetScrollPos, which clamps to the ranges of the last
 * measuring, places the items again and sends a notification.
 */
#include "kit/container_ui.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"

namespace {
// A thumb's start and length along a track of `view` pixels that shows `view`
// of `view + range`, scrolled to `pos`.
void ThumbSpan(int view, int range, int pos, int& start, int& len) {
  // With view 200, range 600 and pos 300 the content is 800, the thumb 200 * 200 / 800 = 50 long,
  // its travel 150 and its start 75. The products are taken in 64 bits because long content would
  // overflow an int.
  int content = view + range;
  len = std::max(20, static_cast<int>(static_cast<long long>(view) * view / std::max(1, content)));
  // The minimum of 20 would stick out of a track shorter than that.
  len = std::min(len, view);
  int travel = view - len;
  start = range > 0 ? static_cast<int>(static_cast<long long>(travel) * pos / range) : 0;
}
}  // namespace

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  // With auto-destroy off the items outlive the container, and deleting them is up to whoever
  // turned it off.
  if (m_bAutoDestroy)
    for (CControlUI* c : m_items) delete c;
  m_items.clear();
}

void* CContainerUI::GetInterface(const std::string& name) {
  if (name == "Container" || name == "IContainer") return this;
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return nullptr;
  return m_items[static_cast<std::size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// The base works on its own items; subclasses may give the public calls another meaning.
bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
  auto found = std::find(m_items.begin(), m_items.end(), control);
  int from = found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
  if (from < 0 || index < 0 || index >= static_cast<int>(m_items.size())) return false;
  // `index` is the place the control ends up in, counted after it was taken out: moving A to 2 in
  // A B C D gives B C A D.
  m_items.erase(m_items.begin() + from);
  m_items.insert(m_items.begin() + index, control);
  NeedUpdate();
  return true;
}

// Goes through the virtual AddAt, so an override of that sees appended items too.
bool CContainerUI::Add(CControlUI* control) { return AddAt(control, static_cast<int>(m_items.size())); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  // An index equal to the size appends. On false the container has not taken the control, which
  // stays the caller's to delete.
  if (!control || index < 0 || index > static_cast<int>(m_items.size())) return false;
  // Without a manager only the parent is set; SetManager hands the manager down to the items once
  // the container gets one.
  if (m_pManager) m_pManager->InitControls(control, this);
  else control->SetManager(nullptr, this, false);
  m_items.insert(m_items.begin() + index, control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto found = std::find(m_items.begin(), m_items.end(), control);
  if (found == m_items.end()) return false;
  // The qualified call bypasses overrides: this index counts m_items, while a subclass may number
  // its items differently.
  return CContainerUI::RemoveAt(static_cast<int>(found - m_items.begin()));
}

bool CContainerUI::RemoveAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return false;
  CControlUI* c = m_items[static_cast<std::size_t>(index)];
  // The item leaves the list before it is reaped and deleted, so nothing that walks m_items
  // meanwhile meets a dying control. ReapObjects has to come before the delete, as it is handed
  // the pointer.
  m_items.erase(m_items.begin() + index);
  if (m_pManager) m_pManager->ReapObjects(c);
  if (m_bAutoDestroy) delete c;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  // Swapping first means that code run by the deletions below finds the container already empty.
  items.swap(m_items);
  for (CControlUI* c : items) {
    if (m_pManager) m_pManager->ReapObjects(c);
    if (m_bAutoDestroy) delete c;
  }
  m_scrollX = m_scrollY = 0;
  NeedUpdate();
}

void CContainerUI::SetInset(const RECT& rc) {
  m_rcInset = rc;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  m_iChildPadding = padding;
  NeedUpdate();
}

void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  // This only permits the bars; MeasureStack shows one when the content does not fit.
  m_bVScrollEnabled = vertical;
  m_bHScrollEnabled = horizontal;
  NeedUpdate();
}

void CContainerUI::SetScrollPos(SIZE pos) {
  // Callers may overshoot: with a range of 300, asking for 350 gives 300 and asking for -24 gives
  // 0. The ranges are 0 until a layout has measured overflowing content, so earlier requests end
  // at 0.
  int x = std::max(0, std::min(pos.cx, m_rangeX));
  int y = std::max(0, std::min(pos.cy, m_rangeY));
  // Scrolling on at either end stops here, without a repaint or a notification.
  if (x == m_scrollX && y == m_scrollY) return;
  m_scrollX = x;
  m_scrollY = y;
  // Items hold scrolled rectangles, so a new offset means placing them again; the container's own
  // rectangle does not change.
  SetPos(m_rcItem, false);
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, static_cast<WPARAM>(y), 0);
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{m_scrollX, m_scrollY - m_lineSize}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{m_scrollX, m_scrollY + m_lineSize}); }
void CContainerUI::LineLeft() { SetScrollPos(SIZE{m_scrollX - m_lineSize, m_scrollY}); }
void CContainerUI::LineRight() { SetScrollPos(SIZE{m_scrollX + m_lineSize, m_scrollY}); }
// A view squeezed to no height still moves by one pixel.
void CContainerUI::PageUp() { SetScrollPos(SIZE{m_scrollX, m_scrollY - std::max(1, GetClientArea().Height())}); }
void CContainerUI::PageDown() { SetScrollPos(SIZE{m_scrollX, m_scrollY + std::max(1, GetClientArea().Height())}); }
void CContainerUI::HomeUp() { SetScrollPos(SIZE{m_scrollX, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{m_scrollX, m_rangeY}); }

void CContainerUI::EnsureVisible(CControlUI* item) {
  if (item) ScrollToShow(item->GetPos());
}

void CContainerUI::ScrollToShow(const RECT& rc) {
  RECT area = GetClientArea();
  // Both rectangles are in present coordinates, so the overhang is the distance to scroll. With an
  // area of 0 to 100, an item at 120 to 150 scrolls down by 50 and lands at 70 to 100. The
  // horizontal position is kept.
  if (rc.top < area.top) SetScrollPos(SIZE{m_scrollX, m_scrollY - (area.top - rc.top)});
  else if (rc.bottom > area.bottom) SetScrollPos(SIZE{m_scrollX, m_scrollY + (rc.bottom - area.bottom)});
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  for (CControlUI* c : m_items) c->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // Items get what IsVisible() reports after the base call, not the argument, so anything else the
  // base takes into account reaches them too.
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

bool CContainerUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "inset") SetInset(ParseRect(value));
  else if (name == "childpadding") SetChildPadding(ParseInt(value));
  else if (name == "mousechild") SetMouseChildEnabled(ParseBool(value));
  else if (name == "vscrollbar") EnableScrollBar(ParseBool(value), m_bHScrollEnabled);
  else if (name == "hscrollbar") EnableScrollBar(m_bVScrollEnabled, ParseBool(value));
  else if (name == "scrollstep") m_lineSize = std::max(1, ParseInt(value));
  else if (name == "autodestroy") SetAutoDestroy(ParseBool(value));
  else return CControlUI::SetAttribute(name, value);
  return true;
}

CControlUI* CContainerUI::FindControl(const FindPredicate& pred, unsigned flags) {
  // These tests drop the whole subtree, not just the container.
  if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled && !m_bMouseChildEnabled) return nullptr;
  if ((flags & UIFIND_ME_FIRST) && pred(this)) return this;
  if ((flags & UIFIND_HITTEST) && (m_bVScrollShown || m_bHScrollShown) && m_bMouseEnabled) {
    // The bars lie over the edges of items that reach under them: a point on a
    // bar is the container's. A hit test asks only whether a rectangle holds
    // the point, so a bare control standing on each bar answers it.
    for (const RECT& bar : {GetVScrollTrack(), GetHScrollTrack()}) {
      if (bar.IsEmpty()) continue;
      CControlUI probe;
      probe.MoveTo(bar);
      if (pred(&probe)) return this;
    }
  }
  if (!(flags & UIFIND_HITTEST) || m_bMouseChildEnabled) {
    // Later items lie on top of earlier ones.
    std::size_t first = 0, last = m_items.size();
    // Other searches, such as those by name, must also reach items scrolled out of view, so only
    // hit tests narrow the span.
    if (flags & UIFIND_HITTEST) ItemSpanInView(first, last);
    for (std::size_t i = last; i-- > first;) {
      // PlaceItem merely moves items that are out of view, so the inside of one may not be
      // arranged yet when a point is looked up in it.
      if (flags & UIFIND_HITTEST) m_items[i]->EnsureLaidOut();
      if (CControlUI* found = m_items[i]->FindControl(pred, flags)) {
        if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled && found == this) continue;
        return found;
      }
    }
  }
  // With its own mouse input off but that of its items on, the container lets points between the
  // items through.
  if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled) return nullptr;
  return pred(this) ? this : nullptr;
}

RECT CContainerUI::GetClientArea() const {
  RECT rc = m_rcItem.Deflate(m_rcInset);
  if (m_bVScrollShown) rc.right -= kScrollBarWidth;
  if (m_bHScrollShown) rc.bottom -= kScrollBarWidth;
  // Insets and bars can exceed a small rectangle; the area then has zero size, never a negative
  // one.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

RECT CContainerUI::GetVScrollTrack() const {
  if (!m_bVScrollShown) return RECT{};
  RECT in = m_rcItem.Deflate(m_rcInset);
  // When both bars show, each stops short of the other. An inside of 200 by 100 gives a vertical
  // track from y 0 to 92 and a horizontal one from x 0 to 192, and the 8 by 8 corner belongs to
  // neither.
  return RECT{in.right - kScrollBarWidth, in.top, in.right, m_bHScrollShown ? in.bottom - kScrollBarWidth : in.bottom};
}

RECT CContainerUI::GetHScrollTrack() const {
  if (!m_bHScrollShown) return RECT{};
  RECT in = m_rcItem.Deflate(m_rcInset);
  return RECT{in.left, in.bottom - kScrollBarWidth, m_bVScrollShown ? in.right - kScrollBarWidth : in.right, in.bottom};
}

RECT CContainerUI::GetHScrollThumb() const {
  RECT track = GetHScrollTrack();
  if (track.IsEmpty()) return RECT{};
  int start = 0, len = 0;
  ThumbSpan(track.Width(), m_rangeX, m_scrollX, start, len);
  return RECT{track.left + start, track.top, track.left + start + len, track.bottom};
}

RECT CContainerUI::GetVScrollThumb() const {
  RECT track = GetVScrollTrack();
  if (track.IsEmpty()) return RECT{};
  int start = 0, len = 0;
  ThumbSpan(track.Height(), m_rangeY, m_scrollY, start, len);
  return RECT{track.left, track.top + start, track.right, track.top + start + len};
}

void CContainerUI::Layout() { ArrangeStack(IsVerticalStack()); }

void CContainerUI::PlaceFloat(CControlUI* item, const RECT& area) {
  RECT pos = item->GetFloatPos();
  // A fixed size wins over the size of the float rectangle, whose left and top are offsets from
  // the area's corner.
  int w = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : pos.Width();
  int h = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : pos.Height();
  RECT rc{area.left + pos.left, area.top + pos.top, area.left + pos.left + w, area.top + pos.top + h};
  item->SetPos(rc, false);
}

void CContainerUI::PlaceItem(CControlUI* item, const RECT& rc, const RECT& view) {
  // Items outside the view keep only their rectangle until they come into it.
  if (rc.Intersect(view).IsEmpty())
    item->MoveTo(rc);
  else
    item->SetPos(rc, false);
}

kit::BoxResult CContainerUI::MeasureStack(bool vertical, RECT& area) {
  area = m_rcItem.Deflate(m_rcInset);
  std::vector<kit::BoxItem> boxes;
  boxes.reserve(m_items.size());
  for (CControlUI* c : m_items) {
    kit::BoxItem b;
    // Hidden and floating items keep an entry, marked as not visible, because PlaceStacked is
    // given the box with the same index as the item.
    b.visible = c->IsVisible() && !c->IsFloat();
    SIZE est = c->EstimateSize(SIZE{area.Width(), area.Height()});
    b.fixedMain = vertical ? est.cy : est.cx;
    b.fixedCross = vertical ? est.cx : est.cy;
    b.minMain = vertical ? c->GetMinHeight() : c->GetMinWidth();
    b.maxMain = vertical ? c->GetMaxHeight() : c->GetMaxWidth();
    b.minCross = vertical ? c->GetMinWidth() : c->GetMinHeight();
    b.maxCross = vertical ? c->GetMaxWidth() : c->GetMaxHeight();
    b.padding = c->GetPadding();
    boxes.push_back(b);
  }
  kit::BoxResult r = kit::ArrangeBox(area, vertical, m_iChildPadding, boxes, 0);
  // Start from no bars and no ranges, so content that fits again loses both.
  m_bVScrollShown = m_bHScrollShown = false;
  m_rangeY = m_rangeX = 0;
  if (vertical) {
    int wide = 0;
    if (m_bHScrollEnabled) {
      wide = ContentWidth();
      for (const kit::BoxItem& b : boxes)
        if (b.visible && b.fixedCross > 0) wide = std::max(wide, b.fixedCross + b.padding.left + b.padding.right);
    }
    // Either bar takes room from the other's direction.
    bool v = m_bVScrollEnabled && r.contentMain > area.Height();
    bool h = m_bHScrollEnabled && wide > area.Width() - (v ? kScrollBarWidth : 0);
    if (h && !v) v = m_bVScrollEnabled && r.contentMain > area.Height() - kScrollBarWidth;
    if (v) area.right = std::max(area.left, area.right - kScrollBarWidth);
    if (h) area.bottom = std::max(area.top, area.bottom - kScrollBarWidth);
    m_bVScrollShown = v;
    m_bHScrollShown = h;
    if (v) m_rangeY = std::max(0, r.contentMain - area.Height());
    if (h) m_rangeX = wide - area.Width();
    if (v || h) {
      // Items filling the width fill the whole scrolled width.
      RECT span = area;
      if (h) span.right = span.left + wide;
      r = kit::ArrangeBox(span, vertical, m_iChildPadding, boxes, 0);
    }
  } else if (m_bHScrollEnabled && r.contentMain > area.Width()) {
    // A horizontal stack gets a range but shows no bar, so its area stays whole.
    m_rangeX = r.contentMain - area.Width();
  }
  // Content may have shrunk since the last pass: a position of 300 with a new range of 120 becomes
  // 120.
  m_scrollY = std::max(0, std::min(m_scrollY, m_rangeY));
  m_scrollX = std::max(0, std::min(m_scrollX, m_rangeX));
  return r;
}

RECT CContainerUI::Scrolled(const RECT& rc, bool vertical) const {
  // A vertical stack may scroll sideways too; a horizontal one never up and down.
  const int dy = vertical ? m_scrollY : 0;
  return RECT{rc.left - m_scrollX, rc.top - dy, rc.right - m_scrollX, rc.bottom - dy};
}

void CContainerUI::PlaceStacked(std::size_t index, const RECT& unscrolled, bool vertical, const RECT& area) {
  CControlUI* c = m_items[index];
  // Floats are placed against the full rectangle, without inset or scroll offset, so they stay put
  // while the stack moves.
  if (c->IsFloat()) PlaceFloat(c, m_rcItem);
  else if (c->IsVisible()) PlaceItem(c, Scrolled(unscrolled, vertical), area);
  else c->MoveTo(RECT{});
}

void CContainerUI::ArrangeStack(bool vertical) {
  RECT area;
  // Measuring must come first: it fills `area` and settles the scroll position that PlaceStacked
  // subtracts.
  kit::BoxResult r = MeasureStack(vertical, area);
  for (std::size_t i = 0; i < m_items.size(); ++i) PlaceStacked(i, r.rects[i], vertical, area);
}

void CContainerUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SCROLLWHEEL:
      // Shift turns the wheel sideways only while the horizontal bar shows; otherwise the vertical
      // bar still takes it. With neither bar the event goes on to the base.
      if (m_bHScrollShown && (event.wKeyState & MK_SHIFT)) {
        if (event.wParam == 0) LineLeft();
        else LineRight();
        return;
      }
      if (m_bVScrollShown) {
        if (event.wParam == 0) LineUp();
        else LineDown();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
      if (m_bVScrollShown && GetVScrollTrack().Contains(event.ptMouse)) {
        RECT thumb = GetVScrollThumb();
        if (event.ptMouse.y < thumb.top) PageUp();
        else if (event.ptMouse.y >= thumb.bottom) PageDown();
        else {
          // A start of -1 means no drag. The position at the press is kept too, in one field for
          // both bars, since a press grabs only one thumb.
          m_dragStartY = event.ptMouse.y;
          m_dragStartPos = m_scrollY;
        }
        return;
      }
      if (m_bHScrollShown && GetHScrollTrack().Contains(event.ptMouse)) {
        RECT thumb = GetHScrollThumb();
        int page = std::max(1, GetClientArea().Width());
        if (event.ptMouse.x < thumb.left) SetScrollPos(SIZE{m_scrollX - page, m_scrollY});
        else if (event.ptMouse.x >= thumb.right) SetScrollPos(SIZE{m_scrollX + page, m_scrollY});
        else {
          m_dragStartX = event.ptMouse.x;
          m_dragStartPos = m_scrollX;
        }
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE:
      if (m_dragStartX >= 0) {
        RECT track = GetHScrollTrack();
        // This is ThumbSpan backwards: a track of 200 with a thumb of 50 travels 150, so at a
        // range of 600 a 10-pixel move scrolls by 40. Measuring from the press rather than the
        // last move keeps rounding from adding up.
        int travel = track.Width() - GetHScrollThumb().Width();
        if (travel > 0) {
          long long dx = event.ptMouse.x - m_dragStartX;
          SetScrollPos(SIZE{m_dragStartPos + static_cast<int>(dx * m_rangeX / travel), m_scrollY});
        }
        return;
      }
      if (m_dragStartY >= 0) {
        RECT track = GetVScrollTrack();
        RECT thumb = GetVScrollThumb();
        int travel = track.Height() - thumb.Height();
        // A thumb as long as its track cannot travel, and dividing by that would fail.
        if (travel > 0) {
          long long dy = event.ptMouse.y - m_dragStartY;
          SetScrollPos(SIZE{m_scrollX, m_dragStartPos + static_cast<int>(dy * m_rangeY / travel)});
        }
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
      if (m_dragStartY >= 0 || m_dragStartX >= 0) {
        m_dragStartY = m_dragStartX = -1;
        return;
      }
      break;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::DoPaint(kit::Canvas& canvas, const RECT& rcPaint) {
  RECT paint = m_rcItem.Intersect(rcPaint);
  if (paint.IsEmpty()) return;
  // Item rectangles and the choice of bars are read below, so a pending layout has to run before
  // them.
  EnsureLaidOut();
  kit::ClipScope clip(canvas, m_rcItem);
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  {
    kit::ClipScope inner(canvas, GetClientArea());
    RECT view = GetClientArea().Intersect(paint);
    std::size_t first = 0, last = 0;
    ItemSpanInView(first, last);
    for (std::size_t i = first; i < last; ++i) {
      CControlUI* c = m_items[i];
      if (!c->IsVisible()) continue;
      if (c->IsFloat()) {
        // Floats get the whole dirty part instead of `view` and skip the overlap test, though the
        // inner clip still holds for them.
        c->DoPaint(canvas, paint);
        continue;
      }
      // Only what meets the dirty part is drawn: a long list costs its visible rows.
      if (c->GetPos().Intersect(view).IsEmpty()) continue;
      c->DoPaint(canvas, view);
    }
  }
  // The bars lie outside the client area, so they are drawn after the inner clip has been popped.
  if (m_bVScrollShown) {
    if (kit::AlphaOf(m_scrollTrackColor)) canvas.FillRect(GetVScrollTrack(), m_scrollTrackColor);
    RECT thumb = GetVScrollThumb();
    // One pixel off each side leaves a thumb 6 wide in the 8-pixel bar, so a radius of 3 makes its
    // ends half circles.
    canvas.FillRoundRect(RECT{thumb.left + 1, thumb.top, thumb.right - 1, thumb.bottom}, 3, 3, m_scrollThumbColor);
  }
  if (m_bHScrollShown) {
    if (kit::AlphaOf(m_scrollTrackColor)) canvas.FillRect(GetHScrollTrack(), m_scrollTrackColor);
    RECT thumb = GetHScrollThumb();
    canvas.FillRoundRect(RECT{thumb.left, thumb.top + 1, thumb.right, thumb.bottom - 1}, 3, 3, m_scrollThumbColor);
  }
}
