// What an extension module sees of the host: the host table and its five entry points.
// Needs nothing but the command records and the variant functions.
#pragma once

#include "core/module.h"

#include <cwchar>

// The functions the host hands to an extension; wide strings are of 32-bit characters.
struct hostTable_t {
    wchar_t* (*StringFromUTF8)(const char* utf8);
    char* (*StringToUTF8)(const wchar_t* wide);
    void (*StringFree)(void* p);
};

typedef void (*userModuleInitialise_fn)(const hostTable_t* host);
typedef void (*userModuleShutdown_fn)();
typedef int (*userModuleGetNumCommands_fn)();
typedef const char* (*userModuleGetCommandName_fn)(int index);
typedef const command_t* (*userModuleGetCommand_fn)(int index);
