/*
 * Runs the control tree of one window: it turns window messages into control events, remembers
 * which control has the focus, the hover, the capture and the timers, and lays out and paints the
 * tree on an off-screen canvas. Input enters through MessageHandler, is hit-tested to a control
 * and sent on with SendEvent; controls answer outwards through SendNotify. Changes come back
 * through Invalidate or NeedUpdate, which post a single WM_PAINT that Paint answers. Controls are
 * held as raw pointers, so ReapObjects has to run before one dies. Fonts, styles and images can
 * come from a parent manager.
 */
#include "kit/paint_manager_ui.h"

#include <cairo.h>

#include <algorithm>

#include "kit/backend.h"
#include "kit/control_ui.h"
#include "kit/image.h"
#include "kit/messages.h"
#include "kit/skin.h"
#include "kit/tooltip_window.h"
#include "kit/win_api.h"

namespace {
// Shared by all managers and not owned: nothing here deletes it.
kit::Skin* g_skin = nullptr;
// The window timer of the pointer resting on a control (control timers count from 0x1000).
constexpr WPARAM kHoverTimer = 0xF00;
}

// The canvas exists from the start, so it needs no null check; Paint gives it the window's real
// size.
CPaintManagerUI::CPaintManagerUI() : m_canvas(std::make_unique<kit::Canvas>(1, 1)) {}

CPaintManagerUI::~CPaintManagerUI() {
  RemoveAllTimers();
  // The tooltip's window may be gone already, hence the check on its handle before it is
  // destroyed.
  if (m_tooltip && ::IsWindow(m_tooltip->Handle())) ::DestroyWindow(m_tooltip->Handle());
  m_tooltip.reset();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  // The tree's destructors must not call back into a half-gone manager.
  m_pFocus = m_pEventHover = m_pEventCapture = nullptr;
  if (root) {
    // The predicate answers false each time, so the search never stops at a match and FindControl
    // serves as a walk over the tree.
    root->FindControl(
        [](CControlUI* c) {
          c->SetManager(nullptr, c->GetParent(), false);
          return false;
        },
        UIFIND_ALL);
    delete root;
  }
}

void CPaintManagerUI::SetSkin(kit::Skin* skin) { g_skin = skin; }
kit::Skin* CPaintManagerUI::GetSkin() { return g_skin; }

int CPaintManagerUI::MessageLoop() { return RunMessageLoop(); }

void CPaintManagerUI::Init(HWND hwnd) {
  m_hWnd = hwnd;
  // A corner size set before the window existed was only stored, so it is applied now that there
  // is a handle.
  if (m_szRoundCorner.cx > 0 && m_szRoundCorner.cy > 0) SetRoundCorner(m_szRoundCorner.cx, m_szRoundCorner.cy);
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  m_szRoundCorner = SIZE{cx, cy};
  // Paint reads this flag to choose between cutting the corners out and filling them. Without a
  // window the backend is not asked and the flag stays false.
  m_bCornersShaped = m_hWnd && cx > 0 && cy > 0 && kit::CurrentBackend().ShapeCorners(m_hWnd, cx, cy);
}

