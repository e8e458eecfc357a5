/*
 * Shared behaviour of the skinned pop-ups: dragging by the caption band, closing by button name or
 * Escape, and filling texts by control name. The free functions take the paint manager as a
 * parameter, so windows not derived from CPopUpWnd can use them. Notify passes the first layout
 * and clicks to virtual handlers that a derived window can replace.
 */
#include "app/pop_up_wnd.h"

#include <cstring>

#include "app/app_language.h"
#include "kit/control_ui.h"

namespace halvo {

void ApplyTextsToControls(CPaintManagerUI& pm, const TextTable& section) {
  for (const auto& [key, text] : section)
    if (CControlUI* c = pm.FindControl(key)) c->SetText(text);
}

LRESULT PopUpHitTest(CPaintManagerUI& pm, HWND hwnd, LPARAM lParam) {
  POINT pt{GetXParam(lParam), GetYParam(lParam)};
  ::ScreenToClient(hwnd, &pt);
  RECT client = pm.GetClientRect();
  RECT cap = pm.GetCaptionRect();
  // The caption's left and right are insets from the client edges, not coordinates: with a client
  // 400 wide and a right inset of 30, x stops at 369.
  if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
    CControlUI* at = pm.FindControl(pt);
    static const char* const kPressable[] = {"ButtonUI", "OptionUI", "TextUI", "FadeButtonUI"};
    bool pressable = false;
    if (at)
      for (const char* cls : kPressable) pressable = pressable || std::strcmp(at->GetClass(), cls) == 0;
    // Pressable controls fall through to HTCLIENT, so a press there reaches the control instead of
    // dragging the window.
    if (!pressable) return HTCAPTION;
  }
  return HTCLIENT;
}

void CPopUpWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // Must come last, and the object must come from new; no member may be touched afterwards.
  delete this;
}

LRESULT CPopUpWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
  handled = true;
  return PopUpHitTest(m_PaintManager, m_hWnd, lParam);
}

void CPopUpWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) OnWindowInit(msg);
  else if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CPopUpWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  if (name == "closebtn" || name == "cancelbtn") Close(IDCANCEL);
  else if (name == "okbtn") Close(IDOK);
}

LRESULT CPopUpWnd::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return 0;
  Close(IDCANCEL);
  return 1;
}

void CPopUpWnd::ApplyLanguage(const std::string& section) {
  ApplyTextsToControls(m_PaintManager, AppLanguage().GetSection(section));
}

HWND CPopUpWnd::CreateCentered(HWND owner, int width, int height) {
  HWND h = Create(owner, std::string(), kPopUpStyle & ~WS_VISIBLE, kPopUpExStyle, 0, 0, width, height);
  // Set even when creation fails; code running inside Create does not see this owner yet.
  m_ownerWnd = owner;
  if (h) {
    CenterWindow();
    // Shown once it stands over its owner, so it never flashes in a corner.
    ShowWindow(true, true);
  }
  return h;
}

}  // namespace halvo
