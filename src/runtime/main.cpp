// The runtime's process entry: the toolkit's entry runs VornApp (OnInit, OnRun, OnExit) and its
// result is the exit status.
#include "app/app.h"
#include "app/vornapp.h"
#include "core/builtinmodules.h"
#include "modules/browser/browserprint.h"

wxIMPLEMENT_APP_NO_MAIN(VornApp);

int main(int argc, char** argv) {
    App::GetSingleton().SetBuiltinModules(BuiltinModules());
    BrowserPrint::SetHandler(BrowserPrint::RunPrintDialog);
    // TODO(start-up): the forms' window events reach the movies through the Application and Menu
    // modules' dispatchers (qelApplication::DispatchAppEvents, DispatchAppEventsToForm,
    // qelMenu::DispatchMainMenuEventsToForm). Install them here with SetFormEventSinks
    // (app/vornformevents.h, keeping the exitHandler VornApp sets) once those modules are built.
    return wxEntry(argc, argv);
}
