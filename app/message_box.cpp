/*
 * Runs a modal message box built from one of five skin layouts and returns the answer. Show
 * creates the window hidden, sets its title and message, lets a long message make it taller, then
 * centres it and enters the modal loop. The type selects one row of a table, and that row settles
 * the layout, the default title and what Escape answers. Button clicks and Escape both end the box
 * through Close, whose code becomes the result.
 */
#include "app/message_box.h"

#include "app/app_language.h"
#include "app/pop_up_wnd.h"
#include <algorithm>

#include "kit/control_ui.h"
#include "kit/label_ui.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

namespace halvo {
namespace {

struct Look {
  const char* layout;
  const char* titleKey;
  bool asks;  // Escape must never answer "yes" here
};
// Indexed by MessageBoxType, so the rows must stay in the enum's order. The title keys do not run
// in step with it: type 3 uses MSG0405 and type 4 uses MSG0404.
constexpr Look kLooks[] = {
    {"MessageBox_Error.xml", "MSG0401", false},       {"MessageBox_Confirm.xml", "MSG0402", true},
    {"MessageBox_Information.xml", "MSG0403", false}, {"MessageBox_Warning.xml", "MSG0405", false},
    {"MessageBox_Question.xml", "MSG0404", true},
};

// Returns a reference into kLooks, not a copy, because Show compares its address with row 0.
const Look& LookOf(int type) {
  return (type >= 0 && type < static_cast<int>(std::size(kLooks))) ? kLooks[type] : kLooks[0];
}

}  // namespace

const char* CMessageBox::LayoutOf(int type) { return LookOf(type).layout; }
const char* CMessageBox::TitleKeyOf(int type) { return LookOf(type).titleKey; }
bool CMessageBox::AsksQuestion(int type) { return LookOf(type).asks; }

UINT CMessageBox::Show(HWND owner, int type, const char* title, const std::string& message, int width, int height) {
  CMessageBox box;
  box.m_messages = AppLanguage().GetSection("Messages");
  const Look& look = LookOf(type);
  // A type outside the table, such as 9, got row 0 and is stored as MB_TYPE_ERROR, so Escape later
  // follows the look on screen.
  box.m_type = (&look == &kLooks[0]) ? MB_TYPE_ERROR : type;
  box.m_skinFile = std::string("xml/") + look.layout;
  // Only null takes the default; an empty title stays an empty caption.
  std::string caption = title ? std::string(title) : box.m_messages[look.titleKey];
  // A failed creation returns 0, which is distinct from both IDOK and IDCANCEL.
  if (!box.Create(owner, std::string(), kPopUpStyle & ~WS_VISIBLE, kPopUpExStyle, 0, 0, width, height)) return 0;
  if (CControlUI* c = box.m_PaintManager.FindControl("title")) c->SetText(caption);
  if (auto* text = dynamic_cast<CLabelUI*>(box.m_PaintManager.FindControl("message"))) {
    text->SetText(message);
    box.GrowToFit(*text);
  }
  // Centred after GrowToFit, since a later change of height would leave the box off centre.
  box.CenterWindow();
  return box.ShowModal();
}

// The sizes callers give fit their texts in English; a longer text (another
// language's, a long path) makes the box taller rather than lose its last lines.
void CMessageBox::GrowToFit(CLabelUI& text) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Lays out the controls now, because the text's rectangle read below comes from that layout.
  m_PaintManager.GetRoot()->SetPos(m_PaintManager.GetClientRect(), false);
  const RECT rc = text.GetPos();
  const RECT pad = text.GetTextPadding();
  const int width = rc.right - rc.left - pad.left - pad.right;
  if (width <= 0) return;
  const kit::Size need =
      kit::MeasureText(text.GetText(), m_PaintManager.GetFont(text.GetFont()), kit::DT_WORDBREAK, width);
  const int have = rc.bottom - rc.top - pad.top - pad.bottom;
  if (need.cy <= have) return;
  const RECT work = ::GetWorkArea(m_hWnd);
  // Adds just the missing height: a 200 pixel client whose text needs 90 but has 50 becomes 240,
  // capped at the work area's height.
  const int height = std::min<int>(client.bottom + need.cy - have, work.bottom - work.top);
  ResizeClient(client.right, height);
}

LRESULT CMessageBox::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
  handled = true;
  return PopUpHitTest(m_PaintManager, m_hWnd, lParam);
}

void CMessageBox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    OnWindowInit();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    const std::string& name = msg.pSender->GetName();
    if (name == "closebtn" || name == "cancelbtn") Close(IDCANCEL);
    else if (name == "okbtn") Close(IDOK);
  }
}

LRESULT CMessageBox::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return 0;
  Close(AsksQuestion(m_type) ? IDCANCEL : IDOK);
  return 1;
}

void CMessageBox::OnWindowInit() {
  ApplyLanguage("MessageBox");
  // Enter presses the focused button: OK, as in any message box.
  if (CControlUI* ok = m_PaintManager.FindControl("okbtn")) m_PaintManager.SetFocus(ok);
}

void CMessageBox::ApplyLanguage(const std::string& section) {
  ApplyTextsToControls(m_PaintManager, AppLanguage().GetSection(section));
}

}  // namespace halvo
