#pragma once
// One item of a popup menu: icon, text, an arrow when it holds child items.
// A click on a plain item sends "itemclick" and closes the menus; an item with
// children opens them as a sub-menu (through the opener the program sets).
#include <functional>
#include <vector>

#include "kit/list_container_element_ui.h"

class CMenuElementUI : public CListContainerElementUI {
 public:
  using SubMenuOpener = std::function<void(CMenuElementUI*)>;

  CMenuElementUI();
  // Deletes the child items it still holds (not those lent to an open sub-menu's list).
  ~CMenuElementUI() override;
  const char* GetClass() const override { return "MenuElementUI"; }
  void* GetInterface(const std::string& name) override;

  // Child items (kept hidden here; a sub-menu shows them) and other controls.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  int GetSubItemCount() const { return static_cast<int>(m_subItems.size()); }
  CMenuElementUI* GetSubItemAt(int index) const;
  const std::vector<CMenuElementUI*>& SubItems() const { return m_subItems; }
  bool HasSubItems() const { return !m_subItems.empty(); }

  const std::string& GetIcon() const { return m_sIcon; }
  void SetIcon(const std::string& image) { m_sIcon = image; Invalidate(); }
  bool IsShowArrow() const { return m_bShowArrow; }
  // The open sub-menu's window (0 when none).
  HWND GetSubMenuWindow() const { return m_subMenuWindow; }
  void SetSubMenuWindow(HWND hwnd) { m_subMenuWindow = hwnd; }
  void SetPushed(bool pushed);

  // How the program opens a sub-menu for an item (UI thread only).
  static void SetSubMenuOpener(SubMenuOpener opener);

  // In the menu's layout every item spans the menu (a fixed width aside), so
  // highlights and separator lines cross it whole.
  SIZE EstimateSize(SIZE available) override;
  // What the item needs: its text, padding and arrow; the menu is as wide as
  // its widest item.
  SIZE NaturalSize(SIZE available);
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(kit::Canvas& canvas, const RECT& rcPaint) override;

 private:
  void OpenSubMenu();
  std::vector<CMenuElementUI*> m_subItems;
  std::string m_sIcon;
  std::string m_sArrowImage = "right_arrow.png";
  bool m_bShowArrow = false;
  bool m_bPushed = false;
  HWND m_subMenuWindow = 0;
  int m_iIconWidth = 16;
};
