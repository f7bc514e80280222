// The runtime's process entry: the toolkit's entry runs VornApp (OnInit, OnRun, OnExit) and its
// result is the exit status.
#include "app/app.h"
#include "app/vornformevents.h"
#include "app/vornapp.h"
#include "core/builtinmodules.h"
#include "modules/browser/browserprint.h"
#include "modules/menu/qelmenu.h"

wxIMPLEMENT_APP_NO_MAIN(VornApp);

int main(int argc, char** argv) {
    App::GetSingleton().SetBuiltinModules(BuiltinModules());
    BrowserPrint::SetHandler(BrowserPrint::RunPrintDialog);
    // TODO(start-up): the forms' window events reach the movies through the Application
    // module's dispatchers (qelApplication::DispatchAppEvents, DispatchAppEventsToForm). Install
    // them here with SetFormEventSinks (app/vornformevents.h, keeping the exitHandler VornApp
    // sets) once that module is built.
    FormEventSinks sinks = GetFormEventSinks();
    sinks.mainMenuEventsToForm = qelMenu::DispatchMainMenuEventsToForm;
    SetFormEventSinks(std::move(sinks));
    return wxEntry(argc, argv);
}
