#include "app/app.h"

#include "app/appbundle.h"
#include "app/cocoahelper.h"
#include "app/formcreation.h"
#include "app/hooking.h"
#include "app/splash.h"
#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "core/curlproxy.h"
#include "core/mainthread.h"
#include "core/messages.h"
#include "core/sandboxfolder.h"
#include "flashhost/flashhost.h"
#include "package/package.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/thread.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The toolkit's GUI application object; null when the toolkit runs without one (tools, tests).
wxApp* GuiApp() {
    return dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
}

// The System module's sandbox getter reads the folder the redirection made.
void PublishSandboxFolder(const Hooking::Folders& folders) {
    auto table = std::make_unique<Hooking::RedirectTable>();
    Hooking::MakeRedirectTable(folders, *table);
    std::string folder = table->sandboxDir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && wxFileName::DirExists(wxString::FromUTF8(folder))) SetSandboxFolder(folder);
}

}  // namespace

App& App::GetSingleton() {
    static App app;
    return app;
}

wxString App::GetBundlePath() const {
    return AppBundle::GetBundlePath();
}

wxString App::GetAppName() const {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString();
}

bool App::LoadPackage() {
    wxString path = CocoaHelper::GetSingleton().GetResourceDir() + "/qel.dat";
    auto package = std::make_shared<CPackage>();
    if (!package->Load(0, path.ToStdWstring())) return false;
    m_pPackage = package;
    return true;
}

bool App::Initialise() {
    if (!LoadPackage()) return false;
    if (m_pPackage->m_bDisableProxy) DisableProxy();

    const wxString resources = CocoaHelper::GetSingleton().GetResourceDir();
    const wxString pluginPath = AppBundle::FindPluginPath(resources);

    // The redirection is in force before the plug-in starts: it reads its settings and version
    // files while it initialises.
    Hooking::Folders folders = Hooking::UserFolders();
    folders.bundleName = AppBundle::GetBundleName().utf8_string();
    folders.resourceDir = resources.utf8_string();
    folders.pluginPath = pluginPath.utf8_string();
    Hooking::InitHooking(folders);
    PublishSandboxFolder(folders);

    if (!FlashHost::GetSingleton()->Initialise(pluginPath)) return false;

    // The package's module entries: native shared objects become extension modules.
    m_userModules.clear();
    for (const auto& entry : m_pPackage->m_vUserModules) {
        std::unique_ptr<unsigned char[]> data;
        int length = 0;
        if (!entry || !entry->UnPackDataAndDecrypt(data, length) || length <= 0) return false;
        if (ClassifyModuleImage(data.get(), static_cast<size_t>(length)) != ModuleImageKind::Native) continue;
        userModule_t module;
        module.data.assign(data.get(), data.get() + length);
        m_userModules.push_back(std::move(module));
    }

    m_bCommandCentreStarted = true;
    // The extensions load after the built-in modules and before the command thread starts.
    if (!CommandCentre::GetSingleton()->Initialise(m_builtinModules, std::move(m_userModules))) return false;

    return InitialiseFromPackage();
}

bool App::InitialiseFromPackage() {
    CPackage& package = *m_pPackage;
    if (package.m_bAskPassword) {
        wxString typed;
        if (!Messages::Prompt("Please enter password to continue!", GetAppName(), "", true, typed)) typed.clear();
        std::wstring answer = typed.ToStdWstring();
        typed.clear();
        if (!package.CheckPassword(answer)) {
            Messages::Show("Password is incorrect!", GetAppName(), wxOK | wxCENTRE | wxICON_EXCLAMATION);
            return false;
        }
    }
    if (package.m_bShowSplash) ShowSplash();

    for (const auto& record : package.m_vForms)
        if (!CreateForm(record.get())) return false;

    // The screen-saver mode makes no window: with nothing to show and no way to quit, the
    // application ends after its messages instead of staying behind.
    if (package.m_nDisplayMode == formcreation::kScreenSaver) return false;
    return true;
}

bool App::ShowSplash() {
    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    if (!m_pPackage->UnpackSplashToRam(bytes, length) || length <= 0) return false;
    wxMemoryInputStream stream(bytes.get(), static_cast<size_t>(length));
    wxImage image;
    {
        wxLogNull quiet;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk()) return false;
    }
    int duration = m_pPackage->m_nSplashDuration;
    if (duration <= 0) duration = 2000;
    ShowSplashAndWait(wxBitmap(image), duration);
    return true;
}

wxPoint App::GetPosFromPackageForm(CPackageForm* record) const {
    return record ? formcreation::PositionFromRecord(*record, wxGetDisplaySize()) : wxPoint(0, 0);
}

wxSize App::GetSizeFromPackageForm(CPackageForm* record) const {
    return record ? formcreation::SizeFromRecord(*record, wxGetDisplaySize()) : wxSize(0, 0);
}

