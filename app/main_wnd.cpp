#include "app/main_wnd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/app_language.h"
#include "app/progress_wnd.h"
#include "controls/file_tree_ui.h"
#include "controls/program_controls.h"
#include "kit/button_ui.h"
#include "kit/check_box_ui.h"
#include "kit/color.h"
#include "kit/label_ui.h"
#include "kit/option_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/tab_layout_ui.h"
#include "kit/text_ui.h"
#include "kit/tree_node_ui.h"
#include "kit/vertical_layout_ui.h"
#include "kit/win_api.h"

namespace halvo {

namespace {

// Null when the skin has no such control or it is of another class, so users of the stored
// pointers must check them.
template <typename T>
T* FindAs(CPaintManagerUI& pm, const char* name) {
  return dynamic_cast<T*>(pm.FindControl(name));
}

void Show(CControlUI* c, bool visible) {
  if (c) c->SetVisible(visible);
}

// A colour that cannot be parsed leaves the label as it was.
void SetLabelColor(CLabelUI* label, const char* color) {
  kit::Color c = 0;
  if (label && kit::ParseColor(color, c)) label->SetTextColor(c);
}

bool IsNamed(const CControlUI* c, const char* name) { return c && c->GetName() == name; }

}  // namespace

CMainWnd::CMainWnd() = default;

// The preview is emptied before its picture file is removed, so the control no longer shows a file
// that is about to go. The error_code form keeps a failed removal from throwing out of the
// destructor.
CMainWnd::~CMainWnd() {
  FreeScanTargets();
  if (m_previewEdit) m_previewEdit->SetText("");
  if (!m_previewPicturePath.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_previewPicturePath, ec);
  }
}

// An unknown key gives an empty text, so a gap in a language file shows as a blank label and not
// as an error.
std::string CMainWnd::Msg(const std::string& key) const {
  auto it = m_messages.find(key);
  return it == m_messages.end() ? std::string() : it->second;
}

// Ends the message loop and frees the object, so the window must be created with new and nothing
// may touch it after this call.
void CMainWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  ::PostQuitMessage(0);
  delete this;
}

CControlUI* CMainWnd::CreateControl(const std::string& className) { return CreateProgramControl(className); }

