// A test program's own display with the toolkit's GUI on it, the main loop turned by hand, and
// programs run on the display while the loop turns (so that the program's own clipboard can be
// read by them).
#pragma once

#include "support/privatedisplay.h"

#include <functional>
#include <string>
#include <vector>

namespace desktoptest {

// Starts the private display and the toolkit's GUI on it once; false when either fails.
bool StartDesktop();
// Runs the toolkit's pending events and the GTK main loop's pending work.
void Pump();
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

struct ProgramResult {
    int status = -1;  // exit status, -1 when it did not end in time
    std::string output;
};
// Runs a program with the given standard input, turning the main loop until it ends.
ProgramResult Run(const std::vector<std::string>& argv, const std::string& input = std::string(),
                  int timeoutMs = 20000);

}  // namespace desktoptest