namespace {

// Where the display can't shape a window, a transparent corner would show as
// black: each corner box is filled, under what is drawn there, with the colour
// of the window just inside it, leaving the window square.
void FillCorners(kit::Canvas& canvas, int rx, int ry) {
  int w = canvas.Width(), h = canvas.Height();
  // The box is one pixel larger than the radius and at most half the window, so the four boxes
  // can't overlap. In a 300x200 window with radius 8, rx and ry are 9 and the samples lie at
  // (9,9), (290,9), (9,190) and (290,190).
  rx = std::min(rx + 1, w / 2);
  ry = std::min(ry + 1, h / 2);
  if (rx <= 0 || ry <= 0) return;
  cairo_t* cr = canvas.Cairo();
  // Pending drawing must reach the surface before PixelAt reads colours from it.
  cairo_surface_flush(cairo_get_target(cr));
  struct Corner { int x, y, sampleX, sampleY; };
  const Corner corners[] = {{0, 0, rx, ry},
                            {w - rx, 0, w - 1 - rx, ry},
                            {0, h - ry, rx, h - 1 - ry},
                            {w - rx, h - ry, w - 1 - rx, h - 1 - ry}};
  cairo_save(cr);
  // With no clip and no transform, the boxes below are in plain canvas pixels, whatever state the
  // drawing left behind.
  cairo_reset_clip(cr);
  cairo_identity_matrix(cr);
  // DEST_OVER paints behind what is there: opaque pixels stay as they are, and half-transparent
  // edges blend with the fill.
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  for (const Corner& c : corners) {
    kit::Color inside = canvas.PixelAt(c.sampleX, c.sampleY);
    // A fully transparent sample has no colour to lend, so that corner is left alone.
    if (kit::AlphaOf(inside) == 0) continue;
    // The colour is 0xAARRGGBB and its alpha is dropped, so the fill is opaque. For 0xFFD5DBE3 red
    // is 0xD5, 213 / 255 or about 0.84.
    cairo_set_source_rgb(cr, ((inside >> 16) & 0xFF) / 255.0, ((inside >> 8) & 0xFF) / 255.0, (inside & 0xFF) / 255.0);
    cairo_rectangle(cr, c.x, c.y, rx, ry);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace

// Takes ownership of root: a different earlier tree is deleted here, the last one in the
// destructor. Attaching the same root again keeps it but lays it out anew. A null root drops the
// old tree and returns false.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (m_pRoot && m_pRoot != root) {
    CControlUI* old = m_pRoot;
    m_pRoot = nullptr;
    m_pFocus = m_pEventHover = m_pEventCapture = nullptr;
    delete old;
  }
  m_pRoot = root;
  // Makes the next layout in Paint send the window's first notification.
  m_bFirstLayout = true;
  if (!root) return false;
  InitControls(root, nullptr);
  NeedUpdate();
  return true;
}

bool CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
  if (!control) return false;
  // Without a parent argument the control keeps the parent it has.
  control->SetManager(this, parent ? parent : control->GetParent(), true);
  return true;
}

// Drops the focus, hover, capture, tooltip and timers held for control or for anything below it.
// Call it while the parent links are still intact, since they decide what lies below.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (!control) return;
  auto inside = [control](CControlUI* c) {
    // Climbs from the held pointer to the root, which costs the depth of the tree and not the size
    // of the subtree.
    for (CControlUI* p = c; p; p = p->GetParent())
      if (p == control) return true;
    return false;
  };
  if (m_pFocus && inside(m_pFocus)) m_pFocus = nullptr;
  if (m_pEventHover && inside(m_pEventHover)) m_pEventHover = nullptr;
  if (m_pEventCapture && inside(m_pEventCapture)) m_pEventCapture = nullptr;
  if (m_pTooltipFor && inside(m_pTooltipFor)) HideTooltip();
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (inside(it->control)) {
      ::KillTimer(m_hWnd, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [name, members] : m_optionGroups) members.erase(std::remove(members.begin(), members.end(), control), members.end());
}

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
  // An empty name finds nothing; otherwise it would match the first control without a name.
  if (!m_pRoot || name.empty()) return nullptr;
  return m_pRoot->FindControl([&](CControlUI* c) { return c->GetName() == name; }, UIFIND_ALL | UIFIND_ME_FIRST);
}