bool App::CreateForm(CPackageForm* record) {
    if (wxThread::IsMain()) return CreateFormOnMainThread(record);
    bool made = false;
    RunOnMain([&] { made = CreateFormOnMainThread(record); });
    return made;
}

bool App::CreateFormOnMainThread(CPackageForm* record) {
    if (!record || !m_pPackage) return false;
    const int displayMode = m_pPackage->m_nDisplayMode;
    if (displayMode == formcreation::kScreenSaver) {
        Messages::Show("screensaver not implemented yet...", "Message", wxOK | wxCENTRE);
        m_pMainForm = nullptr;
        if (wxApp* app = GuiApp()) app->SetTopWindow(nullptr);
        ++m_nFormCount;
        return true;
    }
    if (displayMode != formcreation::kWindow && displayMode != formcreation::kFullScreen) return false;

    const bool first = m_nFormCount == 0;
    createParams_t params = formcreation::MakeCreateParams(*record, displayMode);
    formcreation::FormLayout layout = formcreation::LayoutFromRecord(*record, displayMode, first, wxGetDisplaySize());
    // The main form is in the form table from the start of its construction, when its movie may
    // already make forms: they are its children, so that they end with it.
    wxWindow* parent = first ? nullptr : dynamic_cast<wxWindow*>(CommandCentre::GetSingleton()->GetForm(0));

    // The id is taken first: the form's movie may already make another form while this one is
    // being built.
    const int id = m_nFormCount++;
    auto* form = new VornFormOSX(params, m_pPackage.get(), record, parent, id, wxEmptyString,
                                 layout.position, layout.size, layout.style, "VornFormOSX");
    CocoaHelper& helper = CocoaHelper::GetSingleton();
    helper.ConstrainWindowToScreen(form);
    if (first) {
        m_pMainForm = form;
        if (wxApp* app = GuiApp()) app->SetTopWindow(form);
    }
    if (record->m_nStartState == 1) form->minimize();
    if (layout.borderless) {
        wxSize size = form->GetSize();
        helper.MakeWindowBorderless(form);
        form->SetSize(size);
        helper.ConstrainWindowToScreen(form);
        form->SetFocusOnFlash();
    }
    return true;
}

bool App::CreateForm(const wxString& name, const wxString& style, const wxString& path, int x, int y, int w, int h) {
    int kind = 0;
    int border = 0;
    if (CommandCentre::GetSingleton()->FindForm(name)) return false;
    if (!formcreation::AcceptRuntimeMovie(style, path, kind, border)) return false;
    std::unique_ptr<CPackageForm> record = formcreation::MakeRuntimeRecord(name, kind, border, x, y, w, h);
    if (!record->PackSWF(path.ToStdWstring(), false, std::string())) return false;
    if (!CreateForm(record.get())) return false;
    std::lock_guard<std::mutex> lock(m_runtimeFormsMutex);
    m_runtimeForms.push_back(std::move(record));
    return true;
}

void App::PostMainFormClose() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return;
    // The close request is made on the main thread, where the form table cannot change under it.
    app->CallAfter([] {
        auto* form = dynamic_cast<wxWindow*>(CommandCentre::GetSingleton()->GetForm(0));
        if (!form) return;
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, form->GetId());
        close.SetEventObject(form);
        close.SetCanVeto(true);
        form->GetEventHandler()->ProcessEvent(close);
    });
}

void App::Exit(const wxString& caption, const wxString& message) {
    // Only Yes goes on: a box closed by Escape or its close button answers Cancel.
    if (!caption.empty() && Messages::Show(message, caption, wxYES_NO) != wxYES) return;
    m_bExitHandler = false;
    if (m_pPackage && m_pPackage->m_nDisplayMode == formcreation::kScreenSaver) return;
    PostMainFormClose();
}

void App::ExitWithCode(int code) {
    m_nExitCode = code;
    m_bExitWithCode = true;
    m_bExitHandler = false;
    PostMainFormClose();
}

void App::DestroyForms() {
    // Every form still open (and the splash) goes before the plug-in does: a form destroys its
    // plug-in instance, which must not outlive the plug-in.
    while (!wxTopLevelWindows.empty()) {
        wxWindow* window = wxTopLevelWindows.GetFirst()->GetData();
        delete window;
    }
    m_pMainForm = nullptr;
}

void App::Shutdown(int exitStatus) {
    if (m_bShutDown) return;
    m_bShutDown = true;
    DestroyForms();
    if (m_bCommandCentreStarted && !CommandCentre::GetSingleton()->Shutdown()) {
        // A command still runs on the command thread: module state is in use under it, so
        // nothing more is shut down and the process ends here.
        std::fflush(nullptr);
        ::_exit(exitStatus);
    }
    VornFormOSX::RemovePrivateTempDir();
    FlashHost::GetSingleton()->Shutdown();
    // libcurl, when a transfer loaded it, stays set up to the process's end (core/curlapi.cpp).
}