// Runs before the texts and lists are filled: OnWindowInit uses the pointers gathered here.
void CMainWnd::Init() {
  CPaintManagerUI& pm = m_PaintManager;
  m_btnAssist = FindAs<CButtonUI>(pm, "BtnAssist");
  m_btnScan = FindAs<CButtonUI>(pm, "BtnScan");
  m_btnAdvanceScan = FindAs<CButtonUI>(pm, "BtnAdvanceScan");
  m_btnLoadImage = FindAs<CButtonUI>(pm, "BtnLoadImage");
  m_btnRecover = FindAs<CButtonUI>(pm, "BtnRecover");
  m_btnPrev = FindAs<CButtonUI>(pm, "BtnPrev");
  m_btnCreateImage = FindAs<CButtonUI>(pm, "BtnCreateImage");
  m_txt1 = FindAs<CTextUI>(pm, "Txt1");
  m_txt2 = FindAs<CTextUI>(pm, "Txt2");
  m_chkSelAll = FindAs<CCheckBoxUI>(pm, "ChkSelAll");
  m_typeTree = FindAs<CFileTreeUI>(pm, "TypeTree");
  m_diskList = FindAs<CDiskListUI>(pm, "DiskList");
  m_fileList = FindAs<CListUI>(pm, "FileList");
  m_partitionListBar = FindAs<CVerticalLayoutUI>(pm, "PartitionListBar");
  m_selectedFileInfo = FindAs<CLabelUI>(pm, "SelectedFileInfo");
  m_toolBar2Logo = pm.FindControl("ToolBar2Logo");
  m_previewEdit = FindAs<CRichEditUI>(pm, "PreviewEdit");
  m_tabPage = FindAs<CTabLayoutUI>(pm, "TabPage");
  m_tabScan = FindAs<COptionUI>(pm, "TabScan");
  m_tabFileType = FindAs<COptionUI>(pm, "TabFileType");
  m_tabRecover = FindAs<COptionUI>(pm, "TabRecover");
  m_toolBar1 = pm.FindControl("ToolBar1");
  m_toolBar2 = pm.FindControl("ToolBar2");
  m_toolBar3 = pm.FindControl("ToolBar3");
  m_toolBtn = pm.FindControl("ToolBtn");
  m_nodePhoto = FindAs<CTreeNodeUI>(pm, "NodePhoto");
  m_nodeAudio = FindAs<CTreeNodeUI>(pm, "NodeAudio");
  m_nodeVideo = FindAs<CTreeNodeUI>(pm, "NodeVideo");
  m_lblProductName = FindAs<CLabelUI>(pm, "LblProductName");

  // Hooks run before Notify; each answers only its own notification type.
  auto hook = [&](const char* name, const char* type, bool (CMainWnd::*handler)(TNotifyUI&)) {
    if (CControlUI* c = pm.FindControl(name))
      c->OnNotify.push_back([this, type, handler](TNotifyUI& msg) {
        // The inner lambda outlives Init, so it copies what it needs. The type is kept as a
        // pointer and must be a string that lasts as long as the control, as a literal does. Other
        // types return false without calling the handler.
        return msg.sType == type ? (this->*handler)(msg) : false;
      });
  };
  hook("BtnAssist", DUI_MSGTYPE_CLICK, &CMainWnd::OnAssistClick);
  hook("ChkSelAll", DUI_MSGTYPE_SELECTCHANGED, &CMainWnd::OnSelectAllChanged);
  hook("PartitionListBar", DUI_MSGTYPE_TIMER, &CMainWnd::OnDiskListTimer);
  hook("BtnPhoto", DUI_MSGTYPE_CLICK, &CMainWnd::OnPhotoTypesClick);
  hook("BtnAudio", DUI_MSGTYPE_CLICK, &CMainWnd::OnAudioTypesClick);
  hook("BtnVideo", DUI_MSGTYPE_CLICK, &CMainWnd::OnVideoTypesClick);
  // The shadow around the window is the window manager's on this system.
}

// Messages must be loaded before the product name is set and the pages ask Msg for their texts.
// The home page comes last, over a disk list and type page that are already filled.
void CMainWnd::OnWindowInit(TNotifyUI&) {
  RegisterDeviceNotifications();
  m_messages = AppLanguage().GetSection("Messages");
  ApplyLanguage();
  if (m_lblProductName) m_lblProductName->SetText(Msg("MSG1209"));
  RefreshDiskList(0);
  InitFileTypePage();
  ShowHomePage();
}

LRESULT CMainWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    switch (msg) {
      case kMsgScanFinished:
        OnScanFinished();
        return 1;
      case kMsgSearchFinished:
        OnSearchFinished(wParam, lParam);
        return 1;
      case kMsgLanguageChanged:
        OnLanguageChanged();
        return 1;
      case kMsgPlayerFailed:
        OnPlayerFailed();
        return 1;
      case kMsgPlayerEnded:
        OnPlayerEnded(wParam);
        return 1;
      case WM_DESTROY:
        // The video's window goes before the window it lies in.
        StopPlayback();
        break;
      case kMsgShowInstance:
        ShowFromOtherInstance();
        return 1;
      case WM_DEVICECHANGE:
        return OnDeviceChange(wParam, lParam);
      default:
        break;
    }
    const LRESULT result = WindowImplBase::HandleMessage(msg, wParam, lParam);
    // The pane is laid out anew when the window's size changes.
    if (msg == WM_PAINT || msg == WM_SIZE) FollowPreviewPane();
    return result;
  } catch (const std::exception&) {
    throw std::runtime_error("CMainWnd::HandleMessage");
  }
}

