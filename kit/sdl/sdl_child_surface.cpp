// Child windows that an outside player draws into (mplayer's -wid): plain X
// windows inside the program's window, so they move with it and are clipped by it.
// Our header before Xlib's, whose macros (None) would clash with its names.
#include "kit/sdl/sdl_backend.h"
#include "kit/sdl/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace kit {

namespace {

unsigned Extent(long from, long to) { return static_cast<unsigned>(std::max(1L, to - from)); }

}  // namespace

std::uintptr_t SdlBackend::CreateChildSurface(HWND hwnd, const RECT& rect) {
  Display* display = nullptr;
  ::Window parent = 0;
  if (!X11Of(SdlWindowOf(hwnd), display, parent)) return 0;
  // The screen's own visual, whatever the parent's: a player draws with that.
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.border_pixel = 0;
  attributes.colormap = DefaultColormap(display, screen);
  const ::Window child =
      XCreateWindow(display, parent, rect.left, rect.top, Extent(rect.left, rect.right), Extent(rect.top, rect.bottom),
                    0, DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                    CWBackPixel | CWBorderPixel | CWColormap, &attributes);
  if (!child) return 0;
  // No pointer input: the pointer passes through to our window beneath, which
  // would otherwise lose the pointer to it (and with it clicks on its caption).
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XShapeQueryExtension(display, &eventBase, &errorBase) && XShapeQueryVersion(display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 1)))
    XShapeCombineRectangles(display, child, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XMapWindow(display, child);
  XFlush(display);
  return static_cast<std::uintptr_t>(child);
}

void SdlBackend::MoveChildSurface(HWND hwnd, std::uintptr_t surface, const RECT& rect) {
  Display* display = nullptr;
  ::Window parent = 0;
  if (!surface || !X11Of(SdlWindowOf(hwnd), display, parent)) return;
  XMoveResizeWindow(display, static_cast<::Window>(surface), rect.left, rect.top, Extent(rect.left, rect.right),
                    Extent(rect.top, rect.bottom));
  XFlush(display);
}

void SdlBackend::DestroyChildSurface(HWND hwnd, std::uintptr_t surface) {
  Display* display = nullptr;
  ::Window parent = 0;
  if (!surface || !X11Of(SdlWindowOf(hwnd), display, parent)) return;
  XDestroyWindow(display, static_cast<::Window>(surface));
  XFlush(display);
}

}  // namespace kit
