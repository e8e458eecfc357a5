#pragma once
// The base of the program's modal windows other than the main window, and the
// pieces it shares with the message box: the caption hit test and texts from a
// language section.
#include <string>

#include "kit/window_impl_base.h"
#include "texts/language_manager.h"

namespace halvo {

class CMainWnd;

// Pop-up, visible, clip siblings and children, caption, system menu.
inline constexpr DWORD kPopUpStyle = 0x96C80000u;
// A dialog frame. The kit's tool-window bit would make it a menu-like window
// that never takes the keyboard, so it is left out.
inline constexpr DWORD kPopUpExStyle = 0x00000001u;

// Each entry of the section whose key names a control sets that control's text;
// keys the layout lacks are passed over.
void ApplyTextsToControls(CPaintManagerUI& pm, const TextTable& section);
// HTCAPTION inside the layout's caption band except over pressable controls and
// text, HTCLIENT elsewhere; no resize border.
LRESULT PopUpHitTest(CPaintManagerUI& pm, HWND hwnd, LPARAM lParam);

class CPopUpWnd : public WindowImplBase {
 public:
  CPopUpWnd() = default;
  ~CPopUpWnd() override = default;

  const char* GetWindowClassName() const override { return "UIPopUpWnd"; }
  // A plain pop-up deletes itself; windows deleted by their opener override this.
  void OnFinalMessage(HWND hwnd) override;
  std::string GetSkinFolder() override { return "Skins/"; }
  std::string GetSkinFile() override { return m_skinFile; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  // Escape closes with 2; Enter keeps the kit's handling (the focused button).
  LRESULT ResponseDefaultKeyEvent(WPARAM key) override;

  // The layout is built and bound.
  virtual void Init() {}
  // Once, at the first layout.
  virtual void OnWindowInit(TNotifyUI& msg) {}
  virtual void ApplyLanguage(const std::string& section);

  void SetMainWnd(CMainWnd* mainWnd) { m_mainWnd = mainWnd; }
  void SetSkinXml(const std::string& fileName) { m_skinFile = "xml/" + fileName; }
  HWND CreateCentered(HWND owner, int width, int height);
  virtual void Destroy() { delete this; }
  HWND GetParentHwnd() const { return m_ownerWnd; }

 protected:
  void InitWindow() override { Init(); }

  HWND m_ownerWnd = 0;
  CMainWnd* m_mainWnd = nullptr;
  std::string m_skinFile;
};

}  // namespace halvo
