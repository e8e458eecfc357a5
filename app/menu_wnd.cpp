// The assist button's popup menu: web pages, the language, exit.
#include "app/menu_wnd.h"

#include <algorithm>

#include "app/app_language.h"
#include "app/main_wnd.h"
#include "app/pop_up_wnd.h"
#include "kit/label_ui.h"
#include "kit/list_body_ui.h"
#include "kit/win_api.h"
#include "system/system_helpers.h"
#include "texts/web_links.h"

namespace halvo {

// Runs the assist menu as a chain of popup windows that delete themselves when their window ends.
// The root menu is built from XML; a sub-menu borrows the child items of the item that opened it
// and returns them in OnFinalMessage. The windows know each other through g_contextMenuObserver,
// which also carries the requests to close. Clicks are turned into posted messages, and the web
// page for a menu message comes from the shared settings returned here.
MenuLinkSettings& MenuLinks() {
  static MenuLinkSettings settings{[](UINT message) -> std::string {
    CWebLinks& links = GetWebLinks();
    switch (message) {
      case kMsgMenuHelp: return links.HelpLink();
      case kMsgMenuFaq: return links.FaqLink();
      case kMsgMenuAbout: return links.AboutLink();
      case kMsgMenuSupport: return links.SupportLink();
      default: return std::string();
    }
  }};
  return settings;
}

void CMainWnd::OpenAssistMenu(CControlUI*, POINT screenPoint) {
  // Not deleted here: the window owns itself and ends with "delete this" in OnFinalMessage.
  auto* menu = new CMenuWindow(m_hWnd);
  menu->Init(nullptr, screenPoint);
}

CMenuWindow::CMenuWindow(HWND owner) : m_ownerWindow(owner) {
  SetSkinXml("menu_assist.xml");
  CMenuElementUI::SetSubMenuOpener(&CMenuWindow::OpenSubMenu);
}

void CMenuWindow::OpenSubMenu(CMenuElementUI* item) {
  if (!item || !item->GetManager()) return;
  // The owner handed over is the window of the menu holding the item. OnItemClick relies on this
  // to get from a sub-menu to the main window.
  auto* sub = new CMenuWindow(item->GetManager()->GetPaintWindow());
  sub->Init(item, POINT{0, 0});
}

void CMenuWindow::Init(CMenuElementUI* ownerItem, POINT anchor) {
  // Set before Create because OnCreate and PlaceMenu choose between root and sub-menu by it.
  m_ownerElement = ownerItem;
  m_anchor = anchor;
  // Registered before the window exists, so IsFamilyWindow knows it as soon as it takes the focus
  // from another menu.
  g_contextMenuObserver.AddReceiver(this);
  const HWND parent = ownerItem && ownerItem->GetManager() ? ownerItem->GetManager()->GetPaintWindow() : m_ownerWindow;
  // Created with no size; PlaceMenu gives it its place and size during OnCreate.
  Create(parent, std::string(), WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
  if (ownerItem) ownerItem->SetSubMenuWindow(m_hWnd);
  ShowWindow(true, true);
  // The main window keeps its active title while its menu is open.
  if (HWND top = ::GetAncestorRoot(m_hWnd)) ::SendMessage(top, WM_NCACTIVATE, 1, 0);
}

CControlUI* CMenuWindow::CreateControl(const std::string& className) {
  std::string name = className;
  // The cast to unsigned char keeps negative char values away from tolower, where they would be
  // undefined.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "menu") return new CMenuUI;
  if (name == "menuelement") return new CMenuElementUI;
  return nullptr;
}

LRESULT CMenuWindow::OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (!m_ownerElement) {
    LRESULT r = WindowImplBase::OnCreate(msg, wParam, lParam, handled);
    if (r != 0) return r;
  } else {
    m_PaintManager.Init(m_hWnd);
    CPaintManagerUI* ownerManager = m_ownerElement->GetManager();
    m_PaintManager.UseParentResource(ownerManager);
    // Rounded like the menu it opens from; the corners of its picture see through.
    const SIZE corner = ownerManager->GetRoundCorner();
    m_PaintManager.SetRoundCorner(corner.cx, corner.cy);
    m_subMenuList = new CMenuUI;
    m_subMenuList->SetName("menu_assist");
    const std::string defaults = ownerManager->GetDefaultAttributeList("Menu");
    if (!defaults.empty()) m_subMenuList->ApplyAttributeList(defaults);
    // These are the owner item's own controls and not copies, so OnFinalMessage has to take them
    // out again before the list goes.
    for (CMenuElementUI* child : m_ownerElement->SubItems()) {
      child->SetVisible(true);
      child->SetInternVisible(true);
      m_subMenuList->Add(child);
    }
    m_PaintManager.AttachDialog(m_subMenuList);
    m_PaintManager.AddNotifier(this);
  }
  PlaceMenu();
  if (m_subMenuList) m_subMenuList->NeedUpdate();
  handled = true;
  return 0;
}

void CMenuWindow::PlaceMenu() {
  const RECT work = ::GetWorkArea(m_hWnd);
  const SIZE available{work.right - work.left, work.bottom - work.top};
  CMenuUI* list = m_ownerElement ? m_subMenuList : dynamic_cast<CMenuUI*>(m_PaintManager.FindControl("menu_assist"));
  if (!list) return;
  const RECT inset = list->GetInset();
  if (!m_ownerElement) {
    // The work area bounds only the size: a menu by the screen's edge stays put.
    const SIZE size = list->EstimateSize(available);
    RECT rc{m_anchor.x, m_anchor.y, m_anchor.x + size.cx, m_anchor.y + size.cy};
    // Growing the window by the inset on each side puts the list's content, and not its frame, at
    // the anchor point.
    rc.left -= inset.left;
    rc.top -= inset.top;
    rc.right += inset.right;
    rc.bottom += inset.bottom;
    ::SetForegroundWindow(m_hWnd);
    ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, false);
    return;
  }
  int height = 0, width = 0;
  for (CMenuElementUI* child : m_ownerElement->SubItems()) {
    const SIZE s = child->NaturalSize(available);
    height += s.cy;
    width = std::max<int>(width, s.cx);
  }
  const HWND ownerMenu = m_ownerElement->GetManager()->GetPaintWindow();
  RECT ownerRect;
  ::GetWindowRect(ownerMenu, &ownerRect);
  // The item's position is in client coordinates and is turned into screen ones, so the sub-menu
  // starts level with its item.
  POINT top{0, m_ownerElement->GetPos().top};
  ::ClientToScreen(ownerMenu, &top);
  RECT rc{ownerRect.right + 2, top.y, ownerRect.right + 2 + width, top.y + height};
  // Too low: the menu ends at the item's top instead. With the work area ending at 1000, an item
  // at 950 and a height of 100, it moves from 950-1050 to 850-950.
  if (rc.bottom > work.bottom) {
    rc.bottom = rc.top;
    rc.top = rc.bottom - height;
  }
  // Too far right: the menu goes to the owner's other side. With an owner from 1800 to 1900, a
  // width of 150 and a work area ending at 1920, 1902-2052 becomes 1650-1800.
  if (rc.right > work.right) {
    rc.right = ownerRect.left;
    rc.left = rc.right - width;
  }
  // Above the screen: from the owner item's top on the screen downwards.
  if (rc.top < work.top) {
    rc.top = top.y;
    rc.bottom = rc.top + height;
  }
  // No room on the left either: back to the right side, this time without the gap of 2.
  if (rc.left < work.left) {
    rc.left = ownerRect.right;
    rc.right = rc.left + width;
  }
  // The inset is added after the fitting, so the tests above measure the items without the frame.
  rc.left -= inset.left;
  rc.top -= inset.top;
  rc.right += inset.right;
  rc.bottom += inset.bottom;
  ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, false);
}

