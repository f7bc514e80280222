// The FileSystem module: files and folders for the movies, and byte collections written to
// files ("qel.FileSystem.*" and "qel.FileSystem.BinaryFile.*").
#pragma once

#include "core/module.h"
#include "core/moduleframe.h"
#include "modules/filesystem/binaryfile.h"
#include "modules/filesystem/filesystem.h"

#include <wx/string.h>

class qelFileSystem {
public:
    // The module's record; after a Shutdown cleared it, it is made ready for a new Initialise.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    // The byte-array fast path of the movie call protocol: fills the BA bytes of a BinaryFile
    // from a comma list of decimal numbers. False for an id without an object.
    static bool CallFileSystemSetDataBADirect(int objectId, const wxString& byteList);
    // The same for the byte list as the plug-in sent it (UTF-8), without a wide copy.
    static bool CallFileSystemSetDataBADirectUtf8(int objectId, const char* byteList, size_t length);

    static module_t g_module;
    static ObjectTable<FileSystem> g_mFileSystem;  // ids from g_fsId: the table's own counter
    static ObjectTable<BinaryFile> g_mBinaryFile;  // ids from g_bfId
};
