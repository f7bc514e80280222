// The runtime's process entry: the toolkit's entry runs VornApp (OnInit, OnRun, OnExit) and its
// result is the exit status.
#include "app/app.h"
#include "app/loadermovie.h"
#include "app/vornapp.h"
#include "app/vornformevents.h"
#include "app/vornformosx.h"
#include "core/builtinmodules.h"
#include "core/host.h"
#include "modules/application/qelapplication.h"
#include "modules/browser/qelbrowser.h"
#include "modules/menu/qelmenu.h"

wxIMPLEMENT_APP_NO_MAIN(VornApp);

int main(int argc, char** argv) {
    App::GetSingleton().SetBuiltinModules(BuiltinModules());
    // What the modules need of the application (package, forms, exit, bundle) reaches it here.
    SetHost(&App::GetSingleton());
    VornFormOSX::SetLoaderMovie(BuiltinLoaderMovie());
    qelBrowser::UsePrintDialog();
    // The forms' window events reach the movies through the modules' dispatchers; VornApp::OnInit
    // keeps these when it adds the exit handler.
    FormEventSinks sinks = GetFormEventSinks();
    sinks.appEvents = qelApplication::DispatchAppEvents;
    sinks.appEventsToForm = qelApplication::DispatchAppEventsToForm;
    sinks.mainMenuEventsToForm = qelMenu::DispatchMainMenuEventsToForm;
    SetFormEventSinks(std::move(sinks));
    return wxEntry(argc, argv);
}