LRESULT CMenuWindow::OnNcHitTest(UINT, WPARAM, LPARAM, bool& handled) {
  // Reporting the whole window as client area leaves no caption or border for dragging or
  // resizing.
  handled = true;
  return HTCLIENT;
}

// Searches the registered menus, so a sub-menu and its root recognise each other in both
// directions.
bool CMenuWindow::IsFamilyWindow(HWND hwnd) const {
  for (ReceiverImpl* r : g_contextMenuObserver.Receivers())
    if (auto* w = dynamic_cast<CMenuWindow*>(r); w && w->GetHWND() == hwnd) return true;
  return false;
}

bool CMenuWindow::Receive(ContextMenuParam param) {
  // 1 closes every menu that receives it. 2 closes only menus that have the given window among
  // their parents, which leaves that window itself open.
  if (param.wParam == 1) {
    Close();
  } else if (param.wParam == 2) {
    for (HWND up = ::GetParent(m_hWnd); up; up = ::GetParent(up))
      if (up == param.hWnd) {
        Close();
        break;
      }
  }
  return true;
}

LRESULT CMenuWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KILLFOCUS:
      // wParam is the window that gets the focus. Moving within the chain keeps the menus open;
      // leaving it closes them all through the broadcast.
      if (IsFamilyWindow(reinterpret_cast<HWND>(wParam))) break;
      g_contextMenuObserver.RBroadcast(ContextMenuParam{1, m_hWnd});
      return 0;
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 0;
    case WM_CLOSE:
      // Only the focus moves back at this point; the items themselves are returned in
      // OnFinalMessage.
      if (m_ownerElement) {
        // The owner item's children go back to its own list.
        if (m_ownerElement->GetManager()) m_ownerElement->SetFocus();
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) Close(1);
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CMenuWindow::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (msg == kMsgMenuHelp || msg == kMsgMenuFaq || msg == kMsgMenuAbout || msg == kMsgMenuSupport) {
    const std::string link = MenuLinks().link ? MenuLinks().link(msg) : std::string();
    // An empty link starts nothing, but the message still counts as handled.
    if (!link.empty()) {
      ChildProcess child;
      StartChildProcess(MenuLinks().opener, {link}, ChildOptions{}, child);
    }
    handled = true;
    return 0;
  }
  return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

