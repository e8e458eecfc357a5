#pragma once
// Block devices coming and going, as the kernel's udev events tell them: each
// posts WM_DEVICECHANGE (arrival 0x8000, removal 0x8004) to one window. Where
// no events arrive (no udev, a container) nothing is posted and the list's own
// refresh paths still work.
#include "kit/messages.h"
#include "kit/win_api.h"

namespace halvo {

// Starts the monitor once per process; each call makes `window` the one the
// events go to. False when no monitor could be set up.
bool StartDeviceMonitor(HWND window);

}  // namespace halvo
