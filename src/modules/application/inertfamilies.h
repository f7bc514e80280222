// The Kiosk, Timer and Screensaver families: registered so that movies written for other
// platforms run, each command answering with its constant. Kiosk and Timer make nothing;
// Screensaver.create hands out numbers that name nothing.
#pragma once

#include "core/module.h"

namespace inertfamilies {

// Registers the 25 Kiosk, 4 Timer and 3 Screensaver commands, in this order. The Screensaver
// counter goes on across module restarts, as the object tables' counters do.
void Register(module_t& module);

}  // namespace inertfamilies
