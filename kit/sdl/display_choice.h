#pragma once
// Which backend the program's windows use: SDL2 on a display, or headless
// when the setting HALVO_HEADLESS=1 asks for it or no display can be opened.
namespace kit {

class Backend;

// Installs the chosen backend (held for the run) and returns it.
Backend& StartBackend();
// True when StartBackend chose the headless backend.
bool RunningHeadless();

}  // namespace kit
