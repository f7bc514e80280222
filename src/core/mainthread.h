// Runs work on the main thread on behalf of another thread. On the main thread the work runs at
// once. From another thread it is queued to the main loop and the caller waits until it has run;
// after the time-out (milliseconds, -1 for none) or once shut-down has begun, work that has not
// started is dropped and the call returns false. Work that has started is always waited for.
#pragma once

#include <functional>

bool RunOnMainThread(std::function<void()> work, int timeoutMs = -1);

// From now on RunOnMainThread refuses new work and wakes every waiter.
void StopMainThreadWork();
// Allows work again (a new run of the event loop, tests).
void ResumeMainThreadWork();
