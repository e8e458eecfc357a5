#include "kit/headless_backend.h"

#include <cstring>

#include "kit/canvas.h"
#include "kit/edit_ui.h"
#include "kit/messages.h"
#include "kit/win_api.h"

namespace kit {

// Creating again for a handle already in the map replaces its whole record, so the picture and the
// present count start over.
void HeadlessBackend::CreateNative(HWND hwnd, const NativeWindowSpec& spec) {
  Window w;
  w.spec = spec;
  w.rect = spec.rect;
  windows_[hwnd] = std::move(w);
}

void HeadlessBackend::DestroyNative(HWND hwnd) {
  windows_.erase(hwnd);
  // Child windows go with their window, as on a display.
  for (auto it = surfaces_.begin(); it != surfaces_.end();)
    it = it->second.owner == hwnd ? surfaces_.erase(it) : std::next(it);
}

std::uintptr_t HeadlessBackend::CreateChildSurface(HWND hwnd, const RECT& rect) {
  if (!gives_surfaces_ || !windows_.count(hwnd)) return 0;
  const std::uintptr_t id = next_surface_++;
  surfaces_[id] = Surface{hwnd, rect};
  return id;
}

void HeadlessBackend::MoveChildSurface(HWND hwnd, std::uintptr_t surface, const RECT& rect) {
  if (auto it = surfaces_.find(surface); it != surfaces_.end() && it->second.owner == hwnd) it->second.rect = rect;
}

void HeadlessBackend::DestroyChildSurface(HWND hwnd, std::uintptr_t surface) {
  if (auto it = surfaces_.find(surface); it != surfaces_.end() && it->second.owner == hwnd) surfaces_.erase(it);
}

void HeadlessBackend::ShowNative(HWND hwnd, bool show, bool) {
  if (auto it = windows_.find(hwnd); it != windows_.end()) it->second.visible = show;
}

void HeadlessBackend::MoveNative(HWND hwnd, const RECT& rect) {
  if (auto it = windows_.find(hwnd); it != windows_.end()) it->second.rect = rect;
}

void HeadlessBackend::EnableNative(HWND hwnd, bool enable) {
  if (auto it = windows_.find(hwnd); it != windows_.end()) it->second.enabled = enable;
}

// Keeps only the size of the icon, not its pixels; null pixels leave the recorded size as it was.
void HeadlessBackend::SetIcon(HWND hwnd, const std::uint8_t* pixels, int width, int height, int) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !pixels) return;
  it->second.iconWidth = width;
  it->second.iconHeight = height;
}

void HeadlessBackend::Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
  auto it = windows_.find(hwnd);
  // An unknown window or an empty picture is ignored and does not count as a present.
  if (it == windows_.end() || width <= 0 || height <= 0) return;
  Window& w = it->second;
  w.width = width;
  w.height = height;
  w.pixels.resize(static_cast<std::size_t>(width) * height);
  // Copied row by row because stride may exceed width * 4; the stored rows are packed, which
  // PixelAt relies on when it indexes by y * width + x.
  for (int y = 0; y < height; ++y)
    std::memcpy(&w.pixels[static_cast<std::size_t>(y) * width], pixels + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  w.presents++;
}

const HeadlessBackend::Window* HeadlessBackend::Find(HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

Color HeadlessBackend::PixelAt(HWND hwnd, int x, int y) const {
  const Window* w = Find(hwnd);
  if (!w || x < 0 || y < 0 || x >= w->width || y >= w->height) return 0;
  std::uint32_t p = w->pixels[static_cast<std::size_t>(y) * w->width + x];
  std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  // Undoes premultiplication with rounding: alpha 128 and stored channel 64 give (64 * 255 + 64) /
  // 128 = 128. The cap at 255 covers a channel larger than its alpha, and the early return above
  // avoids division by zero.
  auto un = [&](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
  return MakeColor(static_cast<std::uint8_t>(a), un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

bool HeadlessBackend::DumpPng(HWND hwnd, const std::string& path) const {
  const Window* w = Find(hwnd);
  if (!w || w->width <= 0) return false;
  Canvas c(w->width, w->height);
  // Goes through PixelAt so that FillRect gets plain colours rather than premultiplied ones.
  for (int y = 0; y < w->height; ++y)
    for (int x = 0; x < w->width; ++x) c.FillRect(Rect{x, y, x + 1, y + 1}, PixelAt(hwnd, x, y));
  return c.WritePng(path);
}

void HeadlessBackend::MouseMove(HWND hwnd, int x, int y) { ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MakeLParam(x, y)); }

// The move comes first so the pointer is already at the spot when the button goes down.
void HeadlessBackend::Click(HWND hwnd, int x, int y) {
  MouseMove(hwnd, x, y);
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(x, y));
}

// The second press arrives as WM_LBUTTONDBLCLK instead of another WM_LBUTTONDOWN, so the order is
// move, down, up, double click, up.
void HeadlessBackend::DoubleClick(HWND hwnd, int x, int y) {
  Click(hwnd, x, y);
  ::PostMessage(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(x, y));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(x, y));
}

void HeadlessBackend::RightClick(HWND hwnd, int x, int y) {
  MouseMove(hwnd, x, y);
  ::PostMessage(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(x, y));
  ::PostMessage(hwnd, WM_RBUTTONUP, 0, MakeLParam(x, y));
  // WM_CONTEXTMENU carries screen coordinates, unlike the button messages before it.
  POINT pt{x, y};
  ::ClientToScreen(hwnd, &pt);
  ::PostMessage(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), MakeLParam(pt.x, pt.y));
}

// One notch towards the user is -120, or 0xFF88, giving 0xFF880000 before the keys are added. The
// distance must fit 16 signed bits, so notches beyond 273 either way wrap. The position is sent in
// screen coordinates.
void HeadlessBackend::Wheel(HWND hwnd, int x, int y, int notches, WPARAM keyState) {
  // wParam's high word carries the distance in 120ths, as the display reports
  // it, the low word the keys held.
  WPARAM w = static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(notches * 120))) << 16;
  w |= keyState & 0xFFFF;
  POINT pt{x, y};
  ::ClientToScreen(hwnd, &pt);
  ::PostMessage(hwnd, WM_MOUSEWHEEL, w, MakeLParam(pt.x, pt.y));
}

void HeadlessBackend::Key(HWND hwnd, WPARAM vk, WPARAM keyState) {
  ::PostMessage(hwnd, WM_KEYDOWN, vk, static_cast<LPARAM>(keyState));
  ::PostMessage(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(keyState));
}

void HeadlessBackend::Type(HWND hwnd, const std::string& text) { PostTypedText(hwnd, text); }

void HeadlessBackend::WindowManagerClose(HWND hwnd) const {
  // Passed on as the display backend does: not to a window under a modal one.
  auto it = windows_.find(hwnd);
  if (it != windows_.end() && it->second.enabled) ::PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

namespace {
HeadlessBackend g_headless;
Backend* g_backend = nullptr;
}  // namespace

// The backend set here is not owned: it must outlive its use, and passing null to
// SetCurrentBackend brings the headless one back.
Backend& CurrentBackend() { return g_backend ? *g_backend : g_headless; }
void SetCurrentBackend(Backend* backend) { g_backend = backend; }

}  // namespace kit
