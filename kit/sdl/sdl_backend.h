#pragma once
// Real windows through SDL2: one borderless SDL window per kit window, the
// canvas shown as a texture, our own caption and border handling (drag, resize,
// double-click to maximise) from the window's hit test, input turned into
// messages. Round-cornered windows get an X shape, so the desktop shows
// through their corners. Lives on the UI thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/event_source.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kit {

class ThreadQueue;

class SdlBackend : public Backend, public EventSource {
 public:
  SdlBackend();
  ~SdlBackend() override;
  // Opens the display and makes this the backend and the calling thread's
  // input source. False when no display can be opened.
  bool Start();

  void CreateNative(HWND hwnd, const NativeWindowSpec& spec) override;
  void DestroyNative(HWND hwnd) override;
  void ShowNative(HWND hwnd, bool show, bool activate) override;
  void MoveNative(HWND hwnd, const RECT& rect) override;
  void SetTitle(HWND hwnd, const std::string& title) override;
  void EnableNative(HWND hwnd, bool enable) override;
  void SetMouseCapture(HWND hwnd, bool capture) override;
  bool ShapeCorners(HWND hwnd, int rx, int ry) override;
  void SetIcon(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override;
  void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override;
  RECT WorkArea(const RECT& near) const override;
  void SetClipboardText(const std::string& text) override;
  std::string GetClipboardText() override;
  EventSource* Events() override { return this; }

  void Poll(int timeout_ms) override;
  void Wake() override;

  // Child windows for an outside player (sdl_child_surface.cpp).
  std::uintptr_t CreateChildSurface(HWND hwnd, const RECT& rect) override;
  void MoveChildSurface(HWND hwnd, std::uintptr_t surface, const RECT& rect) override;
  void DestroyChildSurface(HWND hwnd, std::uintptr_t surface) override;
  // The display library's window of hwnd; null when it has none.
  SDL_Window* SdlWindowOf(HWND hwnd) const;

 private:
  struct Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texW = 0;
    int texH = 0;
    bool enabled = true;
    bool shown = false;
    bool everShown = false;
    // X takes no new size for a window that was never mapped: one moved before
    // it is first shown is made anew there, at its place and size.
    bool movedHidden = false;
    RECT rect;
    HWND owner = 0;
    std::uint32_t flags = 0;
    std::string title;
    std::vector<std::uint8_t> icon;  // straight-alpha ARGB32, iconW x iconW
    int iconW = 0;
    // What was painted before the window was shown, shown with it.
    std::vector<std::uint8_t> frame;
    int frameW = 0, frameH = 0, frameStride = 0;
    // A shaped window: its corners (boxes of cornerX by cornerY) are cut where
    // the frame is transparent; the shape is made anew when the size changes.
    bool shaped = false;
    int cornerX = 0, cornerY = 0;
    int shapeW = 0, shapeH = 0;
  };
  // (Re)makes the native window at n.rect with n's flags, shaped or not.
  bool MakeWindow(Native& n);
  void OpaqueCorners(Native& n, const std::uint8_t* pixels, int width, int height, int stride);
  void ApplyShape(Native& n, const std::uint8_t* pixels, int width, int height, int stride);
  void ApplyIcon(Native& n);
  // A window that goes away with the keyboard focus hands it to its owner.
  void HandFocusBack(const Native& n);
  // The kit's idea of where the window is, after a move made outside it.
  void MovedOutside(HWND hwnd, int x, int y);
  void Upload(Native& n, const std::uint8_t* pixels, int width, int height, int stride);
  enum class Drag { None, Move, Resize };
  void Translate(const SDL_Event& e);
  HWND FromWindowId(unsigned id) const;
  void Redraw(Native& n);

  bool started_ = false;
  // The queue of the thread that started us; a backend destroyed at exit may
  // outlive that thread's own queue, so it is never asked for again then.
  std::weak_ptr<ThreadQueue> queue_;
  unsigned wake_event_ = 0;
  std::map<HWND, Native> windows_;
  Drag drag_ = Drag::None;
  HWND drag_hwnd_ = 0;
  long long drag_hit_ = 0;
  int drag_mouse_x_ = 0, drag_mouse_y_ = 0;  // the pointer on the screen at the press
  RECT drag_rect_;
  HWND focus_ = 0;
  bool command_key_ = false;  // the last key went down with Ctrl: no text comes of it
};

}  // namespace kit
