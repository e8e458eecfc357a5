#pragma once
// One per window: the control tree, who is hot, focused and captured, timers
// of controls, fonts, styles and images, notifications, relayout and paint.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/canvas.h"
#include "kit/font.h"
#include "kit/markup.h"
#include "kit/ui_event.h"
#include "kit/win_types.h"

class CControlUI;

namespace kit {
class ImageCache;
class Skin;
class TooltipWindow;
}

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hwnd);
  HWND GetPaintWindow() const { return m_hWnd; }
  // Takes the tree (owned from now on, the old one deleted).
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_pRoot; }
  // Binds a subtree to this manager: names, option groups, per-class defaults.
  bool InitControls(CControlUI* control, CControlUI* parent = nullptr);
  // A control leaves the tree: forget it as hot, focused, captured, timer owner.
  void ReapObjects(CControlUI* control);

  CControlUI* FindControl(const std::string& name) const;
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::string& name) const;
  std::vector<CControlUI*> FindSubControlsByClass(CControlUI* parent, const std::string& className) const;

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Synchronous: the sender's hooks first, then every notifier in order.
  void SendNotify(CControlUI* control, const std::string& type, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendNotify(TNotifyUI& msg);

  bool AddOptionGroup(const std::string& group, CControlUI* control);
  const std::vector<CControlUI*>* GetOptionGroup(const std::string& group) const;
  void RemoveOptionGroup(const std::string& group, CControlUI* control);

  // Fonts by the index layouts give them; an unknown index is the default font.
  void AddFont(int id, const kit::FontSpec& font, bool isDefault = false);
  const kit::FontSpec& GetFont(int id) const;
  const kit::FontSpec& GetDefaultFont() const;
  void SetDefaultFont(const kit::FontSpec& font);
  void AddStyle(const std::string& name, const std::string& attributes);
  std::string GetStyle(const std::string& name) const;
  void AddDefaultAttributeList(const std::string& controlName, const std::string& attributes);
  std::string GetDefaultAttributeList(const std::string& controlName) const;
  // Fonts, styles, defaults and images come from `parent` (a sub-menu's window).
  void UseParentResource(CPaintManagerUI* parent);
  CPaintManagerUI* GetParentResource() const { return m_pParentResource; }
  kit::ImageCache& Images();
  // Markup drawn in this window: font n of {f n} from here, pictures from here.
  kit::MarkupStyle MarkupStyleFor(int font, kit::Color color);

  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  RECT GetSizeBox() const { return m_rcSizeBox; }
  void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }
  bool IsBackgroundTransparent() const { return m_bTransparent; }
  void SetBackgroundTransparent(bool t) { m_bTransparent = t; }

  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* control);
  CControlUI* GetHot() const { return m_pEventHover; }
  void SetCapture(CControlUI* control);
  void ReleaseCapture();
  CControlUI* GetCapture() const { return m_pEventCapture; }

  // A control's timer; one already running under that id is left running.
  bool SetTimer(CControlUI* control, UINT id, UINT elapse);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimer(CControlUI* control);
  void RemoveAllTimers();

  // Repaint at the next loop turn (the whole window or a part of it).
  void Invalidate();
  void Invalidate(const RECT& rc);
  // Lay the whole tree out again before the next paint.
  void NeedUpdate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  // Lays out what needs it and paints what is dirty, then shows it.
  void Paint();
  kit::Canvas& GetCanvas() { return *m_canvas; }
  RECT GetClientRect() const;
  POINT GetMousePos() const { return m_ptLastMouse; }

  // The tooltip window while one is shown (0 otherwise).
  HWND GetTooltipWindow() const;
  std::string GetTooltipText() const;
  // How long the pointer rests on a control before its tooltip shows.
  static constexpr unsigned kTooltipDelayMs = 400;

  // The kit's handling of a window message; true when handled.
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Where layouts and pictures come from (not owned).
  static void SetSkin(kit::Skin* skin);
  static kit::Skin* GetSkin();
  // The main loop: runs until WM_QUIT.
  static int MessageLoop();

 private:
  struct TimerInfo {
    CControlUI* control;
    UINT localId;
    WPARAM winId;
  };
  void SendEvent(CControlUI* control, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0, int key = 0,
                 WPARAM keyState = 0);
  void UpdateHot(CControlUI* now, POINT pt);
  void HideTooltip();

  HWND m_hWnd = 0;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventCapture = nullptr;
  std::vector<INotifyUI*> m_notifiers;
  std::map<std::string, std::vector<CControlUI*>> m_optionGroups;
  std::map<int, kit::FontSpec> m_fonts;
  kit::FontSpec m_defaultFont;
  std::map<std::string, std::string> m_styles;
  std::map<std::string, std::string> m_defaults;
  CPaintManagerUI* m_pParentResource = nullptr;
  std::unique_ptr<kit::ImageCache> m_images;
  std::vector<TimerInfo> m_timers;
  WPARAM m_nextTimerId = 0x1000;
  SIZE m_szInitWindowSize;
  SIZE m_szMinWindow;
  SIZE m_szMaxWindow;
  SIZE m_szRoundCorner;
  // The display shows what lies beneath the cut corners; else they are painted.
  bool m_bCornersShaped = false;
  RECT m_rcCaption;
  RECT m_rcSizeBox;
  bool m_bTransparent = false;
  bool m_bUpdateNeeded = true;
  bool m_bPaintPosted = false;
  bool m_bFirstLayout = true;
  RECT m_rcDirty;
  POINT m_ptLastMouse;
  std::unique_ptr<kit::Canvas> m_canvas;
  std::unique_ptr<kit::TooltipWindow> m_tooltip;
  CControlUI* m_pTooltipFor = nullptr;
};
