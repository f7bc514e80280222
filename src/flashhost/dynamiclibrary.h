// Loaded code libraries: a plug-in bundle (DynamicLibraryOSX) or a plain shared object
// (DynamicLibraryWX, for extension modules).
#pragma once

#include <wx/dynlib.h>
#include <wx/string.h>

class DynamicLibrary {
public:
    virtual ~DynamicLibrary() = default;
    // The address of the named export, or null.
    virtual void* GetSymbol(const wxString& name) = 0;
    bool IsLoaded() const { return m_loaded; }

protected:
    bool m_loaded = false;
};

// A plug-in bundle: "<path>/Contents/Linux/<bundle name>.so", where the bundle name is the
// folder's name without its extension ("Flash Player.plugin" -> "Flash Player.so"). The code
// is opened with RTLD_NOW | RTLD_LOCAL: the plug-in reaches the host only through its tables.
class DynamicLibraryOSX : public DynamicLibrary {
public:
    explicit DynamicLibraryOSX(const wxString& bundlePath);
    ~DynamicLibraryOSX() override;
    void* GetSymbol(const wxString& name) override;
    // The shared object inside a bundle folder (it need not exist).
    static wxString CodePath(const wxString& bundlePath);

private:
    void* m_handle = nullptr;
};

// A plain shared object, every symbol resolved at load.
class DynamicLibraryWX : public DynamicLibrary {
public:
    explicit DynamicLibraryWX(const wxString& path);
    ~DynamicLibraryWX() override;
    void* GetSymbol(const wxString& name) override;

private:
    wxDynamicLibrary m_library;
};