// The point is in client coordinates; handlers of messages that carry screen points convert them
// first.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl([&](CControlUI* c) { return c->GetPos().Contains(pt); },
                              UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::string& name) const {
  if (!parent) return nullptr;
  return parent->FindControl([&](CControlUI* c) { return c->GetName() == name; }, UIFIND_ALL | UIFIND_ME_FIRST);
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* parent, const std::string& cls) const {
  std::vector<CControlUI*> out;
  if (!parent) return out;
  parent->FindControl(
      [&](CControlUI* c) {
        // The class name must be equal, so derived classes are not found: asking for
        // "ListLabelElementUI" leaves out a "ListTextElementUI" row.
        if (cls == c->GetClass()) out.push_back(c);
        return false;
      },
      UIFIND_ALL);
  return out;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // Adding a notifier twice has no effect, so it is told once per message and one RemoveNotifier
  // is enough. Notifiers are not owned.
  if (notifier && std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
    m_notifiers.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::string& type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.ptMouse = m_ptLastMouse;
  SendNotify(msg);
}

// The sender's own hooks come first, and one that returns true ends the matter: neither later
// hooks nor the window's notifiers hear of it. Everything runs before the call returns.
void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
  if (msg.pSender) {
    // A copy: a hook may add or remove hooks.
    auto hooks = msg.pSender->OnNotify;
    for (auto& hook : hooks)
      if (hook(msg)) return;
  }
  // Walks a copy but checks the live list before each call. A notifier removed by an earlier one
  // is therefore skipped, and one added meanwhile is first told of the next message.
  auto notifiers = m_notifiers;
  for (INotifyUI* n : notifiers)
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(msg);
}

// Creates the group on first use; false means the control was in it already.
bool CPaintManagerUI::AddOptionGroup(const std::string& group, CControlUI* control) {
  auto& members = m_optionGroups[group];
  if (std::find(members.begin(), members.end(), control) != members.end()) return false;
  members.push_back(control);
  return true;
}

// A group of this manager hides the parent's group of the same name. The pointer leads into the
// map and is valid only while the group exists.
const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const std::string& group) const {
  if (m_pParentResource && !m_optionGroups.count(group)) return m_pParentResource->GetOptionGroup(group);
  auto it = m_optionGroups.find(group);
  return it == m_optionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const std::string& group, CControlUI* control) {
  auto it = m_optionGroups.find(group);
  if (it == m_optionGroups.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), control), it->second.end());
  // An emptied group is removed, so GetOptionGroup goes back to the parent's group or null.
  // Pointers it gave out for this group end here.
  if (it->second.empty()) m_optionGroups.erase(it);
}

void CPaintManagerUI::AddFont(int id, const kit::FontSpec& font, bool isDefault) {
  m_fonts[id] = font;
  if (isDefault) m_defaultFont = font;
}

const kit::FontSpec& CPaintManagerUI::GetFont(int id) const {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end()) return it->second;
  // An id unknown here goes up the chain, so with a parent set the fallback is the default font of
  // the topmost manager, not of this one.
  if (m_pParentResource) return m_pParentResource->GetFont(id);
  return m_defaultFont;
}

const kit::FontSpec& CPaintManagerUI::GetDefaultFont() const {
  // As long as this manager has no numbered fonts, the parent's default is taken, even after
  // SetDefaultFont here.
  if (m_fonts.empty() && m_pParentResource) return m_pParentResource->GetDefaultFont();
  return m_defaultFont;
}

void CPaintManagerUI::SetDefaultFont(const kit::FontSpec& font) { m_defaultFont = font; }

void CPaintManagerUI::AddStyle(const std::string& name, const std::string& attributes) { m_styles[name] = attributes; }

// An unknown style and an empty one both give an empty string.
std::string CPaintManagerUI::GetStyle(const std::string& name) const {
  auto it = m_styles.find(name);
  if (it != m_styles.end()) return it->second;
  return m_pParentResource ? m_pParentResource->GetStyle(name) : std::string();
}

void CPaintManagerUI::AddDefaultAttributeList(const std::string& controlName, const std::string& attributes) {
  m_defaults[controlName] = attributes;
}

std::string CPaintManagerUI::GetDefaultAttributeList(const std::string& controlName) const {
  auto it = m_defaults.find(controlName);
  if (it != m_defaults.end()) return it->second;
  return m_pParentResource ? m_pParentResource->GetDefaultAttributeList(controlName) : std::string();
}

