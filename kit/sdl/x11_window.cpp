/*
 * Reaches past SDL to the X connection SDL itself uses and sends raw Xlib requests for its window.
 * The other functions go through X11Of first, so a null window or another video driver gives false
 * before Xlib is touched. Nothing is kept between calls: display and window id are looked up
 * afresh.
 */
#include "kit/sdl/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace kit {

bool X11Of(SDL_Window* window, Display*& display, unsigned long& xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  // SDL reads this version to know the struct's layout; the query fails if it is not filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display && xwindow;
}

bool X11CanShape(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  int event_base = 0, error_base = 0;
  return X11Of(window, display, xwindow) && XShapeQueryExtension(display, &event_base, &error_base);
}

bool X11SetShape(SDL_Window* window, const std::vector<ShapeSpan>& spans) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  std::vector<XRectangle> rects;
  rects.reserve(spans.size());
  for (const ShapeSpan& s : spans) {
    // As unsigned short a width of -1 would become 65535, so negative spans are dropped along with
    // empty ones.
    if (s.width <= 0 || s.height <= 0) continue;
    rects.push_back(XRectangle{static_cast<short>(s.x), static_cast<short>(s.y), static_cast<unsigned short>(s.width),
                               static_cast<unsigned short>(s.height)});
  }
  // Unsorted allows spans in any order, overlapping too. With no spans left the shape is empty and
  // nothing of the window shows.
  XShapeCombineRectangles(display, xwindow, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                          ShapeSet, Unsorted);
  XFlush(display);
  return true;
}

bool X11TakeFocus(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  // Focus on a window that is not viewable is an X error, which ends the program.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.map_state != IsViewable) return false;
  XSetInputFocus(display, xwindow, RevertToPointerRoot, CurrentTime);
  XFlush(display);
  return true;
}

bool X11HasFocus(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // An exact match: focus on a child window, None or PointerRoot gives false.
  return focus == xwindow;
}

bool X11PointerOnScreen(SDL_Window* window, int& x, int& y) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  // False also when the pointer is on another screen; x and y are then still written, relative to
  // that screen's root.
  return XQueryPointer(display, xwindow, &root, &child, &x, &y, &wx, &wy, &mask);
}

}  // namespace kit
