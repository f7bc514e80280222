// The environment handed to the module's child processes, taken in one place so that a lock
// on the process environment can be held while it is copied.
#pragma once

#include "launcher/launcher.h"

// A copy of the process's environment now.
launcher::Environment ChildEnvironment();
