// Runs module commands through the dispatcher as a movie object of a headless form would, and
// collects the events that reach that form.
#pragma once

#include "common/headlessform.h"

#include <string>
#include <vector>

namespace testservers {

class ModuleClient {
public:
    explicit ModuleClient(int formId = 1, int instanceId = 7);
    // The reply of a synchronous call, decoded to its JSON text.
    std::string Call(const std::string& json, bool async = false);
    // Pumps until count events have arrived in all (or timeoutMs passed); returns them all. The
    // bound only ends a hung test: a loaded machine took more than 10 s for a small download.
    std::vector<RecordedEvent> WaitForEvents(size_t count, int timeoutMs = 60000);
    // Pumps for ms and returns what arrived, clearing the list.
    std::vector<RecordedEvent> TakeEvents(int ms = 50);
    // "name data" of each event, for compact comparisons.
    static std::vector<std::string> Names(const std::vector<RecordedEvent>& events);

private:
    HeadlessForm m_form;
    int m_formId, m_instanceId;
    std::vector<RecordedEvent> m_events;
};

}  // namespace testservers
