// Extension modules: shared objects carried in the package whose commands join the command map
// beside the built-in ones. Each image is written into a private folder made for the run (mode
// 0700) as "qel_w7_ext_<n>_<pid>.dylib", created exclusively with mode 0600, loaded with
// immediate binding, and used only when it exports "Initialise", "Shutdown", "GetNumCommands",
// "GetCommandName" and "GetCommand". At shut-down a module's "Shutdown" runs (only when its
// "Initialise" ran), the library is unloaded and its file removed.
#pragma once

#include "core/extensionapi.h"
#include "core/module.h"

#include <wx/string.h>

#include <cstddef>
#include <vector>

struct userModule_t {
    std::vector<unsigned char> data;  // the image from the package
    void* library = nullptr;          // dlopen handle, null until loaded
    wxString path;                    // the temporary file, empty until written
    userModuleInitialise_fn Initialise = nullptr;
    userModuleShutdown_fn Shutdown = nullptr;
    userModuleGetNumCommands_fn GetNumCommands = nullptr;
    userModuleGetCommandName_fn GetCommandName = nullptr;
    userModuleGetCommand_fn GetCommand = nullptr;
    bool initialised = false;
};

enum class ModuleImageKind { NotAModule, Native, ForeignMachO };

// ELF images are extension modules here; 32-bit Mach-O images (CE FA ED FE) are recognised and
// skipped; anything shorter than four bytes is not a module.
ModuleImageKind ClassifyModuleImage(const void* data, size_t size);
// True when a native image is a shared object for this machine whose program headers and loaded
// segments all lie inside its bytes; a cut or forged image is skipped before it reaches the loader.
bool ElfImageFitsItsFile(const void* data, size_t size);

// The host table handed to every extension.
const hostTable_t* GetHostTable();

// Writes, loads and registers each module in order (commands replace earlier ones of the same
// name). Modules that fail anywhere register nothing and stay in the list.
void LoadUserModules(std::vector<userModule_t>& modules);
// Shuts each module down, unloads it and removes its file and the private folder; empties the list.
void ShutdownUserModules(std::vector<userModule_t>& modules);