// Notifications matched here, including the two that just return, are kept from the base class;
// the rest go on to it, clicks among them.
void CMainWnd::Notify(TNotifyUI& msg) {
  const std::string& type = msg.sType;
  if (type == DUI_MSGTYPE_WINDOWINIT) OnWindowInit(msg);
  else if (type == DUI_MSGTYPE_SELECTCHANGED) OnTabSelectChanged(msg);
  else if (type == "checkboxselectchanged") OnTypeTreeCheckChanged(msg);
  else if (type == DUI_MSGTYPE_ITEMSELECT) OnItemSelect(msg);
  else if (type == "itemexpand") return;
  else if (type == DUI_MSGTYPE_ITEMACTIVATE) OnItemActivate(msg);
  else if (type == "list_check_click") OnListCheckClick(msg);
  else if (type == "list_item_dbclick") return;
  else if (type == "updatepage") OnUpdatePage(msg);
  else if (type == DUI_MSGTYPE_HEADERCLICK) OnHeaderClick(msg);
  else if (type == "onhot") OnHot(msg);
  else WindowImplBase::Notify(msg);
}

// Buttons are told apart by their skin names, so renaming one in the skin cuts it off from its
// action.
void CMainWnd::OnClick(TNotifyUI& msg) {
  const CControlUI* s = msg.pSender;
  if (IsNamed(s, "BtnRecoverMode")) OnRecoverMode();
  else if (IsNamed(s, "BtnCreateImageMode")) OnCreateImageMode();
  else if (IsNamed(s, "BtnScan")) OnScan();
  else if (IsNamed(s, "BtnRecover")) OnRecover();
  else if (IsNamed(s, "BtnPrev")) OnPrev();
  else if (IsNamed(s, "BtnLoadImage")) OnLoadImage();
  else if (IsNamed(s, "BtnAdvanceScan")) OnAdvanceScan();
  else if (IsNamed(s, "BtnCreateImage")) OnCreateImage();
  else WindowImplBase::OnClick(msg);
}

LRESULT CMainWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM, bool& handled) {
  // Enter and Escape do nothing here: Escape must not close the main window.
  if (msg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN)) handled = true;
  return 0;
}

