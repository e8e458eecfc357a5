#include "kit/sdl/sdl_backend.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "kit/edit_ui.h"
#include "kit/messages.h"
#include "kit/sdl/x11_errors.h"
#include "kit/sdl/x11_window.h"
#include "kit/thread_queue.h"
#include "kit/win_api.h"
#include "kit/window_wnd.h"

namespace kit {

namespace {

// Returns 0 for keys without a code here, and Translate drops those. SDL names letters by their
// small form and virtual keys by the capital: 'a' (97) becomes 65.
WPARAM VirtualKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_F4: return VK_F4;
    default:
      if (k >= 'a' && k <= 'z') return static_cast<WPARAM>(k - 'a' + 'A');
      if (k >= '0' && k <= '9') return static_cast<WPARAM>(k);
      return 0;
  }
}

// A premultiplied ARGB32 pixel with straight alpha.
std::uint32_t Straight(std::uint32_t p) {
  std::uint32_t a = p >> 24;
  if (a == 0 || a == 255) return a == 0 ? 0 : p;
  // Divides the alpha back out with rounding: channel 64 at alpha 128 gives (64 * 255 + 64) / 128
  // = 128. The cap holds a channel that exceeds its alpha.
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

}  // namespace

SdlBackend::SdlBackend() = default;

SdlBackend::~SdlBackend() {
  // Textures belong to a renderer and renderers to a window, so they are released in that order,
  // and before SDL itself is shut down.
  for (auto& [h, n] : windows_) {
    if (n.texture) SDL_DestroyTexture(n.texture);
    if (n.renderer) SDL_DestroyRenderer(n.renderer);
    if (n.window) SDL_DestroyWindow(n.window);
  }
  windows_.clear();
  if (started_) {
    // The queue is held weakly and may be gone before this object. If it still lives, it must not
    // keep a pointer to a destroyed source.
    if (std::shared_ptr<ThreadQueue> queue = queue_.lock()) queue->SetEventSource(nullptr);
    if (&CurrentBackend() == this) SetCurrentBackend(nullptr);
    SDL_Quit();
  }
}

// Calling it again is harmless. On false no backend has been installed, so the caller can choose
// another.
bool SdlBackend::Start() {
  if (started_) return true;
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Windows are drawn into straight from their canvases: the display's own
  // framebuffer, not one through GL, which makes the window anew and loses
  // the X shape of a round-cornered one.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SIGTERM and SIGINT keep ending the process: SDL would turn them into a quit
  // event that no window acts on, leaving a program nobody can stop.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Before SDL's start, so that SDL's own handler calls ours and puts ours back
  // when it closes its connections (where a late error would surface).
  PassLostX11Wakeups();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  // An event type of our own, pushed by Wake to end a wait in Poll.
  wake_event_ = SDL_RegisterEvents(1);
  started_ = true;
  SetCurrentBackend(this);
  queue_ = ThreadQueue::Current();
  if (std::shared_ptr<ThreadQueue> queue = queue_.lock()) queue->SetEventSource(this);
  return true;
}

void SdlBackend::CreateNative(HWND hwnd, const NativeWindowSpec& spec) {
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
  if (spec.popup) flags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_POPUP_MENU;
  Native n;
  n.rect = spec.rect;
  n.owner = spec.owner;
  n.flags = flags;
  n.title = spec.title;
  if (!MakeWindow(n)) return;
  windows_[hwnd] = n;
}

bool SdlBackend::MakeWindow(Native& n) {
  int w = std::max(1, n.rect.Width()), h = std::max(1, n.rect.Height());
  SDL_Window* made = SDL_CreateWindow(n.title.c_str(), n.rect.left, n.rect.top, w, h, n.flags);
  if (!made) return false;
  if (n.texture) SDL_DestroyTexture(n.texture);
  if (n.renderer) SDL_DestroyRenderer(n.renderer);
  if (n.window) SDL_DestroyWindow(n.window);
  n.window = made;
  n.texture = nullptr;
  n.texW = n.texH = 0;
  n.shapeW = n.shapeH = 0;
  n.renderer = SDL_CreateRenderer(n.window, -1, SDL_RENDERER_SOFTWARE);
  ApplyIcon(n);
  return true;
}

