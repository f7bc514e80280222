// The records with which a module announces its commands, and the call information given to
// every command.
#pragma once

#include "core/variant.h"

// Made zero-filled by the dispatcher for each call; lives for the duration of the call.
struct vorn4CallInfo_t {
    int formId;      // window id of the calling form (0 for the main form)
    int instanceId;  // movie-side id of the calling object, which receives its events
    int async;       // 1 when the call came through the asynchronous road
    int reserved[5];
};

typedef qelVariant (*command_fn)(const vorn4CallInfo_t* call, int argc, qelVariant* argv);
typedef const char* (*proxy_fn)(command_fn command, const vorn4CallInfo_t* call, int argc, qelVariant* argv);

struct command_t {
    const char* name;  // not copied: must outlive the registry
    command_fn command;
    proxy_fn proxy;
};

struct module_t {
    bool (*Initialise)();
    void (*Shutdown)();
    command_t* commands;  // heap array, one entry more per registration
    int count;
};

// Appends one command to the module's array.
void ModuleAddCommand(module_t& module, const char* strName, command_fn fnCommand, proxy_fn fnProxy);
// Frees the module's command array and clears all four fields of the record.
void ModuleClear(module_t& module);

// The proxy of every built-in command: runs it, returns its result as JSON text that stays valid
// until the next proxy call on the same thread.
extern "C" const char* ProxyCallback(command_fn fnCommand, const vorn4CallInfo_t* pCallInfo, int argc, qelVariant* argv);
// What ProxyCallback runs: the command's result (owned by the caller), null when it threw.
qelVariant RunCommand(command_fn fnCommand, const vorn4CallInfo_t* pCallInfo, int argc, qelVariant* argv);
