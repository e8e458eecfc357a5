#include "kit/container_ui.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/paint_manager_ui.h"

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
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
  m_items.erase(m_items.begin() + from);
  m_items.insert(m_items.begin() + index, control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, static_cast<int>(m_items.size())); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > static_cast<int>(m_items.size())) return false;
  if (m_pManager) m_pManager->InitControls(control, this);
  else control->SetManager(nullptr, this, false);
  m_items.insert(m_items.begin() + index, control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto found = std::find(m_items.begin(), m_items.end(), control);
  if (found == m_items.end()) return false;
  return CContainerUI::RemoveAt(static_cast<int>(found - m_items.begin()));
}

bool CContainerUI::RemoveAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return false;
  CControlUI* c = m_items[static_cast<std::size_t>(index)];
  m_items.erase(m_items.begin() + index);
  if (m_pManager) m_pManager->ReapObjects(c);
  if (m_bAutoDestroy) delete c;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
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
  m_bVScrollEnabled = vertical;
  m_bHScrollEnabled = horizontal;
  NeedUpdate();
}

void CContainerUI::SetScrollPos(SIZE pos) {
  int x = std::max(0, std::min(pos.cx, m_rangeX));
  int y = std::max(0, std::min(pos.cy, m_rangeY));
  if (x == m_scrollX && y == m_scrollY) return;
  m_scrollX = x;
  m_scrollY = y;
  SetPos(m_rcItem, false);
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, static_cast<WPARAM>(y), 0);
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{m_scrollX, m_scrollY - m_lineSize}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{m_scrollX, m_scrollY + m_lineSize}); }
void CContainerUI::PageUp() { SetScrollPos(SIZE{m_scrollX, m_scrollY - std::max(1, GetClientArea().Height())}); }
void CContainerUI::PageDown() { SetScrollPos(SIZE{m_scrollX, m_scrollY + std::max(1, GetClientArea().Height())}); }
void CContainerUI::HomeUp() { SetScrollPos(SIZE{m_scrollX, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{m_scrollX, m_rangeY}); }

void CContainerUI::EnsureVisible(CControlUI* item) {
  if (item) ScrollToShow(item->GetPos());
}

void CContainerUI::ScrollToShow(const RECT& rc) {
  RECT area = GetClientArea();
  if (rc.top < area.top) SetScrollPos(SIZE{m_scrollX, m_scrollY - (area.top - rc.top)});
  else if (rc.bottom > area.bottom) SetScrollPos(SIZE{m_scrollX, m_scrollY + (rc.bottom - area.bottom)});
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  for (CControlUI* c : m_items) c->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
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
  if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled && !m_bMouseChildEnabled) return nullptr;
  if ((flags & UIFIND_ME_FIRST) && pred(this)) return this;
  if (!(flags & UIFIND_HITTEST) || m_bMouseChildEnabled) {
    // Later items lie on top of earlier ones.
    std::size_t first = 0, last = m_items.size();
    if (flags & UIFIND_HITTEST) ItemSpanInView(first, last);
    for (std::size_t i = last; i-- > first;) {
      if (flags & UIFIND_HITTEST) m_items[i]->EnsureLaidOut();
      if (CControlUI* found = m_items[i]->FindControl(pred, flags)) {
        if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled && found == this) continue;
        return found;
      }
    }
  }
  if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled) return nullptr;
  return pred(this) ? this : nullptr;
}

RECT CContainerUI::GetClientArea() const {
  RECT rc = m_rcItem.Deflate(m_rcInset);
  if (m_bVScrollShown) rc.right -= kScrollBarWidth;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

RECT CContainerUI::GetVScrollTrack() const {
  if (!m_bVScrollShown) return RECT{};
  RECT in = m_rcItem.Deflate(m_rcInset);
  return RECT{in.right - kScrollBarWidth, in.top, in.right, in.bottom};
}

RECT CContainerUI::GetVScrollThumb() const {
  RECT track = GetVScrollTrack();
  if (track.IsEmpty()) return RECT{};
  int view = track.Height();
  int content = view + m_rangeY;
  int len = std::max(20, static_cast<int>(static_cast<long long>(view) * view / std::max(1, content)));
  len = std::min(len, view);
  int travel = view - len;
  int top = track.top + (m_rangeY > 0 ? static_cast<int>(static_cast<long long>(travel) * m_scrollY / m_rangeY) : 0);
  return RECT{track.left, top, track.right, top + len};
}

void CContainerUI::Layout() { ArrangeStack(IsVerticalStack()); }

void CContainerUI::PlaceFloat(CControlUI* item, const RECT& area) {
  RECT pos = item->GetFloatPos();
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
  m_bVScrollShown = false;
  m_rangeY = m_rangeX = 0;
  if (vertical && m_bVScrollEnabled && r.contentMain > area.Height()) {
    m_bVScrollShown = true;
    area.right = std::max(area.left, area.right - kScrollBarWidth);
    m_rangeY = r.contentMain - area.Height();
    r = kit::ArrangeBox(area, vertical, m_iChildPadding, boxes, 0);
  } else if (!vertical && m_bHScrollEnabled && r.contentMain > area.Width()) {
    m_rangeX = r.contentMain - area.Width();
  }
  m_scrollY = std::max(0, std::min(m_scrollY, m_rangeY));
  m_scrollX = std::max(0, std::min(m_scrollX, m_rangeX));
  return r;
}

RECT CContainerUI::Scrolled(const RECT& rc, bool vertical) const {
  if (vertical) return RECT{rc.left, rc.top - m_scrollY, rc.right, rc.bottom - m_scrollY};
  return RECT{rc.left - m_scrollX, rc.top, rc.right - m_scrollX, rc.bottom};
}

void CContainerUI::PlaceStacked(std::size_t index, const RECT& unscrolled, bool vertical, const RECT& area) {
  CControlUI* c = m_items[index];
  if (c->IsFloat()) PlaceFloat(c, m_rcItem);
  else if (c->IsVisible()) PlaceItem(c, Scrolled(unscrolled, vertical), area);
  else c->MoveTo(RECT{});
}

void CContainerUI::ArrangeStack(bool vertical) {
  RECT area;
  kit::BoxResult r = MeasureStack(vertical, area);
  for (std::size_t i = 0; i < m_items.size(); ++i) PlaceStacked(i, r.rects[i], vertical, area);
}

void CContainerUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SCROLLWHEEL:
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
          m_dragStartY = event.ptMouse.y;
          m_dragStartPos = m_scrollY;
        }
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE:
      if (m_dragStartY >= 0) {
        RECT track = GetVScrollTrack();
        RECT thumb = GetVScrollThumb();
        int travel = track.Height() - thumb.Height();
        if (travel > 0) {
          long long dy = event.ptMouse.y - m_dragStartY;
          SetScrollPos(SIZE{m_scrollX, m_dragStartPos + static_cast<int>(dy * m_rangeY / travel)});
        }
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
      if (m_dragStartY >= 0) {
        m_dragStartY = -1;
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
        c->DoPaint(canvas, paint);
        continue;
      }
      // Only what meets the dirty part is drawn: a long list costs its visible rows.
      if (c->GetPos().Intersect(view).IsEmpty()) continue;
      c->DoPaint(canvas, view);
    }
  }
  if (m_bVScrollShown) {
    if (kit::AlphaOf(m_scrollTrackColor)) canvas.FillRect(GetVScrollTrack(), m_scrollTrackColor);
    RECT thumb = GetVScrollThumb();
    canvas.FillRoundRect(RECT{thumb.left + 1, thumb.top, thumb.right - 1, thumb.bottom}, 3, 3, m_scrollThumbColor);
  }
}