bool SdlBackend::ShapeCorners(HWND hwnd, int rx, int ry) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || rx <= 0 || ry <= 0) return false;
  Native& n = it->second;
  // An X shape on an ordinary window: it stays where it is put (SDL's own
  // shaped windows are parked off-screen on every move and resize).
  if (!X11CanShape(n.window)) return false;
  n.shaped = true;
  n.cornerX = rx;
  n.cornerY = ry;
  n.shapeW = n.shapeH = 0;
  return true;
}

void SdlBackend::ApplyShape(Native& n, const std::uint8_t* pixels, int width, int height, int stride) {
  if (!n.shaped || (n.shapeW == width && n.shapeH == height)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(n.window, &w, &h);
  if (w != width || h != height) return;  // the frame of another size: shaped by the next one
  // Whole but where the frame's corners are transparent: the rows between the
  // corners in one piece, each corner row in the runs of its opaque pixels.
  int cx = std::min(n.cornerX + 1, width), cy = std::min(n.cornerY + 1, height);
  std::vector<ShapeSpan> spans;
  if (height > 2 * cy) spans.push_back(ShapeSpan{0, cy, width, height - 2 * cy});
  for (int y = 0; y < height; ++y) {
    if (y >= cy && y < height - cy) y = height - cy;
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    auto opaque = [&](int x) { return (x >= cx && x < width - cx) || (row[x] >> 24) >= 128; };
    for (int x = 0; x < width;) {
      if (!opaque(x)) {
        ++x;
        continue;
      }
      int start = x;
      while (x < width && opaque(x)) x = (x >= cx && x < width - cx) ? width - cx : x + 1;
      spans.push_back(ShapeSpan{start, y, x - start, 1});
    }
  }
  if (X11SetShape(n.window, spans)) {
    n.shapeW = width;
    n.shapeH = height;
  }
}

void SdlBackend::DestroyNative(HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  HandFocusBack(it->second);
  if (it->second.texture) SDL_DestroyTexture(it->second.texture);
  if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
  if (it->second.window) SDL_DestroyWindow(it->second.window);
  windows_.erase(it);
  if (drag_hwnd_ == hwnd) drag_ = Drag::None;
  if (focus_ == hwnd) focus_ = 0;
}

void SdlBackend::ShowNative(HWND hwnd, bool show, bool activate) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  Native& n = it->second;
  if (!show) {
    HandFocusBack(n);
    SDL_HideWindow(n.window);
    n.shown = false;
    return;
  }
  if (n.movedHidden && !n.everShown) MakeWindow(n);
  n.movedHidden = false;
  SDL_ShowWindow(n.window);
  n.shown = n.everShown = true;
  if (activate) {
    SDL_RaiseWindow(n.window);
    // The keyboard goes with the window shown on top: a window manager does
    // not manage our pop-ups, and without one SDL's own hand-over leaves the
    // keyboard with no window once a pop-up closes.
    X11TakeFocus(n.window);
  }
  if (!n.frame.empty()) {
    std::vector<std::uint8_t> frame;
    frame.swap(n.frame);
    Upload(n, frame.data(), n.frameW, n.frameH, n.frameStride);
  }
  Redraw(n);
}

void SdlBackend::HandFocusBack(const Native& n) {
  if (!X11HasFocus(n.window)) return;
  auto owner = windows_.find(n.owner);
  if (owner != windows_.end() && owner->second.shown) X11TakeFocus(owner->second.window);
}

void SdlBackend::MovedOutside(HWND hwnd, int x, int y) {
  auto moved = [x, y](RECT& r) { r = RECT{x, y, x + r.Width(), y + r.Height()}; };
  if (auto it = windows_.find(hwnd); it != windows_.end()) moved(it->second.rect);
  if (CWindowWnd* w = ::WindowFromHandle(hwnd)) moved(w->WindowState().rect);
}

