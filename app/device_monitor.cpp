#include "app/device_monitor.h"

#include <libudev.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace halvo {

namespace {


// The window the events go to; a later main window takes over.
std::atomic<HWND> g_window{0};

void Watch(udev* context, udev_monitor* monitor) {
  const int fd = udev_monitor_get_fd(monitor);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) continue;
    udev_device* device = udev_monitor_receive_device(monitor);
    if (!device) continue;
    const char* action = udev_device_get_action(device);
    const char* type = udev_device_get_devtype(device);
    // A whole disk or one of its partitions; the refresh works out which.
    if (action && type && (!std::strcmp(type, "disk") || !std::strcmp(type, "partition"))) {
      if (!std::strcmp(action, "add") || !std::strcmp(action, "change"))
        ::PostMessage(g_window.load(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
      else if (!std::strcmp(action, "remove"))
        ::PostMessage(g_window.load(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    }
    udev_device_unref(device);
  }
  // Never reached: the thread lives as long as the process.
  udev_monitor_unref(monitor);
  udev_unref(context);
}

std::atomic<bool> g_started{false};

}  // namespace

bool StartDeviceMonitor(HWND window) {
  g_window = window;
  if (g_started.exchange(true)) return true;
  udev* context = udev_new();
  if (!context) return false;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor) udev_monitor_unref(monitor);
    udev_unref(context);
    return false;
  }
  std::thread(Watch, context, monitor).detach();
  return true;
}

}  // namespace halvo
