#pragma once

namespace kit {

// Lets pass the one X error a lost event-loop wake-up causes (see the source);
// every other error goes to the handler that was there before. Harmless where
// no X display is used.
void PassLostX11Wakeups();

}  // namespace kit
