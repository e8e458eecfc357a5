/*
 * Binds a window object to a registry handle and a native window, and carries it from creation to
 * destruction. A close request is a WM_CLOSE whose wParam is the code; HandleMessage stores the
 * code in t_modalCodes for a window running ShowModal, then destroys it, and the modal loop ends
 * when its handle goes dead. A message handler may destroy the window and delete the object, so
 * Create and ShowModal work from a copy of the handle and ask IsWindow again.
 */
#include "kit/window_wnd.h"

#include <cairo.h>

#include <algorithm>
#include <map>

#include "kit/backend.h"
#include "kit/image.h"
#include "kit/paint_manager_ui.h"
#include "kit/skin.h"
#include "kit/thread_queue.h"
#include "kit/window_registry.h"

namespace {
// The close code of each window running a modal loop on this thread, filled by
// whichever loop dispatches the close that destroys it (an inner loop too).
thread_local std::map<HWND, UINT> t_modalCodes;
}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  // A window object deleted while its handle lives must not leave the handle
  // pointing at freed memory.
  if (m_hWnd) kit::WindowRegistry::Instance().Remove(m_hWnd);
}

HWND CWindowWnd::Create(HWND hwndParent, const std::string& name, DWORD style, DWORD exStyle, int x, int y, int cx,
                        int cy) {
  return Create(hwndParent, name, style, exStyle, RECT{x, y, x + cx, y + cy});
}

HWND CWindowWnd::Create(HWND hwndParent, const std::string& name, DWORD style, DWORD exStyle, const RECT& rc) {
  // A second Create on a live window changes nothing and ignores its arguments.
  if (m_hWnd) return m_hWnd;
  m_state = State{};
  m_state.rect = rc;
  m_state.restore = rc;
  m_state.owner = ::IsWindow(hwndParent) ? hwndParent : 0;
  m_state.title = name;
  m_state.popup = (exStyle & WS_EX_TOOLWINDOW) != 0;
  // The handle comes first because CreateNative and WM_CREATE both need it. The window is tied to
  // the creating thread's queue, and ShowModal reads the queue of the thread it runs on, so both
  // belong on the same thread.
  m_hWnd = kit::WindowRegistry::Instance().Add(this, kit::ThreadQueue::Current());
  kit::NativeWindowSpec spec{name, rc, m_state.owner, m_state.popup};
  kit::CurrentBackend().CreateNative(m_hWnd, spec);
  HWND self = m_hWnd;
  if (::SendMessage(self, WM_CREATE, 0, 0) == -1) {
    ::DestroyWindow(self);
    return 0;
  }
  if (::IsWindow(self)) {
    ::SendMessage(self, WM_SIZE, SIZE_RESTORED, MakeLParam(rc.Width(), rc.Height()));
    if (style & WS_VISIBLE) ::ShowWindow(self, SW_SHOWNORMAL);
  }
  return ::IsWindow(self) ? self : 0;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  HWND self = m_hWnd;
  if (!::IsWindow(self)) return static_cast<UINT>(-1);
  HWND owner = m_state.owner;
  // An owner already disabled by an outer modal window stays disabled after this one.
  const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (owner) ::EnableWindow(owner, false);
  // The entry marks the window as modal; HandleMessage stores no code for a window without one. It
  // has to exist before the first show or dispatch can bring a close.
  t_modalCodes[self] = 0;
  ::ShowWindow(self, SW_SHOWNORMAL);
  UINT ret = 0;
  bool quit = false;
  int quit_code = 0;
  auto queue = kit::ThreadQueue::Current();
  // `this` may be deleted by the dispatch that destroys it: only locals below.
  while (::IsWindow(self)) {
    MSG msg;
    queue->Next(msg, true);
    if (msg.message == WM_QUIT) {
      quit = true;
      quit_code = static_cast<int>(msg.wParam);
      break;
    }
    if (msg.hwnd == self && msg.message == WM_CLOSE) ret = static_cast<UINT>(msg.wParam);
    ::DispatchMessage(&msg);
  }
  // A close dispatched by an inner modal loop never passes the test above, so its code comes from
  // the map: ret is 0 here, the entry holds 2, and 2 is returned.
  if (auto it = t_modalCodes.find(self); it != t_modalCodes.end()) {
    if (it->second) ret = it->second;
    t_modalCodes.erase(it);
  }
  if (owner && ::IsWindow(owner) && ownerWasEnabled) {
    ::EnableWindow(owner, true);
    ::SetFocus(owner);
  }
  // The quit belongs to the outer loop.
  if (quit) ::PostQuitMessage(quit_code);
  return ret;
}

