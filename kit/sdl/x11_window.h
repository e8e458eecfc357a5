#pragma once
// What SDL does not offer for its windows on X: a shape of our own (SDL's
// shaped windows park themselves off-screen on every move and resize), the
// pointer's place as the X server knows it, and the keyboard focus.
// Each call does nothing (false) for a window not on X.
#include <vector>

struct SDL_Window;
struct _XDisplay;  // Xlib's Display

namespace kit {

struct ShapeSpan {
  int x, y, width, height;
};

// The X display and window behind the SDL window; false off X.
bool X11Of(SDL_Window* window, _XDisplay*& display, unsigned long& xwindow);
// Whether the window is on an X display with the shape extension.
bool X11CanShape(SDL_Window* window);
// Shows only the union of the spans (window coordinates) of the window.
bool X11SetShape(SDL_Window* window, const std::vector<ShapeSpan>& spans);
// Gives the keyboard focus to the window when it is on screen. Where it goes
// away, the focus falls back to the window under the pointer, as X starts.
bool X11TakeFocus(SDL_Window* window);
bool X11HasFocus(SDL_Window* window);
// Where the pointer is now on the window's screen, asked of the X server: the
// state SDL keeps misses pointer warps (as xdotool makes) and lags its queue.
bool X11PointerOnScreen(SDL_Window* window, int& x, int& y);

}  // namespace kit