// The parent is borrowed and must outlive its use here; null ends the sharing. A refused parent
// leaves the former one in place.
void CPaintManagerUI::UseParentResource(CPaintManagerUI* parent) {
  // A chain that comes back to us would never end a lookup.
  for (CPaintManagerUI* p = parent; p; p = p->m_pParentResource)
    if (p == this) return;
  m_pParentResource = parent;
}

kit::ImageCache& CPaintManagerUI::Images() {
  // All managers of a chain use the cache of the topmost one, so a picture is cached once for all
  // of them.
  if (m_pParentResource) return m_pParentResource->Images();
  if (!m_images) {
    m_images = std::make_unique<kit::ImageCache>();
    // The skin's loader is taken only when the cache is made, so SetSkin has to come before the
    // first use of images.
    if (g_skin) m_images->SetLoader(g_skin->ImageLoader());
  }
  return *m_images;
}

kit::MarkupStyle CPaintManagerUI::MarkupStyleFor(int font, kit::Color color) {
  kit::MarkupStyle style;
  style.font = GetFont(font);
  // Because GetFont falls back, this gives a font for every number. The style keeps pointers to
  // this manager and its image cache, so it must not outlive them.
  style.fonts = [this](int n) { return &GetFont(n); };
  style.color = color;
  style.images = &Images();
  return style;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  // The window is resized only while it has no tree; later calls just record the size. Its
  // position is kept.
  if (m_hWnd && !m_pRoot) {
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    ::MoveWindow(m_hWnd, rc.left, rc.top, cx, cy, true);
  }
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == m_pFocus) return;
  CControlUI* old = m_pFocus;
  // Nobody has the focus while the old control is told of its loss, so a handler that asks sees
  // none. The event's wParam names the control that is to follow.
  m_pFocus = nullptr;
  if (old) {
    SendEvent(old, UIEVENT_KILLFOCUS, m_ptLastMouse, reinterpret_cast<WPARAM>(control));
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  // A hidden or disabled control, or one of another manager, is refused, and the old one has lost
  // the focus by then: the window is left without any.
  if (control && control->GetManager() == this && control->IsVisible() && control->IsEnabled()) {
    m_pFocus = control;
    SendEvent(control, UIEVENT_SETFOCUS, m_ptLastMouse);
    SendNotify(control, DUI_MSGTYPE_SETFOCUS);
  }
}

// The captured control gets moves and the button release even when the pointer is outside it. A
// null control ends the capture.
void CPaintManagerUI::SetCapture(CControlUI* control) {
  m_pEventCapture = control;
  kit::CurrentBackend().SetMouseCapture(m_hWnd, control != nullptr);
}

void CPaintManagerUI::ReleaseCapture() {
  m_pEventCapture = nullptr;
  kit::CurrentBackend().SetMouseCapture(m_hWnd, false);
}

// Timer ids are local to a control, so two controls may both use id 1; each pair is mapped to an
// id of its own on the window. To change the interval of a running timer, kill it first.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse) {
  if (!control || !m_hWnd) return false;
  for (const TimerInfo& t : m_timers)
    if (t.control == control && t.localId == id) return true;  // already running: left alone
  // Numbers are not handed out again, so a late WM_TIMER of a killed timer matches no entry and is
  // ignored.
  WPARAM winId = ++m_nextTimerId;
  if (!::SetTimer(m_hWnd, winId, elapse)) return false;
  m_timers.push_back(TimerInfo{control, id, winId});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
    if (it->control == control && it->localId == id) {
      ::KillTimer(m_hWnd, it->winId);
      m_timers.erase(it);
      return true;
    }
  return false;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == control) {
      ::KillTimer(m_hWnd, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  for (const TimerInfo& t : m_timers) ::KillTimer(m_hWnd, t.winId);
  m_timers.clear();
}

RECT CPaintManagerUI::GetClientRect() const {
  RECT rc;
  // Without a window the rectangle is empty, which makes Invalidate and Paint stop early.
  if (!::GetClientRect(m_hWnd, &rc)) return RECT{};
  return rc;
}

void CPaintManagerUI::Invalidate() {
  if (m_bPaintPosted && m_bUpdateNeeded) return;
  Invalidate(GetClientRect());
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
  // Nothing to add when the paint on its way covers it already (a layout
  // repaints the whole window): filling a long list asks this for every row.
  if (m_bPaintPosted && (m_bUpdateNeeded || m_rcDirty.Union(rc) == m_rcDirty)) return;
  RECT clipped = rc.Intersect(GetClientRect());
  if (clipped.IsEmpty()) return;
  // Only one bounding rectangle is kept: (0,0,10,10) joined with (90,90,100,100) repaints
  // (0,0,100,100).
  m_rcDirty = m_rcDirty.Union(clipped);
  if (!m_bPaintPosted && m_hWnd) {
    // At most one WM_PAINT is under way. If posting fails the flag stays false, and the next call
    // tries again.
    m_bPaintPosted = ::PostMessage(m_hWnd, WM_PAINT, 0, 0);
  }
}

// Layout itself waits for Paint, so any number of calls before it costs one layout. The flag is
// set first because Invalidate reads it.
void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  Invalidate();
}

