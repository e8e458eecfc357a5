#pragma once
// The popup menu of the main window's assist button, and the same class as the
// window of its language sub-menu.
#include <functional>
#include <string>

#include "kit/menu_element_ui.h"
#include "kit/menu_ui.h"
#include "kit/observer_impl.h"
#include "kit/window_impl_base.h"

namespace halvo {

// Links of the menu's items and how a link is opened (the desktop's opener).
struct MenuLinkSettings {
  std::function<std::string(UINT message)> link;  // by the item's message
  std::string opener = "xdg-open";
};
MenuLinkSettings& MenuLinks();

inline constexpr UINT kMsgMenuHelp = WM_USER + 100;
inline constexpr UINT kMsgMenuFaq = WM_USER + 101;
inline constexpr UINT kMsgMenuAbout = WM_USER + 104;
inline constexpr UINT kMsgMenuSupport = WM_USER + 105;

class CMenuWindow : public WindowImplBase, public ReceiverImpl {
 public:
  explicit CMenuWindow(HWND owner);
  // ownerItem null: the root menu at anchor (screen coordinates).
  void Init(CMenuElementUI* ownerItem, POINT anchor);
  void SetSkinXml(const std::string& name) { m_skinXml = "xml/" + name; }

  const char* GetWindowClassName() const override { return "MenuWindow"; }
  std::string GetSkinFolder() override { return "Skins/"; }
  std::string GetSkinFile() override { return m_skinXml; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  CControlUI* CreateControl(const std::string& className) override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  void OnFinalMessage(HWND hwnd) override;
  void Notify(TNotifyUI& msg) override;
  bool Receive(ContextMenuParam param) override;

  // Opens the sub-menu of an item (set as the kit's sub-menu opener).
  static void OpenSubMenu(CMenuElementUI* item);

 private:
  void PlaceMenu();
  void OnWindowInit();
  void OnItemClick(TNotifyUI& msg);
  bool IsFamilyWindow(HWND hwnd) const;

  HWND m_ownerWindow;
  POINT m_anchor{0, 0};
  CMenuElementUI* m_ownerElement = nullptr;
  CMenuUI* m_subMenuList = nullptr;
  std::string m_skinXml;
};

}  // namespace halvo
