/*
 * Turns module images held in memory into loaded libraries whose commands join the command map.
 * Each image goes through a chain of steps: recognise it, check its ELF layout, write it to disk,
 * load it, find its entry points, initialise it, register its commands. A failed step ends that
 * module's turn and the loop goes on with the next. The record's path, library and initialised
 * fields show how far a module got, and the shut-down undoes just those steps. The private
 * folder's path is shared by the whole process, from the first image written until the shut-down.
 */
#include "core/usermodule.h"

#include "core/commandcentre.h"
#include "package/sysfile.h"

#include <wx/filename.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The copy comes from malloc because the table's third function releases it with free; the two
// must stay a pair. Null comes back for null input or when memory runs out.
wchar_t* HostStringFromUTF8(const char* utf8) {
    if (!utf8) return nullptr;
    const wxString text = wxString::FromUTF8(utf8);  // invalid UTF-8 gives the empty string
    const std::wstring wide = text.ToStdWstring();
    auto* copy = static_cast<wchar_t*>(malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    wmemcpy(copy, wide.c_str(), wide.size() + 1);
    return copy;
}

char* HostStringToUTF8(const wchar_t* wide) {
    if (!wide) return nullptr;
    const wxString text(wide);
    const wxScopedCharBuffer utf8 = text.utf8_str();
    auto* copy = static_cast<char*>(malloc(utf8.length() + 1));
    if (!copy) return nullptr;
    // length() leaves out the terminating zero, so the extra byte carries it across.
    memcpy(copy, utf8.data(), utf8.length() + 1);
    return copy;
}

void HostStringFree(void* p) { free(p); }

// Static storage keeps the table valid for as long as an extension may hold the pointer given to
// its Initialise.
const hostTable_t g_hostTable = {&HostStringFromUTF8, &HostStringToUTF8, &HostStringFree};

// The private folder of this run's module files, made on first use.
std::string& PrivateFolder() {
    static std::string folder;
    return folder;
}

bool MakePrivateFolder() {
    std::string& folder = PrivateFolder();
    if (!folder.empty()) return true;
    // mkdtemp overwrites the six X in place and creates the folder, so it needs a writable buffer.
    // The shared path is set only after success; after a failure it stays empty and the next image
    // tries again.
    std::string pattern = std::string(wxFileName::GetTempDir().fn_str()) + "/qel_ext.XXXXXX";
    if (!mkdtemp(&pattern[0])) return false;
    folder = pattern;
    return true;
}

// Writes the image to its own new file; false (and nothing left behind) on any failure.
bool WriteImage(userModule_t& module, int number) {
    if (!MakePrivateFolder()) return false;
    char name[64];
    // Number 0 in process 1234 gives "qel_w7_ext_0_1234.dylib".
    snprintf(name, sizeof name, "qel_w7_ext_%d_%d.dylib", number, static_cast<int>(getpid()));
    const std::string path = PrivateFolder() + "/" + name;
    // The writer takes its length as an int, so a larger size would be changed by the cast below.
    if (module.data.size() > static_cast<size_t>(INT_MAX)) return false;
    const wxString widePath = wxString::FromUTF8(path.c_str());
    if (!CSysFile::WriteNewPrivateFile(widePath.ToStdWstring(), module.data.data(), static_cast<int>(module.data.size())))
        return false;
    // Set only once the file is written, so the shut-down unlinks no file that this function did
    // not create.
    module.path = widePath;
    return true;
}

template <class Fn>
Fn Symbol(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

ModuleImageKind ClassifyModuleImage(const void* data, size_t size) {
    if (!data || size < 4) return ModuleImageKind::NotAModule;
    const auto* b = static_cast<const unsigned char*>(data);
    if (b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') return ModuleImageKind::Native;
    if (b[0] == 0xCE && b[1] == 0xFA && b[2] == 0xED && b[3] == 0xFE) return ModuleImageKind::ForeignMachO;
    return ModuleImageKind::NotAModule;
}

bool ElfImageFitsItsFile(const void* data, size_t size) {
    using Header = ElfW(Ehdr);
    using ProgramHeader = ElfW(Phdr);
    if (!data || size < sizeof(Header)) return false;
    Header header;
    // Copied out rather than read through a cast pointer, so the image may lie at any alignment.
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
#if __SIZEOF_POINTER__ == 8
    // A process can load only libraries of its own pointer width, byte order and machine; the
    // tests down to the machine type settle this before anything else in the header is used.
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return false;
#else
    if (header.e_ident[EI_CLASS] != ELFCLASS32) return false;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) return false;
#else
    if (header.e_ident[EI_DATA] != ELFDATA2MSB) return false;
#endif
#if defined(__x86_64__)
    if (header.e_machine != EM_X86_64) return false;
#elif defined(__aarch64__)
    if (header.e_machine != EM_AARCH64) return false;
#elif defined(__i386__)
    if (header.e_machine != EM_386) return false;
#endif
    if (header.e_type != ET_DYN) return false;
    // The loop below steps by the size of this build's own structure, so the file's entry size
    // must be the same.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader)) return false;
    // The sum can wrap, which is why the offset is also compared by itself. With 56-byte entries,
    // an offset of 2^64 - 56 and two entries add up to 56, which would pass for a small table end.
    const uint64_t tableEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(ProgramHeader);
    if (header.e_phoff > size || tableEnd > size) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment;
        std::memcpy(&segment, bytes + header.e_phoff + i * sizeof segment, sizeof segment);
        // Other segment types are not checked. In the range test below, the offset is compared
        // first so that the subtraction cannot go below zero: with 1000 bytes and an offset of
        // 900, up to 100 file bytes pass.
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        // The loader maps these from the file: a segment reaching past its end faults (SIGBUS).
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return false;
        // More memory than file bytes is normal, the rest being zero-filled data; less is
        // malformed.
        if (segment.p_memsz < segment.p_filesz) return false;
    }
    return true;
}

const hostTable_t* GetHostTable() { return &g_hostTable; }

void LoadUserModules(std::vector<userModule_t>& modules) {
    static int g_fileNumber = 0;  // differs between the modules of one run
    CommandCentre* centre = CommandCentre::GetSingleton();
    for (userModule_t& module : modules) {
        if (ClassifyModuleImage(module.data.data(), module.data.size()) != ModuleImageKind::Native) continue;
        if (!ElfImageFitsItsFile(module.data.data(), module.data.size())) continue;
        // The number moves on even when the write fails, so no name is tried twice in a run.
        if (!WriteImage(module, g_fileNumber++)) continue;
        // Immediate binding makes an unresolved symbol fail here and not in the middle of a later
        // command. RTLD_LOCAL keeps one module's exports from resolving the references of
        // libraries loaded after it, which matters as all modules export the same five names.
        module.library = dlopen(module.path.fn_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.library) continue;
        module.Initialise = Symbol<userModuleInitialise_fn>(module.library, "Initialise");
        module.Shutdown = Symbol<userModuleShutdown_fn>(module.library, "Shutdown");
        module.GetNumCommands = Symbol<userModuleGetNumCommands_fn>(module.library, "GetNumCommands");
        module.GetCommandName = Symbol<userModuleGetCommandName_fn>(module.library, "GetCommandName");
        module.GetCommand = Symbol<userModuleGetCommand_fn>(module.library, "GetCommand");
        // A module without all five stays loaded but not initialised, so the shut-down closes and
        // deletes it without calling its Shutdown.
        if (!module.Initialise || !module.Shutdown || !module.GetNumCommands || !module.GetCommandName ||
            !module.GetCommand)
            continue;
        module.Initialise(&g_hostTable);
        module.initialised = true;
        const int count = module.GetNumCommands();
        for (int i = 0; i < count; ++i) {
            const char* name = module.GetCommandName(i);
            const command_t* command = module.GetCommand(i);
            // An incomplete entry is passed over alone; the module's other commands are still
            // registered.
            if (!name || !command || !command->command || !command->proxy) continue;
            centre->RegisterCommand(name, *command);
        }
    }
}

void ShutdownUserModules(std::vector<userModule_t>& modules) {
    for (userModule_t& module : modules) {
        // Shutdown is code inside the library, so it must run before dlclose unmaps it.
        if (module.initialised && module.Shutdown) module.Shutdown();
        if (module.library) dlclose(module.library);
        module.library = nullptr;
        module.data.clear();
        module.data.shrink_to_fit();
        if (!module.path.empty()) unlink(module.path.fn_str());
    }
    modules.clear();
    std::string& folder = PrivateFolder();
    if (!folder.empty()) {
        // rmdir removes only an empty folder, so it has to follow the unlinking above. Clearing
        // the path lets a later load make a new folder.
        rmdir(folder.c_str());
        folder.clear();
    }
}
