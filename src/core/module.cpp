#include "core/module.h"

#include "core/assert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void QelAssertFailed(const char* expression, const char* function, const char* file, int line) {
    fprintf(stderr, "Assertion failed: %s, function %s, file %s, line %d.\n", expression, function, file, line);
    abort();
}

void ModuleAddCommand(module_t& module, const char* strName, command_fn fnCommand, proxy_fn fnProxy) {
    QEL_ASSERT(strName != NULL);
    QEL_ASSERT(fnCommand != NULL);
    QEL_ASSERT(fnProxy != NULL);
    auto* grown = static_cast<command_t*>(realloc(module.commands, sizeof(command_t) * (module.count + 1)));
    QEL_ASSERT(grown != NULL);
    module.commands = grown;
    module.commands[module.count++] = command_t{strName, fnCommand, fnProxy};
}

void ModuleClear(module_t& module) {
    free(module.commands);
    module = module_t{nullptr, nullptr, nullptr, 0};
}

qelVariant RunCommand(command_fn fnCommand, const vorn4CallInfo_t* pCallInfo, int argc, qelVariant* argv) {
    try {
        return fnCommand(pCallInfo, argc, argv);
    } catch (...) {
        // No exception leaves a command: the call's outcome is then null.
        return nullptr;
    }
}

extern "C" const char* ProxyCallback(command_fn fnCommand, const vorn4CallInfo_t* pCallInfo, int argc, qelVariant* argv) {
    QEL_ASSERT(pCallInfo != NULL);
    // The last result of the thread holds the text returned, until the thread's next call: no
    // copy of it is made, and a large one is let go with the next call.
    struct LastResult {
        qelVariant value = nullptr;
        ~LastResult() { qelVariantFree(value); }
    };
    static thread_local LastResult last;
    qelVariantFree(last.value);
    last.value = nullptr;
    qelVariant result = RunCommand(fnCommand, pCallInfo, argc, argv);
    qelVariantFree(last.value);  // a call made by the command itself on this thread
    last.value = result;
    return qelVariantStringify(result);
}
