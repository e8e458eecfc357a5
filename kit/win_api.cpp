#include "kit/win_api.h"

#include <algorithm>
#include <atomic>

#include "kit/backend.h"
#include "kit/messages.h"
#include "kit/thread_queue.h"
#include "kit/window_registry.h"
#include "kit/window_wnd.h"

using kit::ThreadQueue;
using kit::WindowRegistry;

namespace {
// Handles are kept rather than object pointers, so the getters can check with IsWindow and report
// 0 for a window that has gone.
std::atomic<HWND> g_focus{0};
std::atomic<HWND> g_active{0};

CWindowWnd* Local(HWND hwnd) {
  // Only the owning thread may touch a window's object.
  auto q = WindowRegistry::Instance().QueueOf(hwnd);
  // An unknown handle and another thread's window give the same null, so callers cannot tell the
  // two apart.
  if (!q || q != ThreadQueue::Current()) return nullptr;
  return WindowRegistry::Instance().Find(hwnd);
}

// The caller must have stored the new rect and zoomed flag already, as WM_SIZE handlers read them.
// A size of 800 by 600 travels with 800 in the low 16 bits and 600 in the high ones.
void Resized(CWindowWnd* w, WPARAM kind) {
  RECT rc = w->WindowState().rect;
  kit::CurrentBackend().MoveNative(w->GetHWND(), rc);
  ::SendMessage(w->GetHWND(), WM_SIZE, kind, MakeLParam(rc.Width(), rc.Height()));
}
}  // namespace

CWindowWnd* WindowFromHandle(HWND hwnd) { return Local(hwnd); }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = WindowRegistry::Instance().QueueOf(hwnd);
  if (!q) return false;
  q->Post(MSG{hwnd, msg, wParam, lParam});
  // True means queued, not handled.
  return true;
}

LRESULT DispatchDirect(const MSG& msg) {
  CWindowWnd* w = Local(msg.hwnd);
  // The window may have been destroyed while the message waited; it is then dropped with result 0.
  if (!w) return 0;
  return w->HandleMessage(msg.message, msg.wParam, msg.lParam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = WindowRegistry::Instance().QueueOf(hwnd);
  if (!q) return 0;
  // A thread that waited on its own queue here would never get to serve the message, so the
  // handler is called directly.
  if (q == ThreadQueue::Current()) return DispatchDirect(MSG{hwnd, msg, wParam, lParam});
  return q->SendAndWait(MSG{hwnd, msg, wParam, lParam});
}

void PostQuitMessage(int code) { ThreadQueue::Current()->PostQuit(code); }

bool GetMessage(MSG* msg) {
  ThreadQueue::Current()->Next(*msg, true);
  return msg->message != WM_QUIT;
}

// WM_QUIT comes back with true here, unlike in GetMessage, so the caller has to look for it.
bool PeekMessage(MSG* msg) { return ThreadQueue::Current()->Next(*msg, false); }

LRESULT DispatchMessage(const MSG* msg) { return DispatchDirect(*msg); }

int RunMessageLoop() {
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  return static_cast<int>(msg.wParam);
}

void PumpPendingMessages() {
  MSG msg;
  auto q = ThreadQueue::Current();
  while (q->Next(msg, false)) {
    if (msg.message == WM_QUIT) {
      // The quit is put back with its code, so that the outer RunMessageLoop still ends with it.
      // Swallowing it here would leave that loop running.
      q->PostQuit(static_cast<int>(msg.wParam));
      return;
    }
    DispatchDirect(msg);
  }
}

void WaitServingSentMessages(unsigned ms) { ThreadQueue::Current()->WaitServingSent(ms); }

void WaitServingSentAndPaints(unsigned ms) { ThreadQueue::Current()->WaitServingSentAndPaints(ms); }

bool IsWindow(HWND hwnd) { return hwnd != 0 && WindowRegistry::Instance().Find(hwnd) != nullptr; }

bool DestroyWindow(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  if (!w || w->WindowState().destroying) return false;
  // Set before any message goes out, so a handler that calls DestroyWindow again on this window
  // gets false instead of a second teardown.
  w->WindowState().destroying = true;
  // Owned windows go first, as their owner's end takes them along.
  for (HWND other : WindowRegistry::Instance().All()) {
    CWindowWnd* o = Local(other);
    if (o && o->WindowState().owner == hwnd) DestroyWindow(other);
  }
  ::SendMessage(hwnd, WM_DESTROY, 0, 0);
  HWND owner = w->WindowState().owner;
  ThreadQueue::Current()->KillTimersOf(hwnd);
  kit::CurrentBackend().DestroyNative(hwnd);
  WindowRegistry::Instance().Remove(hwnd);
  if (g_focus == hwnd) g_focus = 0;
  // Activation passes to the owner if it still exists. This window has already left the registry
  // here.
  if (g_active == hwnd) g_active = IsWindow(owner) ? owner : 0;
  // Called on the object itself, because the handle is no longer registered and SendMessage would
  // not find it.
  w->HandleMessage(WM_NCDESTROY, 0, 0);
  w->m_hWnd = 0;
  // Must stay last: w is not used afterwards, so an override may delete the object. The handle is
  // passed in because m_hWnd is already 0.
  w->OnFinalMessage(hwnd);
  return true;
}

bool EnableWindow(HWND hwnd, bool enable) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  bool was = w->WindowState().enabled;
  w->WindowState().enabled = enable;
  kit::CurrentBackend().EnableNative(hwnd, enable);
  if (was != enable) ::SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  // Tells whether the window was disabled before, not whether the call worked. Enabling an enabled
  // window returns false and sends no WM_ENABLE.
  return !was;
}