void SdlBackend::MoveNative(HWND hwnd, const RECT& rect) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  Native& n = it->second;
  // Kept even while hidden: MakeWindow and ApplyShape place the window from it.
  n.rect = rect;
  if (!n.shown) n.movedHidden = true;
  SDL_SetWindowPosition(n.window, rect.left, rect.top);
  SDL_SetWindowSize(n.window, std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void SdlBackend::SetIcon(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !pixels || width <= 0 || height <= 0) return;
  // Only square icons up to 256 pixels wide are taken; others leave the present icon as it was.
  if (width > 256 || height != width) return;
  Native& n = it->second;
  n.iconW = width;
  n.icon.resize(static_cast<std::size_t>(width) * height * 4);
  // SDL takes straight alpha.
  auto* to = reinterpret_cast<std::uint32_t*>(n.icon.data());
  for (int y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x, ++to) *to = Straight(from[x]);
  }
  ApplyIcon(n);
}

void SdlBackend::ApplyIcon(Native& n) {
  if (n.icon.empty()) return;
  // The surface borrows the pixels of n.icon, so they must stay in place until it is freed;
  // freeing it leaves them alone.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(n.icon.data(), n.iconW, n.iconW, 32, n.iconW * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(n.window, s);
  SDL_FreeSurface(s);
}

void SdlBackend::SetTitle(HWND hwnd, const std::string& title) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  it->second.title = title;
  SDL_SetWindowTitle(it->second.window, title.c_str());
}

// SDL is not told: Translate reads the flag and drops mouse, key and text input for a disabled
// window.
void SdlBackend::EnableNative(HWND hwnd, bool enable) {
  if (auto it = windows_.find(hwnd); it != windows_.end()) it->second.enabled = enable;
}

void SdlBackend::SetMouseCapture(HWND, bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

void SdlBackend::Redraw(Native& n) {
  // There is no texture until the first frame has been uploaded.
  if (!n.renderer || !n.texture) return;
  SDL_RenderClear(n.renderer);
  SDL_RenderCopy(n.renderer, n.texture, nullptr, nullptr);
  SDL_RenderPresent(n.renderer);
}

void SdlBackend::Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  Native& n = it->second;
  if (!n.shown) {
    // Copied, since the pixels are the caller's and may change before the window is shown. A later
    // frame replaces an earlier one.
    n.frame.assign(pixels, pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    n.frameW = width;
    n.frameH = height;
    n.frameStride = stride;
    return;
  }
  Upload(n, pixels, width, height, stride);
  Redraw(n);
}

void SdlBackend::Upload(Native& n, const std::uint8_t* pixels, int width, int height, int stride) {
  ApplyShape(n, pixels, width, height, stride);
  if (!n.renderer) return;
  // A texture has a fixed size, so a resized frame needs a new one; frames of equal size reuse it.
  if (!n.texture || n.texW != width || n.texH != height) {
    if (n.texture) SDL_DestroyTexture(n.texture);
    n.texture = SDL_CreateTexture(n.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    n.texW = width;
    n.texH = height;
    if (!n.texture) return;
  }
  SDL_UpdateTexture(n.texture, nullptr, pixels, stride);
  // After the full upload, because it writes over the corners of that texture.
  if (n.shaped) OpaqueCorners(n, pixels, width, height, stride);
}

void SdlBackend::OpaqueCorners(Native& n, const std::uint8_t* pixels, int width, int height, int stride) {
  // The shape keeps a corner's edge pixels whole or not at all: those kept are
  // shown in their own colour, not darkened by their coverage.
  int cx = std::min(n.cornerX + 1, width), cy = std::min(n.cornerY + 1, height);
  std::vector<std::uint32_t> box(static_cast<std::size_t>(cx) * cy);
  for (int corner = 0; corner < 4; ++corner) {
    // Corners 0 to 3 are top left, top right, bottom left and bottom right: odd numbers lie right,
    // 2 and 3 at the bottom.
    SDL_Rect r{corner % 2 ? width - cx : 0, corner / 2 ? height - cy : 0, cx, cy};
    for (int y = 0; y < cy; ++y) {
      const auto* from = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(r.y + y) * stride);
      for (int x = 0; x < cx; ++x) {
        std::uint32_t p = from[r.x + x];
        // Half-covered grey 0x80404040 becomes 0x80808080 with straight alpha, then opaque
        // 0xFF808080. Fully transparent pixels turn to 0.
        box[static_cast<std::size_t>(y) * cx + x] = p >> 24 ? Straight(p) | 0xFF000000u : 0;
      }
    }
    SDL_UpdateTexture(n.texture, &r, box.data(), cx * 4);
  }
}

// Picks the display that holds the centre of the rectangle, or the first when none does. The
// usable bounds leave out panels and docks; the full bounds are used if those cannot be had, and
// 1024x768 if neither can.
RECT SdlBackend::WorkArea(const RECT& near) const {
  int count = SDL_GetNumVideoDisplays();
  SDL_Point centre{(near.left + near.right) / 2, (near.top + near.bottom) / 2};
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0 && SDL_PointInRect(&centre, &b)) chosen = i;
  }
  SDL_Rect r{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(chosen, &r) != 0) SDL_GetDisplayBounds(chosen, &r);
  return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

