/*
 * Tries SDL unless the setting is exactly "1", falls back to the headless backend, and remembers
 * the outcome.
 */
#include "kit/sdl/display_choice.h"

#include <cstdlib>
#include <cstring>

#include "kit/headless_backend.h"
#include "kit/sdl/sdl_backend.h"

namespace kit {

namespace {
bool g_headless = false;
}

Backend& StartBackend() {
  static SdlBackend sdl;
  static HeadlessBackend headless;
  const char* setting = std::getenv("HALVO_HEADLESS");
  g_headless = setting && std::strcmp(setting, "1") == 0;
  if (!g_headless && sdl.Start()) return sdl;
  // A failed SDL start counts as headless too.
  g_headless = true;
  SetCurrentBackend(&headless);
  return headless;
}

bool RunningHeadless() { return g_headless; }

}  // namespace kit