void CPaintManagerUI::Paint() {
  // Cleared before any work, so that a change made during layout or drawing can post the next
  // paint.
  m_bPaintPosted = false;
  RECT client = GetClientRect();
  if (client.IsEmpty() || !m_pRoot) {
    // With no tree or no area the dirty part is forgotten, but a wanted layout stays noted until
    // there is something to lay out.
    m_rcDirty = RECT{};
    return;
  }
  if (m_canvas->Width() != client.Width() || m_canvas->Height() != client.Height()) {
    m_canvas->Resize(client.Width(), client.Height());
    m_bUpdateNeeded = true;
  }
  if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded()) {
    // Cleared before SetPos, so a request raised during the layout is not lost.
    m_bUpdateNeeded = false;
    m_pRoot->SetPos(client, false);
    m_rcDirty = client;
    if (m_bFirstLayout) {
      // Cleared before the notification, so a paint started from a handler does not send it a
      // second time. It goes out after the layout, when the controls have their positions.
      m_bFirstLayout = false;
      SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
      // The window's first notification may change what is shown.
      if (m_bUpdateNeeded) m_pRoot->SetPos(client, false);
      m_bUpdateNeeded = false;
    }
  }
  RECT dirty = m_rcDirty.Intersect(client);
  // Emptied before drawing: whatever DoPaint invalidates is collected for the next paint.
  m_rcDirty = RECT{};
  if (dirty.IsEmpty()) return;
  {
    kit::ClipScope clip(*m_canvas, dirty);
    // The dirty part starts transparent: what was drawn there before must not
    // show through a control that no longer covers it (or thicken text drawn again).
    cairo_t* cr = m_canvas->Cairo();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, dirty.left, dirty.top, dirty.Width(), dirty.Height());
    cairo_fill(cr);
    cairo_restore(cr);
    m_pRoot->DoPaint(*m_canvas, dirty);
  }
  // Round-cornered windows: what lies outside the corners is left transparent.
  if (m_szRoundCorner.cx > 0 && m_szRoundCorner.cy > 0) {
    if (m_bCornersShaped) m_canvas->CutRoundCorners(m_szRoundCorner.cx, m_szRoundCorner.cy);
    else FillCorners(*m_canvas, m_szRoundCorner.cx, m_szRoundCorner.cy);
  }
  // The whole canvas is handed over, not just the dirty part; the rest still holds the earlier
  // drawing.
  kit::CurrentBackend().Present(m_hWnd, m_canvas->Data(), m_canvas->Width(), m_canvas->Height(), m_canvas->Stride());
}

// Delivers the event at once, before returning; a null control is ignored.
void CPaintManagerUI::SendEvent(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam, int key,
                                WPARAM keyState) {
  if (!control) return;
  TEventUI e;
  e.Type = type;
  e.pSender = control;
  e.ptMouse = pt;
  e.wParam = wParam;
  e.lParam = lParam;
  e.chKey = key;
  e.wKeyState = keyState;
  control->Event(e);
}