void SdlBackend::SetClipboardText(const std::string& text) {
  if (started_) SDL_SetClipboardText(text.c_str());
}

std::string SdlBackend::GetClipboardText() {
  if (!started_) return {};
  char* text = SDL_GetClipboardText();  // "" when it holds no text
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

// SDL lets other threads push events, so this can end a wait from outside the window thread. Poll
// discards the event itself.
void SdlBackend::Wake() {
  if (!started_) return;
  SDL_Event e{};
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

HWND SdlBackend::FromWindowId(unsigned id) const {
  // An event can outlive its window: SDL then gives null, which matches no record, and the result
  // is 0. Comparing pointers also keeps the HWND valid when MakeWindow has replaced the window and
  // its id.
  SDL_Window* w = SDL_GetWindowFromID(id);
  for (const auto& [h, n] : windows_)
    if (n.window == w) return h;
  return 0;
}

void SdlBackend::Poll(int timeout_ms) {
  SDL_Event e;
  // A negative timeout waits without limit, 0 only looks.
  bool got = timeout_ms < 0 ? SDL_WaitEvent(&e) != 0 : SDL_WaitEventTimeout(&e, timeout_ms) != 0;
  if (!got) return;
  // Everything already queued is handled in the same call, not just the event that ended the wait.
  do {
    if (e.type != wake_event_) Translate(e);
  } while (SDL_PollEvent(&e));
}

void SdlBackend::Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      HWND h = FromWindowId(e.window.windowID);
      if (!h) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // A window under a modal one takes no close.
          if (windows_[h].enabled) ::PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          // Moved by someone else (a window manager, another program; SDL does not
          // report our own moves back): later drags and restores start from there.
          if (drag_ == Drag::None) MovedOutside(h, e.window.data1, e.window.data2);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (auto it = windows_.find(h); it != windows_.end()) Redraw(it->second);
          break;
        case SDL_WINDOWEVENT_LEAVE:
          if (drag_ == Drag::None) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focus_ = h;
          ::SetFocus(h);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Focus that leaves for a window not ours: the window hears of it with no successor.
          if (!SDL_GetKeyboardFocus() && ::IsWindow(h)) ::SendMessage(h, WM_KILLFOCUS, 0, 0);
          break;
        default:
          break;
      }
      return;
    }
    case SDL_MOUSEMOTION: {
      if (drag_ != Drag::None) {
        // The pointer on the screen now: a window that lags behind queued
        // events catches up with it.
        int gx = 0, gy = 0;
        auto dragged = windows_.find(drag_hwnd_);
        if (dragged == windows_.end() || !X11PointerOnScreen(dragged->second.window, gx, gy))
          SDL_GetGlobalMouseState(&gx, &gy);
        int dx = gx - drag_mouse_x_, dy = gy - drag_mouse_y_;
        RECT r = drag_rect_;
        if (drag_ == Drag::Move) {
          ::MoveWindow(drag_hwnd_, r.left + dx, r.top + dy, r.Width(), r.Height(), false);
        } else {
          SIZE minimum{64, 32};
          ::SendMessage(drag_hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&minimum));
          LRESULT hit = drag_hit_;
          if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) r.left = std::min(r.left + dx, r.right - minimum.cx);
          if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) r.right = std::max(r.right + dx, r.left + minimum.cx);
          if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) r.top = std::min(r.top + dy, r.bottom - minimum.cy);
          if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) r.bottom = std::max(r.bottom + dy, r.top + minimum.cy);
          ::MoveWindow(drag_hwnd_, r.left, r.top, r.Width(), r.Height(), true);
        }
        return;
      }
      HWND h = FromWindowId(e.motion.windowID);
      if (!h || !windows_[h].enabled) return;
      ::PostMessage(h, WM_MOUSEMOVE, (e.motion.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0,
                    MakeLParam(e.motion.x, e.motion.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN: {
      HWND h = FromWindowId(e.button.windowID);
      if (!h) return;
      if (!windows_[h].enabled) return;
      POINT screen{e.button.x, e.button.y};
      ::ClientToScreen(h, &screen);
      LPARAM at = MakeLParam(e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_LEFT) {
        LRESULT hit = ::SendMessage(h, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y));
        if (hit == HTCAPTION && e.button.clicks >= 2) {
          ::PostMessage(h, WM_SYSCOMMAND, ::IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, 0);
          return;
        }
        if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
          drag_ = hit == HTCAPTION ? Drag::Move : Drag::Resize;
          if (drag_ == Drag::Move && ::IsZoomed(h)) {
            drag_ = Drag::None;
            return;
          }
          drag_hwnd_ = h;
          drag_hit_ = hit;
          drag_mouse_x_ = screen.x;
          drag_mouse_y_ = screen.y;
          ::GetWindowRect(h, &drag_rect_);
          // A moved window stays under the pointer; only a resize can lose it.
          // (Grabbing for a move would also break a double click in between.)
          if (drag_ == Drag::Resize) SDL_CaptureMouse(SDL_TRUE);
          return;
        }
        ::PostMessage(h, e.button.clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        ::PostMessage(h, e.button.clicks >= 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, MK_RBUTTON, at);
      }
      return;
    }
    case SDL_MOUSEBUTTONUP: {
      if (drag_ != Drag::None && e.button.button == SDL_BUTTON_LEFT) {
        drag_ = Drag::None;
        SDL_CaptureMouse(SDL_FALSE);
        return;
      }
      HWND h = FromWindowId(e.button.windowID);
      if (!h || !windows_[h].enabled) return;
      LPARAM at = MakeLParam(e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_LEFT) {
        ::PostMessage(h, WM_LBUTTONUP, 0, at);
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        ::PostMessage(h, WM_RBUTTONUP, 0, at);
        POINT screen{e.button.x, e.button.y};
        ::ClientToScreen(h, &screen);
        ::PostMessage(h, WM_CONTEXTMENU, static_cast<WPARAM>(h), MakeLParam(screen.x, screen.y));
      }
      return;
    }
    case SDL_MOUSEWHEEL: {
      HWND h = FromWindowId(e.wheel.windowID);
      if (!h || !windows_[h].enabled || e.wheel.y == 0) return;
      int gx, gy;
      SDL_GetGlobalMouseState(&gx, &gy);
      int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      WPARAM w = static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(y * 120))) << 16;
      if (SDL_GetModState() & KMOD_SHIFT) w |= MK_SHIFT;
      ::PostMessage(h, WM_MOUSEWHEEL, w, MakeLParam(gx, gy));
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Uint16 mod = e.key.keysym.mod;
      // Ctrl with a key is a command (Ctrl+A, Ctrl+V); Ctrl with Alt may be AltGr typing.
      if (e.type == SDL_KEYDOWN) command_key_ = (mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_MODE));
      HWND h = FromWindowId(e.key.windowID);
      if (!h || !windows_[h].enabled) return;
      WPARAM vk = VirtualKey(e.key.keysym.sym);
      if (!vk) return;
      if (e.type == SDL_KEYDOWN && vk == VK_F4 && (mod & KMOD_ALT)) {
        ::PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      WPARAM held = 0;
      if (mod & KMOD_SHIFT) held |= MK_SHIFT;
      if (mod & KMOD_CTRL) held |= MK_CONTROL;
      ::PostMessage(h, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, static_cast<LPARAM>(held));
      return;
    }
    case SDL_TEXTINPUT: {
      HWND h = FromWindowId(e.text.windowID);
      if (!h || !windows_[h].enabled || command_key_) return;
      PostTypedText(h, e.text.text);
      return;
    }
    case SDL_QUIT:
      // Each window hears its own close; the program decides when to quit.
      return;
    default:
      return;
  }
}

SDL_Window* SdlBackend::SdlWindowOf(HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.window;
}

}  // namespace kit
