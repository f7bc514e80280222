// A small extension module for the tests. Built several times with different settings:
//   EXT_NAME     the name of its own command
//   EXT_MISSING  leave out "GetCommand" (only four entry points)
//   EXT_EMPTY    report no commands
// Its "Shutdown" and "Initialise" append a line to the file named by QEL_EXT_LOG.
#include "core/module.h"
#include "core/extensionapi.h"
#include "core/variant.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

const hostTable_t* g_host = nullptr;

void Log(const char* what) {
    const char* path = getenv("QEL_EXT_LOG");
    if (!path) return;
    if (FILE* f = fopen(path, "a")) {
        fprintf(f, "%s %s\n", EXT_NAME, what);
        fclose(f);
    }
}

qelVariant Hello(const vorn4CallInfo_t*, int, qelVariant*) {
    // Round-trips a text through the host's wide strings.
    wchar_t* wide = g_host->StringFromUTF8("h\xc3\xa9llo");
    char* utf8 = g_host->StringToUTF8(wide);
    qelVariant result = qelVariantNewString(utf8);
    g_host->StringFree(wide);
    g_host->StringFree(utf8);
    return result;
}

qelVariant Replaced(const vorn4CallInfo_t*, int, qelVariant*) { return qelVariantNewString("from extension"); }

const command_t g_commands[] = {
    {EXT_NAME, &Hello, &ProxyCallback},
    {"qel.Test.echo", &Replaced, &ProxyCallback},
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void Initialise(const hostTable_t* host) {
    g_host = host;
    Log("initialise");
}
__attribute__((visibility("default"))) void Shutdown() { Log("shutdown"); }
__attribute__((visibility("default"))) int GetNumCommands() {
#ifdef EXT_EMPTY
    return 0;
#else
    return 2;
#endif
}
__attribute__((visibility("default"))) const char* GetCommandName(int index) { return g_commands[index].name; }
#ifndef EXT_MISSING
__attribute__((visibility("default"))) const command_t* GetCommand(int index) { return &g_commands[index]; }
#endif
}