HWND CPaintManagerUI::GetTooltipWindow() const {
  return m_tooltip && ::IsWindowVisible(m_tooltip->Handle()) ? m_tooltip->Handle() : 0;
}

std::string CPaintManagerUI::GetTooltipText() const { return GetTooltipWindow() ? m_tooltip->Text() : std::string(); }

void CPaintManagerUI::HideTooltip() {
  ::KillTimer(m_hWnd, kHoverTimer);
  // With its timer stopped above, a tooltip still waiting to appear is cancelled too.
  m_pTooltipFor = nullptr;
  if (m_tooltip) m_tooltip->Hide();
}

void CPaintManagerUI::UpdateHot(CControlUI* now, POINT pt) {
  // Moves within one control end here, so they do not restart the tooltip's delay.
  if (now == m_pEventHover) return;
  HideTooltip();
  // The pointer resting on a control with a tooltip shows it after a while.
  for (CControlUI* c = now; c; c = c->GetParent())
    if (!c->GetToolTip().empty()) {
      // The nearest control upwards with a tooltip wins, so a child without one shows its
      // parent's.
      m_pTooltipFor = c;
      ::SetTimer(m_hWnd, kHoverTimer, kTooltipDelayMs);
      break;
    }
  CControlUI* old = m_pEventHover;
  m_pEventHover = now;
  if (old) {
    SendEvent(old, UIEVENT_MOUSELEAVE, pt);
  }
  // The leave event may have removed this control or changed the hover; ReapObjects clears
  // m_pEventHover in the first case, so the enter event is sent only if it still holds.
  if (now && m_pEventHover == now) SendEvent(now, UIEVENT_MOUSEENTER, pt);
}

