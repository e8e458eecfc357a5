#pragma once
// A top-level window: a handle, a place on screen, a handler. Subclasses
// override HandleMessage and fall back to this one for the defaults.
#include <memory>
#include <string>

#include "kit/messages.h"
#include "kit/win_api.h"
#include "kit/win_types.h"

namespace kit {
class ThreadQueue;
}

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  HWND Create(HWND hwndParent, const std::string& name, DWORD style, DWORD exStyle, int x = 0, int y = 0,
              int cx = 0, int cy = 0);
  HWND Create(HWND hwndParent, const std::string& name, DWORD style, DWORD exStyle, const RECT& rc);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Runs a loop until this window is gone; returns the code of the close request
  // that destroyed it, even when an inner modal loop dispatched it. The owner is
  // disabled meanwhile and enabled again only if it was enabled before.
  UINT ShowModal();
  // Posts WM_CLOSE with the code; safe from any thread.
  void Close(UINT ret = IDOK);
  // Over the owner (or the display's work area), kept inside the work area.
  void CenterWindow();
  // The program's icon group (kAppIconResource): the skin's drawn icon. Other
  // numbers name no icon here and change nothing.
  void SetIcon(UINT resourceId);
  static constexpr UINT kAppIconResource = 102;
  void ResizeClient(int cx = -1, int cy = -1);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  virtual const char* GetWindowClassName() const = 0;
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // After the window is destroyed; may delete this.
  virtual void OnFinalMessage(HWND hwnd) {}

  // State kept for the window-system calls.
  struct State {
    RECT rect;          // screen
    RECT restore;       // before maximise
    HWND owner = 0;
    bool visible = false;
    bool enabled = true;
    bool zoomed = false;
    bool iconic = false;
    bool popup = false;
    bool destroying = false;
    std::string title;
  };
  State& WindowState() { return m_state; }

 protected:
  HWND m_hWnd = 0;  // 0 again once the window is destroyed

 private:
  friend bool ::DestroyWindow(HWND hwnd);
  State m_state;
};
