// Free Halvo Video Recovery: takes no arguments and ends with 0 on every path.
#include <cstdio>

#include "app/startup.h"
#include "kit/paint_manager_ui.h"
#include "kit/sdl/display_choice.h"
#include "kit/skin.h"
#include "system/system_helpers.h"

int main() {
  halvo::InstallCrashHandlers(halvo::CrashDumpFolder());
  kit::Skin skin;
  if (!skin.OpenDefault()) {
    std::fprintf(stderr, "Free Halvo Video Recovery: the built-in skin cannot be read\n");
    return 0;
  }
  CPaintManagerUI::SetSkin(&skin);
  // SDL2 on a display; headless when HALVO_HEADLESS=1 or there is no display.
  kit::StartBackend();
  if (halvo::OtherInstanceRuns(halvo::kInstanceName)) return 0;
  const int code = halvo::RunMainWindow(halvo::kInstanceName);
  CPaintManagerUI::SetSkin(nullptr);
  return code;
}
