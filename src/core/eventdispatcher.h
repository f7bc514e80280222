// The base of every module object that reports to a movie: it remembers the form and the
// movie-side object of the call that made it.
#pragma once

#include <wx/string.h>

#include <string>

class EventDispatcher {
public:
    EventDispatcher(int formId, int instanceId) : formId(formId), instanceId(instanceId) {}
    virtual ~EventDispatcher() = default;

    // Callable from any thread; data is JSON text.
    void SendEvent(const wxString& name, const wxString& data) const;
    void SendEvent(const wxString& name, const std::string& utf8Data) const;

    int formId;
    int instanceId;
};
