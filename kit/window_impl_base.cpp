/*
 * Passes a window message down a chain until one link claims it: MessageHandler, the On... method
 * for that message, HandleCustomMessage, the paint manager, and last CWindowWnd. The handled flag,
 * passed by reference, carries that decision between the links. OnCreate has to succeed first,
 * since it binds the paint manager to the handle and gives it the layout. Clicks come back through
 * Notify and become a posted close or a system command, which enters the same chain again.
 */
#include "kit/window_impl_base.h"

#include "kit/control_ui.h"

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  // Close only posts WM_CLOSE, so the window outlives this call; the three other buttons send
  // their command, which has run by the time OnClick returns.
  if (name == "closebtn") Close();
  else if (name == "minbtn") ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == "maxbtn") ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == "restorebtn") ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM key) {
  if (key == VK_RETURN) return 0;
  if (key == VK_ESCAPE) {
    Close(IDOK);
    return 1;
  }
  return 0;
}

LRESULT WindowImplBase::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (msg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN)) {
    LRESULT r = ResponseDefaultKeyEvent(wParam);
    handled = r != 0;
    return r;
  }
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT r = MessageHandler(msg, wParam, lParam, handled);
  if (handled) return r;
  // Claimed until a handler says otherwise: an override that never touches the flag stops the
  // message here, and one that sets it to false sends it further down.
  handled = true;
  switch (msg) {
    case WM_CREATE: r = OnCreate(msg, wParam, lParam, handled); break;
    case WM_CLOSE: r = OnClose(msg, wParam, lParam, handled); break;
    case WM_DESTROY: r = OnDestroy(msg, wParam, lParam, handled); break;
    case WM_NCHITTEST: r = OnNcHitTest(msg, wParam, lParam, handled); break;
    case WM_SIZE: r = OnSize(msg, wParam, lParam, handled); break;
    case WM_SYSCOMMAND:
      // A window under a modal one takes no close, from the window manager or a menu.
      if ((wParam & 0xFFF0) == SC_CLOSE && !::IsWindowEnabled(m_hWnd)) r = 0;
      else r = OnSysCommand(msg, wParam, lParam, handled);
      break;
    case WM_KEYDOWN: r = OnKeyDown(msg, wParam, lParam, handled); break;
    case WM_KILLFOCUS: r = OnKillFocus(msg, wParam, lParam, handled); break;
    case WM_GETMINMAXINFO: {
      // lParam: the smallest size the display may resize the window to.
      SIZE least = m_PaintManager.GetMinInfo();
      // Here lParam is the address of a SIZE, or 0. A dimension whose minimum is not positive
      // keeps the value the sender put there.
      auto* out = reinterpret_cast<SIZE*>(lParam);
      if (out && least.cx > 0) out->cx = least.cx;
      if (out && least.cy > 0) out->cy = least.cy;
      r = 0;
      break;
    }
    default: handled = false; break;
  }
  if (handled) return r;
  r = HandleCustomMessage(msg, wParam, lParam, handled);
  if (handled) return r;
  if (m_PaintManager.MessageHandler(msg, wParam, lParam, r)) return r;
  // An unclaimed WM_CLOSE ends here and destroys the window, which may delete this object, so
  // nothing runs after the call.
  return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
  m_PaintManager.Init(m_hWnd);
  CDialogBuilder builder;
  // The skin's root is the skin folder, so only the file's own path is looked up;
  // a layout given as XML text is used as it stands.
  CControlUI* root = builder.Create(GetSkinFile(), this, &m_PaintManager);
  m_layoutProblems = builder.Problems();
  // handled is still true from HandleMessage, so the -1 gets back to CWindowWnd::Create, which
  // destroys the window and returns 0. The problems are saved before this test to cover a failed
  // build too.
  if (!root) return -1;
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  SIZE init = m_PaintManager.GetInitSize();
  if (init.cx > 0 && init.cy > 0) {
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    ::MoveWindow(m_hWnd, rc.left, rc.top, init.cx, init.cy, false);
  }
  InitWindow();
  handled = true;
  return 0;
}

// Leaving the message unclaimed lets the base destroy the window; an override that keeps handled
// true keeps the window open.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& handled) {
  m_PaintManager.RemoveAllTimers();
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
  handled = true;
  // The packed halves are signed 16-bit screen coordinates, so a display left of the origin works:
  // x = -5 is packed as 0xFFFB and read back as -5.
  POINT pt{GetXParam(lParam), GetYParam(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client = m_PaintManager.GetClientRect();
  if (!::IsZoomed(m_hWnd)) {
    RECT box = m_PaintManager.GetSizeBox();
    bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
    bool top = pt.y < client.top + box.top, bottom = pt.y >= client.bottom - box.bottom;
    // Corners go first because a corner point also satisfies both edge tests. With a client from 0
    // to 800 and a box of 4, x 0 to 3 is left and 796 to 799 is right.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  RECT cap = m_PaintManager.GetCaptionRect();
  // The caption band: its bottom is measured from the top, its sides from the edges.
  if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
    CControlUI* at = m_PaintManager.FindControl(pt);
    // Pressable things in the caption stay pressable.
    if (at && !at->GetInterface("Button") && !at->GetInterface("Option") && !at->GetInterface("Edit")) return HTCAPTION;
    if (!at) return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM wParam, LPARAM, bool& handled) {
  // The title-bar buttons follow the window's state.
  bool zoomed = ::IsZoomed(m_hWnd);
  // A layout may lack either button; the one it has is still kept in step.
  if (CControlUI* max = m_PaintManager.FindControl("maxbtn")) max->SetVisible(!zoomed);
  if (CControlUI* restore = m_PaintManager.FindControl("restorebtn")) restore->SetVisible(zoomed);
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}
