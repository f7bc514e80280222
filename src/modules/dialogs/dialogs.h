// The prompt family's objects, and the order in which the module's dialogs are shown.
#pragma once

#include "core/eventdispatcher.h"

#include <functional>

class Dialogs : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;

    // The text the user confirmed; empty when cancelled.
    wxString inputBox(const wxString& caption, const wxString& defaultText);
    void prompt(const wxString& message);
    // A kind that is not "alert", "info", "confirm" or "error" shows nothing and gives false.
    bool promptAdv(const wxString& message, const wxString& kind);
    // Buttons "yesno", "okcancel" or "abortignore", read before the icon kind.
    bool promptModal(const wxString& message, const wxString& buttons, const wxString& icon);
    void SendSelectEvent() const;
    void SendCancelEvent() const;
};

// The module's dialogs, one at a time (main thread). A synchronous call shows at once; an
// asynchronous call that comes while a dialog of the module is open (its modal loop runs the
// pending calls) waits and is shown once the open ones have closed, in call order, so that
// the answers and events keep the order of the calls.
namespace DialogOrder {
void Run(bool async, std::function<void()> show);
// Drops the waiting dialogs (module shut-down).
void Clear();
}  // namespace DialogOrder