// True means the message is dealt with here. Key, right button and context menu messages return
// false even after a control got the event, so the caller can go on with them.
bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_PAINT:
      Paint();
      return true;
    case WM_SIZE:
      // A minimized window keeps its layout, as there is no useful size to lay out to.
      if (wParam != SIZE_MINIMIZED) NeedUpdate();
      return false;
    case WM_TIMER:
      if (wParam == kHoverTimer) {
        ::KillTimer(m_hWnd, kHoverTimer);
        if (m_pTooltipFor && m_pEventHover) {
          if (!m_tooltip) m_tooltip = std::make_unique<kit::TooltipWindow>();
          m_tooltip->PaintManager().UseParentResource(this);
          // The tooltip goes 20 pixels below the pointer: a pointer at (100,50) gives (100,70),
          // then converted to screen coordinates.
          POINT at{m_ptLastMouse.x, m_ptLastMouse.y + 20};
          ::ClientToScreen(m_hWnd, &at);
          m_tooltip->ShowAt(m_hWnd, *this, m_pTooltipFor->GetToolTip(), at);
        }
        return true;
      }
      for (const TimerInfo& t : m_timers)
        if (t.winId == wParam) {
          // A copy, because the handler may kill timers and so change the list; returning right
          // after the event also keeps the loop off the changed list.
          TimerInfo copy = t;
          SendEvent(copy.control, UIEVENT_TIMER, m_ptLastMouse, copy.localId, 0);
          return true;
        }
      return false;
    case WM_MOUSEMOVE: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      m_ptLastMouse = pt;
      // A pending layout is done first, so that the hit test uses the positions the controls are
      // about to have.
      if (m_bUpdateNeeded) Paint();
      CControlUI* at = FindControl(pt);
      if (m_pEventCapture) {
        SendEvent(m_pEventCapture, UIEVENT_MOUSEMOVE, pt, wParam);
        // Hot follows the pointer only over the captured control.
        UpdateHot(at == m_pEventCapture ? at : nullptr, pt);
      } else {
        UpdateHot(at, pt);
        if (at) SendEvent(at, UIEVENT_MOUSEMOVE, pt, wParam);
      }
      return true;
    }
    case WM_MOUSELEAVE:
      UpdateHot(nullptr, m_ptLastMouse);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      m_ptLastMouse = pt;
      // A press hides the tooltip and cancels one that is waiting.
      HideTooltip();
      if (m_bUpdateNeeded) Paint();
      CControlUI* at = FindControl(pt);
      if (!at) return false;
      if (at->GetManager() != this) return false;
      // Focus and capture are settled before the event, so the control's handler can still change
      // either.
      SetFocus(at);
      SetCapture(at);
      SendEvent(at, msg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt, wParam);
      return true;
    }
    case WM_LBUTTONUP: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      m_ptLastMouse = pt;
      // Read before ReleaseCapture clears it. The release goes to the control that was pressed,
      // wherever the pointer is now, and comes after the capture has ended.
      CControlUI* c = m_pEventCapture;
      ReleaseCapture();
      if (c) SendEvent(c, UIEVENT_BUTTONUP, pt, wParam);
      return c != nullptr;
    }
    case WM_RBUTTONDOWN: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      m_ptLastMouse = pt;
      CControlUI* at = FindControl(pt);
      if (!at) return false;
      // A right press moves neither focus nor capture.
      SendEvent(at, UIEVENT_RBUTTONDOWN, pt, wParam);
      return false;
    }
    case WM_CONTEXTMENU: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* at = FindControl(pt);
      if (!at) return false;
      SendEvent(at, UIEVENT_CONTEXTMENU, pt, 0, reinterpret_cast<LPARAM>(at));
      return false;
    }
    case WM_MOUSEWHEEL: {
      POINT pt{GetXParam(lParam), GetYParam(lParam)};
      ::ScreenToClient(m_hWnd, &pt);
      m_ptLastMouse = pt;
      CControlUI* at = FindControl(pt);
      if (!at) return false;
      // The high word is signed: 0x0078 is 120 and gives 0 below, 0xFF88 is -120 and gives 1.
      // Without the cast to 16 bits, the second would read as 65416, an upward turn.
      int delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
      // 0 scrolls up (towards the start), 1 down, as the controls read it.
      TEventUI e;
      e.Type = UIEVENT_SCROLLWHEEL;
      e.pSender = at;
      e.ptMouse = pt;
      e.wParam = delta > 0 ? 0 : 1;
      e.lParam = lParam;
      e.wKeyState = wParam & 0xFFFF;  // MK_SHIFT and the like
      at->Event(e);
      return true;
    }
    case WM_KEYDOWN:
      if (!m_pFocus) return false;
      SendEvent(m_pFocus, UIEVENT_KEYDOWN, m_ptLastMouse, wParam, lParam, static_cast<int>(wParam),
                static_cast<WPARAM>(lParam) & (MK_SHIFT | MK_CONTROL));
      return false;
    case WM_CHAR:
      // wParam: the typed character as a code point.
      if (!m_pFocus) return false;
      SendEvent(m_pFocus, UIEVENT_CHAR, m_ptLastMouse, wParam, lParam, static_cast<int>(wParam));
      return false;
    case WM_KEYUP:
      if (!m_pFocus) return false;
      SendEvent(m_pFocus, UIEVENT_KEYUP, m_ptLastMouse, wParam, lParam, static_cast<int>(wParam),
                static_cast<WPARAM>(lParam) & (MK_SHIFT | MK_CONTROL));
      return false;
    case WM_KILLFOCUS:
      // Focus moving to our own tooltip is no loss of focus.
      if (m_tooltip && static_cast<HWND>(wParam) == m_tooltip->Handle()) return false;
      // Hover and capture end because the button's release may now go to another window. m_pFocus
      // stays, so typing goes on in the same control when the window gets the focus back.
      UpdateHot(nullptr, m_ptLastMouse);
      if (m_pEventCapture) ReleaseCapture();
      return false;
    default:
      return false;
  }
}
