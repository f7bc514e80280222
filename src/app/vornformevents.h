// Where the form windows send what happens to them: window events to the Application module's
// dispatchers, menu clicks to the Menu module's, and whether the application's exit handler is
// set (which turns a close into an event). Start-up installs the real ones; until a module
// exists its sink is empty and the event goes nowhere. Tests install recorders. Main thread.
#pragma once

#include <wx/string.h>

#include <functional>

struct FormEventSinks {
    // To the movie objects of the whole application (qelApplication::DispatchAppEvents).
    std::function<void(const wxString& name, const wxString& data)> appEvents;
    // To the movie objects of one form (qelApplication::DispatchAppEventsToForm); also
    // receives the plug-in view's "onDragDrop".
    std::function<void(int formId, const wxString& name, const wxString& data)> appEventsToForm;
    // To a form's menu-bar objects (qelMenu::DispatchMainMenuEventsToForm).
    std::function<void(int formId, const wxString& name, const wxString& data)> mainMenuEventsToForm;
    // App::m_bExitHandler.
    std::function<bool()> exitHandler;
};

// Replaces every sink (an empty member means nowhere / false).
void SetFormEventSinks(FormEventSinks sinks);
const FormEventSinks& GetFormEventSinks();