LRESULT CMainWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
  handled = true;
  // The point arrives in screen coordinates, while the rectangles below are in client coordinates.
  POINT pt{GetXParam(lParam), GetYParam(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  const RECT client = m_PaintManager.GetClientRect();
  // A maximised window has no sizing edges, so its border pixels go straight to the caption test.
  if (!::IsZoomed(m_hWnd)) {
    const RECT box = m_PaintManager.GetSizeBox();
    // With a client width of 800 and a box of 4, x from 0 to 3 is the left edge and 796 to 799 the
    // right.
    const bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
    // Top and bottom are tested before the sides, because a corner lies in both strips and must
    // give the diagonal answer.
    if (pt.y < client.top + box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (pt.y >= client.bottom - box.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  const RECT cap = m_PaintManager.GetCaptionRect();
  // The caption's left and right are distances from the window edges, but top and bottom are plain
  // y positions. With width 800 and cap.right 10, x must stay below 790.
  if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
    CControlUI* at = m_PaintManager.FindControl(pt);
    static const char* const kPressable[] = {"ButtonUI", "OptionUI", "TextUI", "EditUI", "CheckBoxUI"};
    bool pressable = false;
    if (at)
      for (const char* cls : kPressable) pressable = pressable || std::strcmp(at->GetClass(), cls) == 0;
    // Controls that take clicks keep them; other parts of the caption strip drag the window. The
    // class names are compared exactly, so a new pressable class must be added to the list.
    if (at && !pressable) return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT CMainWnd::OnSysCommand(UINT, WPARAM wParam, LPARAM, bool& handled) {
  // The system uses the low four bits of the command itself, so they are masked off: 0xF063 still
  // counts as SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    handled = true;
    ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
  }
  // The default processing runs; the title-bar buttons follow the new state on WM_SIZE.
  handled = false;
  return 0;
}

LRESULT CMainWnd::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  handled = !m_openWork.empty();
  if (!handled) return 0;
  // Work runs, its worker on the targets and engines this window frees at its
  // end: the work is told to stop and its windows go now (the innermost
  // first, with any question they ask); each opener waits for its worker
  // and the close is made again once the outermost has returned.
  m_closeAfterWork = true;
  const std::vector<CProgressWnd*> open = m_openWork;
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    (*it)->RequestStop();
    ::DestroyWindow((*it)->GetHWND());
  }
  return 0;
}

// ---- wizard ----

int CMainWnd::CurrentPage() const { return m_tabPage ? m_tabPage->GetCurSel() : kHomePage; }

void CMainWnd::ShowHomePage() {
  StopPlayback();  // the video would lie over the page
  Show(m_toolBar2, false);
  Show(m_toolBar3, false);
  Show(m_toolBtn, false);
  Show(m_PaintManager.FindControl("SubBar1"), true);
  Show(m_PaintManager.FindControl("SubBar2"), false);
  Show(m_txt1, false);
  Show(m_txt2, false);
  if (m_tabPage) m_tabPage->SelectItem(kHomePage);
}

// What the three working pages set of the header, banner and footer.
struct PageLook {
  const char* txt1Color;
  const char* banner;
  const char* logo;
  bool selectionInfo;
};

// Does the part common to the working pages. The caller then sets its texts and buttons and
// switches the tab layout last, so the page appears with its surroundings in place.
static void ShowWorkingPage(CMainWnd& w, const PageLook& look) {
  // The casts give the braced list one element type, which the loop needs.
  for (CControlUI* c : {w.m_toolBar2, w.m_toolBar3, w.m_toolBtn, static_cast<CControlUI*>(w.m_txt1),
                        static_cast<CControlUI*>(w.m_txt2), w.PaintManager().FindControl("SubBar2")})
    Show(c, true);
  Show(w.PaintManager().FindControl("SubBar1"), false);
  SetLabelColor(w.m_txt1, look.txt1Color);
  Show(w.m_selectedFileInfo, look.selectionInfo);
  if (w.m_toolBar2) w.m_toolBar2->SetBkImage(std::string("file='") + look.banner + "' corner='0,0,0,70'");
  if (w.m_toolBar2Logo) w.m_toolBar2Logo->SetBkImage(std::string("file='") + look.logo + "' dest='15,5,65,55'");
}

void CMainWnd::ShowScanPage() {
  StopPlayback();  // the video would lie over the page
  ShowWorkingPage(*this, {"#FF0089BE", "banner_bg.png", "scan_files.png", false});
  const bool recover = m_mode == 0;
  for (CControlUI* c : {static_cast<CControlUI*>(m_btnLoadImage), static_cast<CControlUI*>(m_btnAdvanceScan),
                        static_cast<CControlUI*>(m_btnScan), static_cast<CControlUI*>(m_tabFileType),
                        static_cast<CControlUI*>(m_tabRecover),
                        // the arrows between the steps go with the steps they lead to
                        m_PaintManager.FindControl("StepArrow1"), m_PaintManager.FindControl("StepArrow2")})
    Show(c, recover);
  Show(m_btnCreateImage, !recover);
  if (m_tabScan)
    m_tabScan->SetForeImage(recover ? "file='Controls.png' source='1,159,33,191' dest='49,5,81,37'"
                                    : "file='btn_create_image.png' dest='49,5,77,37'");
  Show(m_btnRecover, false);
  SetScanPageTexts();
  if (m_tabPage) m_tabPage->SelectItem(kScanPage);
}

void CMainWnd::ShowFileTypePage() {
  StopPlayback();  // the video would lie over the page
  ShowWorkingPage(*this, {"#FFE47100", "banner_bg2.png", "advance_scan.png", false});
  SetFileTypePageTexts();
  Show(m_btnScan, true);
  Show(m_btnAdvanceScan, false);
  Show(m_btnLoadImage, false);
  Show(m_btnRecover, false);
  if (m_tabPage) m_tabPage->SelectItem(kFileTypePage);
}

void CMainWnd::ShowRecoverPage() {
  ShowWorkingPage(*this, {"#FF316D1E", "banner_bg1.png", "recover_file.png", true});
  SetRecoverPageTexts();
  Show(m_btnScan, false);
  Show(m_btnAdvanceScan, false);
  Show(m_btnLoadImage, false);
  // The one page with the recover button; the other two working pages hide it.
  Show(m_btnRecover, true);
  if (m_tabPage) m_tabPage->SelectItem(kRecoverPage);
}

void CMainWnd::SetScanTabText() {
  if (m_tabScan) m_tabScan->SetText(Msg(m_mode == 0 ? "MSG0503" : "MSG0211"));
}

void CMainWnd::SetScanPageTexts() {
  const bool recover = m_mode == 0;
  SetScanTabText();
  if (m_txt1) m_txt1->SetText(Msg(recover ? "MSG0501" : "MSG0212"));
  if (m_txt2) m_txt2->SetText(Msg(recover ? "MSG0502" : "MSG0213"));
}

void CMainWnd::SetFileTypePageTexts() {
  if (m_txt1) m_txt1->SetText(Msg("MSG0601"));
  if (m_txt2) m_txt2->SetText(Msg("MSG0602"));
}

// The format's first "%s" takes the value; every other character stands as it is,
// so a language file cannot make the text read past its arguments.
static std::string FillOneString(const std::string& format, const std::string& value) {
  std::string out;
  bool filled = false;
  // The value is appended and not scanned again, so a "%s" inside it stays as text.
  for (size_t i = 0; i < format.size(); ++i) {
    if (!filled && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += value;
      filled = true;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      // A doubled sign becomes one, as in printf: "50%% of %s" with the value 8 gives "50% of 8".
      // A "%" at the very end has no partner and is copied.
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void CMainWnd::SetRecoverPageTexts() {
  // A stopped scan shows what it found, but it is not complete.
  if (m_txt1) m_txt1->SetText(Msg(m_scanStopped ? "MSG0806" : "MSG0801"));
  if (m_txt2) {
    const std::string count = "{f 7}{c #316D1E}" + std::to_string(m_foundFiles.size()) + "{/c}{/f}";
    m_txt2->SetShowHtml(true);
    m_txt2->SetText(FillOneString(Msg("MSG0802"), count));
  }
  UpdateSelectionInfo();
}

void CMainWnd::OnTabSelectChanged(TNotifyUI& msg) {
  CControlUI* s = msg.pSender;
  auto* option = dynamic_cast<COptionUI*>(s);
  // A tab that loses its selection can notify too; on is false then and no page is shown for it.
  const bool on = option && option->IsSelected();
  if (s == m_tabScan) {
    if (on) ShowScanPage();
  } else if (s == m_tabFileType) {
    if (on) ShowFileTypePage();
  } else if (s == m_tabRecover) {
    if (on) ShowRecoverPage();
  } else {
    // Options other than the three step tabs are taken to belong to the file type page.
    OnFileTypeOptionChanged(msg);
  }
}

void CMainWnd::OnItemSelect(TNotifyUI& msg) {
  CControlUI* s = msg.pSender;
  // The test for a null sender matters: a list missing from the skin is null as well, and the two
  // would compare equal.
  if (s && s == static_cast<CControlUI*>(m_diskList)) ShowDiskInfo();
  else if (s && s == static_cast<CControlUI*>(m_fileList)) PreviewSelectedFile(msg);
  else if (s && s == static_cast<CControlUI*>(m_typeTree)) FillFileList(msg);
}

void CMainWnd::OnHot(TNotifyUI& msg) {
  CControlUI* info = m_PaintManager.FindControl("TxtMainInfo");
  if (!info) return;
  if (IsNamed(msg.pSender, "BtnRecoverMode")) info->SetText(Msg("MSG0101"));
  else if (IsNamed(msg.pSender, "BtnCreateImageMode")) info->SetText(Msg("MSG0102"));
}

void CMainWnd::OnPrev() {
  switch (CurrentPage()) {
    case kScanPage:
      ShowHomePage();
      break;
    case kFileTypePage:
      // Selecting the tab leaves the page change to OnTabSelectChanged, which keeps the
      // highlighted step and the shown page together.
      if (m_tabScan) m_tabScan->Selected(true);
      break;
    case kRecoverPage:
      // Goes back to the file type page if m_scanFromTypePage is set and its tab exists, otherwise
      // to the scan page.
      if (m_scanFromTypePage && m_tabFileType) m_tabFileType->Selected(true);
      else if (m_tabScan) m_tabScan->Selected(true);
      break;
    default:
      break;
  }
}

// The mode is set first because ShowScanPage reads it to choose its buttons and texts.
void CMainWnd::OnRecoverMode() {
  m_mode = 0;
  ApplyModeToDiskList();
  ShowScanPage();
}

void CMainWnd::OnCreateImageMode() {
  m_mode = 1;
  ApplyModeToDiskList();
  ShowScanPage();
}

void CMainWnd::OnAdvanceScan() {
  if (m_tabFileType) m_tabFileType->Selected(true);
}

bool CMainWnd::OnAssistClick(TNotifyUI& msg) {
  CControlUI* button = msg.pSender;
  if (!button) return false;
  const RECT& r = button->GetPos();
  // Top plus height is the button's lower edge, so the menu opens under its left corner: top 10
  // and height 24 give y 34.
  POINT pt{r.left, r.top + r.Height()};
  ::ClientToScreen(m_hWnd, &pt);
  OpenAssistMenu(button, pt);
  return true;
}

void CMainWnd::ApplyLanguage() {
  // The keys of the section are control names. A key without a control is skipped, so one language
  // file may name more than the skin holds.
  for (const auto& [key, text] : AppLanguage().GetSection("MainWnd")) {
    CControlUI* c = m_PaintManager.FindControl(key);
    if (!c) continue;
    // A disabled control is enabled while its text changes and is then put back, so a language
    // switch does not alter what can be pressed.
    const bool disabled = !c->IsEnabled();
    if (disabled) c->SetEnabled(true);
    // A tree node takes its caption through SetItemText, so it needs a branch of its own.
    if (auto* node = dynamic_cast<CTreeNodeUI*>(c)) node->SetItemText(text);
    else c->SetText(text);
    if (disabled) c->SetEnabled(false);
    c->NeedParentUpdate();
  }
}

void CMainWnd::OnLanguageChanged() {
  m_messages = AppLanguage().GetSection("Messages");
  ApplyLanguage();
  if (m_lblProductName) m_lblProductName->SetText(Msg("MSG1209"));
  // The page bar and the type tree show on every page: they change at once too.
  SetScanTabText();
  RetitleTypeTree();
  switch (CurrentPage()) {
    case kScanPage: SetScanPageTexts(); break;
    case kFileTypePage: SetFileTypePageTexts(); break;
    case kRecoverPage: SetRecoverPageTexts(); break;
    default: break;
  }
  if (m_diskList && m_diskList->GetCount() > 0 && m_diskList->GetCurSel() >= 0)
    m_PaintManager.SendNotify(m_diskList, DUI_MSGTYPE_ITEMSELECT, m_diskList->GetCurSel(), m_diskList->GetCurSel());
}

void CMainWnd::ShowFromOtherInstance() {
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  ::SetForegroundWindow(m_hWnd);
}

}  // namespace halvo