void CWindowWnd::Close(UINT ret) { ::PostMessage(m_hWnd, WM_CLOSE, ret, 0); }

void CWindowWnd::CenterWindow() {
  RECT rc = m_state.rect;
  RECT area = ::GetWorkArea(m_hWnd);
  RECT center = area;
  // A hidden or minimised owner is no anchor; the work area is used instead.
  if (CWindowWnd* owner = ::WindowFromHandle(m_state.owner); owner && owner->m_state.visible && !owner->m_state.iconic)
    center = owner->m_state.rect;
  int w = rc.Width(), h = rc.Height();
  int x = center.left + (center.Width() - w) / 2;
  int y = center.top + (center.Height() - h) / 2;
  // The inner min keeps the far edge inside, and the outer max wins when the window is too big:
  // area 0 to 1000 and w = 1200 give x = -100, then -200, then 0, so the left edge stays on
  // screen.
  x = std::max(area.left, std::min(x, area.right - w));
  y = std::max(area.top, std::min(y, area.bottom - h));
  ::MoveWindow(m_hWnd, x, y, w, h, true);
}

void CWindowWnd::SetIcon(UINT resourceId) {
  kit::Skin* skin = CPaintManagerUI::GetSkin();
  if (!m_hWnd || resourceId != kAppIconResource || !skin) return;
  std::vector<uint8_t> bytes;
  if (!skin->Read("app_icon_48.png", bytes)) return;
  std::shared_ptr<kit::Image> icon = kit::Image::Decode(bytes);
  if (!icon) return;
  cairo_surface_t* s = icon->Surface();
  // Cairo needs a flush before its pixels are read directly; the stride goes along because rows
  // may be padded.
  cairo_surface_flush(s);
  kit::CurrentBackend().SetIcon(m_hWnd, cairo_image_surface_get_data(s), icon->Width(), icon->Height(),
                                cairo_image_surface_get_stride(s));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc = m_state.rect;
  if (cx < 0) cx = rc.Width();
  if (cy < 0) cy = rc.Height();
  ::MoveWindow(m_hWnd, rc.left, rc.top, cx, cy, true);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, msg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      // While destruction is under way, a late WM_CLOSE must not replace the code already stored.
      if (auto it = t_modalCodes.find(m_hWnd); it != t_modalCodes.end() && !WindowState().destroying)
        it->second = static_cast<UINT>(wParam);
      ::DestroyWindow(m_hWnd);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SYSCOMMAND: {
      WPARAM cmd = wParam & 0xFFF0;
      // Sent as WM_CLOSE, not destroyed directly, so that a subclass can still claim it; the code
      // is 0.
      if (cmd == SC_CLOSE) return ::IsWindowEnabled(m_hWnd) ? ::SendMessage(m_hWnd, WM_CLOSE, 0, 0) : 0;
      if (cmd == SC_MAXIMIZE) ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
      if (cmd == SC_MINIMIZE) ::ShowWindow(m_hWnd, SW_MINIMIZE);
      if (cmd == SC_RESTORE) ::ShowWindow(m_hWnd, SW_RESTORE);
      return 0;
    }
    default:
      return 0;
  }
}
