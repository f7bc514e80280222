/*
 * Sends commands to the dispatcher under one form id and instance id, and gathers the events that
 * the form receives. Both event getters move the form's events into m_events and then hand that
 * list over, so no event is returned twice.
 */
#include "moduleclient.h"

#include "core/commandcentre.h"
#include "support/testsupport.h"

namespace testservers {

ModuleClient::ModuleClient(int formId, int instanceId)
    : m_form(formId, "form" + std::to_string(formId)), m_formId(formId), m_instanceId(instanceId) {}

std::string ModuleClient::Call(const std::string& json, bool async) {
    const std::string reply = CommandCentre::GetSingleton()->DispatchCommandUtf8(async, m_formId, m_instanceId, json);
    // A reply that is not in string form passes through unchanged.
    return testsupport::IsStringReply(reply) ? testsupport::DecodeReply(reply) : reply;
}

std::vector<RecordedEvent> ModuleClient::WaitForEvents(size_t count, int timeoutMs) {
    testsupport::PumpUntil(
        [&] {
            // Events add up over the pump rounds, so a timeout still returns the few that came.
            for (auto& e : m_form.TakeEvents()) m_events.push_back(e);
            return m_events.size() >= count;
        },
        timeoutMs);
    std::vector<RecordedEvent> events;
    events.swap(m_events);
    return events;
}

std::vector<RecordedEvent> ModuleClient::TakeEvents(int ms) {
    testsupport::PumpFor(ms);
    for (auto& e : m_form.TakeEvents()) m_events.push_back(e);
    std::vector<RecordedEvent> events;
    events.swap(m_events);
    return events;
}

std::vector<std::string> ModuleClient::Names(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.name + " " + e.data);
    return names;
}

}  // namespace testservers
