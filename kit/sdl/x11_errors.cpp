#include "kit/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace kit {

namespace {

// SDL wakes a waiting event loop by sending an X event to one of its windows
// from the posting thread's own connection; when that window is being closed on
// the main connection at the same moment, the server answers BadWindow, and
// Xlib's default answer to any error is to end the process. A wake-up that
// found no window is harmless, so that one error is let pass.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn g_previous = nullptr;

int PassLostWakeups(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  // A second start of SDL may have put its handler over ours and call us back.
  static thread_local bool inside = false;
  if (inside || !g_previous) return 0;
  inside = true;
  const int result = g_previous(display, error);
  inside = false;
  return result;
}

}  // namespace

void PassLostX11Wakeups() {
  XErrorHandlerFn previous = XSetErrorHandler(PassLostWakeups);
  if (previous != PassLostWakeups) g_previous = previous;
}

}  // namespace kit