bool IsWindowEnabled(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w && w->WindowState().enabled;
}

bool IsWindowVisible(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w && w->WindowState().visible;
}

bool ShowWindow(HWND hwnd, int cmd) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  auto& st = w->WindowState();
  // The result is this earlier visibility, so showing a hidden window returns false although it
  // succeeds.
  bool was = st.visible;
  auto& be = kit::CurrentBackend();
  switch (cmd) {
    case SW_HIDE:
      st.visible = false;
      be.ShowNative(hwnd, false, false);
      break;
    case SW_SHOWMAXIMIZED:
      // The normal rect is saved only on the way into the maximised state; a second maximise would
      // otherwise save the maximised rect as the one to restore.
      if (!st.zoomed) {
        st.restore = st.rect;
        st.zoomed = true;
        st.iconic = false;
        st.rect = GetWorkArea(hwnd);
        Resized(w, SIZE_MAXIMIZED);
      }
      st.visible = true;
      be.ShowNative(hwnd, true, true);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      // Rect, zoomed and visible are left alone, so minimising sends WM_SIZE but no WM_SHOWWINDOW.
      st.iconic = true;
      ::SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      be.ShowNative(hwnd, false, false);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:  // also brings a minimised or maximised window back to its normal size
      st.iconic = false;
      if (st.zoomed) {
        st.zoomed = false;
        st.rect = st.restore;
        Resized(w, SIZE_RESTORED);
      }
      st.visible = true;
      be.ShowNative(hwnd, true, true);
      if (cmd == SW_SHOWNORMAL) SetFocus(hwnd);
      break;
    default:
      st.visible = true;
      st.iconic = false;
      // SW_SHOWNOACTIVATE shows the window without activating it or moving the focus.
      be.ShowNative(hwnd, true, cmd != SW_SHOWNOACTIVATE);
      if (cmd != SW_SHOWNOACTIVATE) SetFocus(hwnd);
      break;
  }
  if (was != st.visible) ::SendMessage(hwnd, WM_SHOWWINDOW, st.visible ? 1 : 0, 0);
  return was;
}

bool IsZoomed(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w && w->WindowState().zoomed;
}

bool IsIconic(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w && w->WindowState().iconic;
}

HWND GetParent(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w ? w->WindowState().owner : 0;
}

HWND GetAncestorRoot(HWND hwnd) {
  HWND cur = hwnd;
  // The limit ends the climb if owners form a ring. An owner on another thread also ends it, since
  // GetParent gives 0 for it.
  for (int guard = 0; guard < 64; ++guard) {
    HWND up = GetParent(cur);
    if (!up) return cur;
    cur = up;
  }
  return cur;
}

bool GetWindowRect(HWND hwnd, RECT* rc) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  *rc = w->WindowState().rect;
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rc) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  // The client area is the whole window moved to the origin: 100,50,500,350 becomes 0,0,400,300.
  const RECT& r = w->WindowState().rect;
  *rc = RECT{0, 0, r.Width(), r.Height()};
  return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  RECT old = w->WindowState().rect;
  w->WindowState().rect = RECT{x, y, x + cx, y + cy};
  // WM_SIZE is sent only when width or height changes; a pure move just tells the backend.
  if (old.Width() != cx || old.Height() != cy)
    Resized(w, w->WindowState().zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED);
  else
    kit::CurrentBackend().MoveNative(hwnd, w->WindowState().rect);
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  pt->x += w->WindowState().rect.left;
  pt->y += w->WindowState().rect.top;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  pt->x -= w->WindowState().rect.left;
  pt->y -= w->WindowState().rect.top;
  return true;
}

HWND SetFocus(HWND hwnd) {
  HWND old = g_focus.load();
  // Handle 0 or a dead window leaves the focus where it is.
  if (old == hwnd || !IsWindow(hwnd)) return old;
  // Both values change before the messages go out, so a WM_KILLFOCUS handler that asks GetFocus
  // already sees the new window.
  g_focus = hwnd;
  g_active = GetAncestorRoot(hwnd);
  if (IsWindow(old)) ::SendMessage(old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  ::SendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return IsWindow(g_focus) ? g_focus.load() : 0; }

HWND GetActiveWindow() { return IsWindow(g_active) ? g_active.load() : 0; }

bool SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  SetFocus(hwnd);
  return true;
}

bool SetWindowText(HWND hwnd, const std::string& text) {
  CWindowWnd* w = Local(hwnd);
  if (!w) return false;
  w->WindowState().title = text;
  kit::CurrentBackend().SetTitle(hwnd, text);
  return true;
}

std::string GetWindowText(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return w ? w->WindowState().title : std::string();
}

RECT GetWorkArea(HWND hwnd) {
  CWindowWnd* w = Local(hwnd);
  return kit::CurrentBackend().WorkArea(w ? w->WindowState().rect : RECT{});
}

bool SetTimer(HWND hwnd, WPARAM id, unsigned ms) {
  auto q = WindowRegistry::Instance().QueueOf(hwnd);
  if (!q) return false;
  // The timer is kept in the owner's queue, whichever thread sets it.
  q->SetTimer(hwnd, id, ms);
  return true;
}

bool KillTimer(HWND hwnd, WPARAM id) {
  auto q = WindowRegistry::Instance().QueueOf(hwnd);
  return q && q->KillTimer(hwnd, id);
}
