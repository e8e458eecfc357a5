#pragma once
// A window whose inside is a layout from the skin: builds it on WM_CREATE,
// hands messages to the paint manager, answers caption and border hit tests,
// and gives the title-bar buttons and Escape their usual meaning.
#include <string>

#include "kit/dialog_builder.h"
#include "kit/paint_manager_ui.h"
#include "kit/ui_event.h"
#include "kit/window_wnd.h"

// Where the layouts come from.
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,
  UILIB_ZIP = 2,
  UILIB_RESOURCE = 3,
  UILIB_ZIPRESOURCE = 4,
};

class WindowImplBase : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  virtual std::string GetSkinFolder() { return std::string(); }
  virtual std::string GetSkinFile() = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_ZIPRESOURCE; }
  virtual int GetResourceID() const { return 0; }
  // After the layout is built and bound, before the first paint.
  virtual void InitWindow() {}
  void OnFinalMessage(HWND hwnd) override {}
  void Notify(TNotifyUI& msg) override;
  // closebtn closes, minbtn/maxbtn/restorebtn minimise, maximise, restore.
  virtual void OnClick(TNotifyUI& msg);
  CControlUI* CreateControl(const std::string& className) override { return nullptr; }
  // Sees key messages first; Escape closes the window with code 1 unless handled.
  virtual LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);

  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

  CPaintManagerUI& PaintManager() { return m_PaintManager; }
  // What the last layout build complained of.
  const std::vector<std::string>& LayoutProblems() const { return m_layoutProblems; }

 protected:
  CPaintManagerUI m_PaintManager;
  std::vector<std::string> m_layoutProblems;
};
