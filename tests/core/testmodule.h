// A small module of test commands for the core's own tests.
#pragma once

#include "core/module.h"

#include <atomic>
#include <string>

namespace testmodule {

module_t* GetModule();
// How many times "qel.Test.touch" ran.
extern std::atomic<int> g_touches;
// The async flag and thread of the last "qel.Test.where" call.
extern std::atomic<int> g_lastAsync;
extern std::atomic<bool> g_lastOnMainThread;
extern std::atomic<int> g_lastFormId;
extern std::atomic<int> g_lastInstanceId;

}  // namespace testmodule
