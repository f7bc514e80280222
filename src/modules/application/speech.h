// The speech of one Application object: "onSayComplete" { } goes to the movie object that made
// it, for each text spoken to its end.
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <cstdint>

class Speech : public EventDispatcher {
public:
    Speech(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Speech() override = default;

    virtual bool Initialise() = 0;
    virtual void Shutdown() = 0;
    // Queues the text and returns at once; false after Shutdown.
    virtual bool Say(const wxString& text, bool async) = 0;
};

// Over the process's espeak-ng engine. A Say while this object still speaks stops its current
// text and drops its waiting ones without events. The engine finds the object again by a serial
// in a registry of live speech objects, so that an end never reaches a deleted one.
class SpeechEspeak : public Speech {
public:
    SpeechEspeak(int formId, int instanceId);
    ~SpeechEspeak() override;

    bool Initialise() override;
    void Shutdown() override;
    bool Say(const wxString& text, bool async) override;

    // The module's shut-down: every text stops, the engine ends (bounded).
    static void ShutdownEngine();

private:
    uint64_t m_serial;
    bool m_bShutDown = false;
};