void CMenuWindow::OnFinalMessage(HWND) {
  // Leaves the observer first, so later broadcasts cannot reach an object that is about to be
  // deleted.
  g_contextMenuObserver.RemoveReceiver(this);
  // A sub-menu still open on one of this menu's items ends first, while the
  // item it returns its children to still exists.
  std::vector<HWND> subMenus;
  // The handles are collected before any window is destroyed, because each sub-menu removes itself
  // from the observer as it ends and would change the list during the loop.
  for (ReceiverImpl* r : g_contextMenuObserver.Receivers())
    if (auto* w = dynamic_cast<CMenuWindow*>(r); w && w->m_ownerElement && w->m_ownerElement->GetManager() == &m_PaintManager)
      subMenus.push_back(w->GetHWND());
  for (HWND sub : subMenus)
    if (::IsWindow(sub)) ::DestroyWindow(sub);
  if (m_ownerElement) {
    if (m_subMenuList) {
      // The children belong to the owner item again, hidden there; the list
      // that showed them must not delete them.
      m_subMenuList->GetList()->SetAutoDestroy(false);
      for (CMenuElementUI* child : m_ownerElement->SubItems()) {
        m_subMenuList->Remove(child);
        // Points the child back at the owner item's list and manager, since this window's own list
        // and manager end with it.
        child->SetOwner(dynamic_cast<IListOwnerUI*>(m_ownerElement->GetParent()));
        child->SetManager(m_ownerElement->GetManager(), m_ownerElement, false);
        child->SetVisible(false);
      }
    }
    // The item must not keep the handle of a window that is gone.
    m_ownerElement->SetSubMenuWindow(0);
    m_ownerElement->SetPushed(false);
    m_ownerElement->Invalidate();
  }
  // Has to be the last statement, and it requires that menus are created with new.
  delete this;
}

void CMenuWindow::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // A sub-menu shows items that the root has already filled and translated, so only the root is
    // set up here.
    if (!m_ownerElement) OnWindowInit();
    return;
  }
  if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
    OnItemClick(msg);
    return;
  }
  WindowImplBase::Notify(msg);
}

void CMenuWindow::OnWindowInit() {
  ApplyTextsToControls(m_PaintManager, AppLanguage().GetSection("MenuWnd"));
  auto* language = dynamic_cast<CMenuElementUI*>(m_PaintManager.FindControl("item_language"));
  if (!language) return;
  const std::string current = AppLanguage().GetCurrentLanguage();
  for (const auto& entry : AppLanguage().GetLanguages()) {
    auto* item = new CMenuElementUI;
    // The language's own name becomes the control name, which OnItemClick passes to SetLanguage.
    item->SetName(entry.name);
    item->SetText(entry.display);
    item->SetFixedHeight(28);
    if (entry.name == current) {
      auto* mark = new CLabelUI;
      mark->SetBkImage("file='point.png' source='0,0,16,16' dest='0,4,16,20'");
      item->Add(mark);
    }
    // Hidden while it lies in the root menu; OnCreate of the sub-menu makes it visible.
    item->SetVisible(false);
    language->Add(item);
  }
}

void CMenuWindow::OnItemClick(TNotifyUI& msg) {
  auto* list = m_ownerElement ? m_subMenuList : dynamic_cast<CMenuUI*>(m_PaintManager.FindControl("menu_assist"));
  if (!list || list->GetName() != "menu_assist" || !msg.pSender) return;
  const std::string name = msg.pSender->GetName();
  // The commands are posted and not run here, so the click is fully dealt with before the menu or
  // the application reacts.
  if (name == "item_help") ::PostMessage(m_hWnd, kMsgMenuHelp, 0, 0);
  else if (name == "item_faq") ::PostMessage(m_hWnd, kMsgMenuFaq, 0, 0);
  else if (name == "item_about") ::PostMessage(m_hWnd, kMsgMenuAbout, 0, 0);
  else if (name == "item_support") ::PostMessage(m_hWnd, kMsgMenuSupport, 0, 0);
  else if (name == "item_exit") ::PostMessage(m_ownerWindow, WM_CLOSE, 1, 0);
  else if (m_ownerElement && m_ownerElement->GetName() == "item_language") {
    // Reached only for an item without a command of its own, in the sub-menu opened from
    // item_language.
    AppLanguage().SetLanguage(name);
    // The root menu's window is owned by the main window.
    const HWND rootMenu = m_ownerWindow;
    // For a popup window GetParent returns its owner, so this leads from the root menu to the main
    // window.
    const HWND main = ::GetParent(rootMenu);
    if (main) ::PostMessage(main, kMsgLanguageChanged, 0, 0);
  }
}

}  // namespace halvo
