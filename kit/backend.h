#pragma once
// What a display offers the windows: native windows to show canvases in, and
// outside input turned into messages. The core never sees the display library.
#include <cstdint>
#include <string>

#include "kit/win_types.h"

namespace kit {

class EventSource;

struct NativeWindowSpec {
  std::string title;
  RECT rect;       // screen coordinates
  HWND owner = 0;
  bool popup = false;  // menus and the like: no task-bar entry, no activation
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void CreateNative(HWND hwnd, const NativeWindowSpec& spec) = 0;
  virtual void DestroyNative(HWND hwnd) = 0;
  virtual void ShowNative(HWND hwnd, bool show, bool activate) = 0;
  virtual void MoveNative(HWND hwnd, const RECT& rect) = 0;
  virtual void SetTitle(HWND hwnd, const std::string& title) {}
  virtual void EnableNative(HWND hwnd, bool enable) {}
  virtual void SetMouseCapture(HWND hwnd, bool capture) {}
  // Asks that what Present leaves transparent in the window's corners (boxes of
  // rx by ry) show what lies beneath. False where the display can't; the caller
  // then paints those corners itself. Asked before the window is first shown.
  virtual bool ShapeCorners(HWND hwnd, int rx, int ry) { return true; }
  // The window's icon: premultiplied ARGB32 rows.
  virtual void SetIcon(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {}
  // Premultiplied ARGB32 rows of the window's whole client area.
  virtual void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) = 0;
  // The usable display area (without panels) nearest to `near`.
  virtual RECT WorkArea(const RECT& near) const = 0;
  // A native window inside hwnd at `rect` (client coordinates) that an outside
  // program (a video player) draws into; it moves with hwnd. Its id as the
  // display names windows, or 0 where the display can't give one. Destroyed
  // before hwnd is.
  virtual std::uintptr_t CreateChildSurface(HWND hwnd, const RECT& rect) { return 0; }
  virtual void MoveChildSurface(HWND hwnd, std::uintptr_t surface, const RECT& rect) {}
  virtual void DestroyChildSurface(HWND hwnd, std::uintptr_t surface) {}
  // The desktop's clipboard, UTF-8 text; empty when it holds no text.
  virtual void SetClipboardText(const std::string& text) {}
  virtual std::string GetClipboardText() { return {}; }
  // The input source the UI thread's loop polls; null when input is injected.
  virtual EventSource* Events() { return nullptr; }
};

// The backend windows are created on; a headless one until another is set.
Backend& CurrentBackend();
void SetCurrentBackend(Backend* backend);  // not owned; nullptr restores headless

}  // namespace kit
