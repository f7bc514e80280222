// Test commands for the asynchronous road: they record where and in which order they ran, send
// events back to their caller, and stall the command thread on demand.
#pragma once

#include "core/module.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace road {

// "qel.Road.record": records the call and sends "recorded" { "id": I, "async": A, "main": M }
//     to the caller (I is the caller's instance id).
// "qel.Dialogs.Road.where": the same, with the event "dialog".
// "qel.Road.later": a worker thread sends "la<t&r>" { "text": "<é&>" } to the caller a little
//     after the call has returned.
// "qel.Road.hold": waits until Release() (at most 20 s), then sends "late" { } to the caller.
// "qel.Road.stall": waits until the command centre stops (at most 20 s).
// "qel.Road.stubborn": waits until Release() (at most 20 s), whatever the command centre does.
// "qel.Road.ask": waits until Release(), then asks a Yes/No question through Messages::Show
//     (which waits for the main thread); returns whether the answer was Yes.
module_t* Module();

struct Call {
    int instanceId;
    int async;
    bool onMainThread;
    std::thread::id thread;
};
// The "record" and "where" calls, in the order they ran.
std::vector<Call> Calls();

extern std::atomic<bool> g_blocking;      // a hold, stall or stubborn call is waiting
extern std::atomic<bool> g_asking;        // the ask call is showing its question
extern std::atomic<bool> g_sawStop;       // the stall call ended because the centre stopped
extern std::atomic<int> g_shutdowns;      // how many times the module's Shutdown ran
void Release();                           // lets hold and stubborn calls end
void Reset();                             // before each test

}  // namespace road
