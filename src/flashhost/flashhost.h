// The Flash host: loads the plug-in bundle, hands it the browser function table and keeps the
// plug-in function table that every instance copies. Main thread only.
//
//   FlashHost* host = FlashHost::GetSingleton();
//   if (!host->Initialise(".../Flash Player.plugin")) ...   // NP_Initialize, NP_GetEntryPoints,
//   ... FlashInstance(host->m_pluginFuncs) ...              // Flash_DisableLocalSecurity
//   host->Shutdown();                                       // NP_Shutdown, unload
#pragma once

#include "flashhost/dynamiclibrary.h"
#include "platform/npapi/npapi.h"

#include <wx/string.h>

#include <memory>
#include <set>
#include <string>

class FlashHttp;
class FlashInstance;

// Receives the host's trace lines and discards them.
class Log {
public:
    static Log* GetSingleton();
    void Print(const wxString&) {}
};

class FlashHost {
public:
    static FlashHost* GetSingleton();

    // Loads the bundle at path and starts the plug-in; false when the bundle cannot be opened,
    // lacks one of the five exports, or NP_Initialize, NP_GetEntryPoints or
    // Flash_DisableLocalSecurity does not return 0. Entry points found stay recorded.
    bool Initialise(const wxString& path);
    // Deletes every URL request, destroys the plug-in instances still alive, calls NP_Shutdown
    // when it was resolved, forgets the entry points and unloads the bundle.
    // A second call does nothing.
    void Shutdown();
    // Starts a URL request object for the form and keeps it in the host's list (deleting the
    // completed ones).
    FlashHttp* CreateHttp(int formId);
    // True between a successful Initialise and Shutdown.
    bool IsStarted() const { return m_started; }
    // Counts the bundles unloaded: an instance made before the last Shutdown must not call its
    // plug-in table any more (its code is gone).
    unsigned Generation() const { return m_generation; }

    // The loaded bundle (null before Initialise or after Shutdown); tests reach the stand-in's
    // own hooks through it.
    DynamicLibrary* GetLibrary() const { return m_library.get(); }

    // Every FlashInstance announces itself here for its lifetime.
    void AddInstance(FlashInstance* instance) { m_instances.insert(instance); }
    void RemoveInstance(FlashInstance* instance) { m_instances.erase(instance); }

    // Script values (the string's bytes come from malloc: the receiver frees them with
    // NPN_ReleaseVariantValue).
    static void NullToVariant(NPVariant& variant);
    static void IntToVariant(int value, NPVariant& variant);
    static void StringToVariant(const wxString& text, NPVariant& variant);
    static void StringToVariant(const std::string& utf8, NPVariant& variant);

    // The browser function table (size sizeof, version 27) and the plug-in's table.
    NPNetscapeFuncs m_browserFuncs;
    NPPluginFuncs m_pluginFuncs;
    // The host's window object (reference count 2 after construction).
    NPObject* m_windowObject = nullptr;

private:
    FlashHost();
    ~FlashHost();
    FlashHost(const FlashHost&) = delete;
    FlashHost& operator=(const FlashHost&) = delete;

    std::shared_ptr<DynamicLibrary> m_library;
    NP_GetEntryPointsFuncPtr m_getEntryPoints = nullptr;
    NP_InitializeFuncPtr m_initialize = nullptr;
    NP_ShutdownFuncPtr m_shutdown = nullptr;
    Flash_SecurityFuncPtr m_enforceLocalSecurity = nullptr;
    Flash_SecurityFuncPtr m_disableLocalSecurity = nullptr;
    bool m_started = false;
    unsigned m_generation = 0;
    std::set<FlashInstance*> m_instances;
};
