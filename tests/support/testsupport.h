// Helpers for tests that run commands: the toolkit (without a display) is started once for the
// test program, message boxes are recorded and answered, and the main thread's pending events
// can be run until a condition holds.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// Starts the toolkit once (safe to call from every test).
void EnsureToolkit();

// Runs pending main-thread events until done() is true or timeoutMs has passed; returns done().
// The bound only ends a test that hangs: a loaded machine may take seconds for what is quick.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);
// Runs pending events for about ms milliseconds.
void PumpFor(int ms);

// Records message boxes ("caption: text") and answers them with answer.
class MessageRecorder {
public:
    explicit MessageRecorder(int answer = 0x0002 /* wxYES */);
    ~MessageRecorder();
    std::vector<std::string> Take();
    void SetAnswer(int answer) { m_answer = answer; }
    // Answers for prompts: ok and the text entered.
    void SetPromptAnswer(bool ok, const wxString& text);

private:
    int m_answer;
    bool m_promptOk = false;
    wxString m_promptText;
    std::vector<std::string> m_messages;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A loopback server: a Python script run with /usr/bin/python3 that prints "ports <p1> [<p2>...]"
// once it listens and serves until its standard input closes (when the object goes).
class PortServer {
public:
    explicit PortServer(const std::string& script, int timeoutMs = 30000);
    ~PortServer();
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;
    bool ok() const { return !m_ports.empty(); }
    // The i-th port it printed, or 0.
    int port(size_t i) const { return i < m_ports.size() ? m_ports[i] : 0; }

private:
    FILE* m_input = nullptr;
    std::vector<int> m_ports;
};

// A synchronous reply "<string>BASE64</string>" (the form every command's reply takes).
bool IsStringReply(const std::string& reply);
// The JSON text inside such a reply. Any other reply fails the test and gives "".
std::string DecodeReply(const std::string& reply);

// ---- JSON of the calls tests send ----

// A JSON string: quote, backslash and control characters escaped (controls as \u00XX), every
// other byte, UTF-8 included, as it stands.
std::string JsonString(const std::string& text);

// One value of a call array: a text (escaped), a whole number, a boolean, or JSON as it stands.
class JsonValue {
public:
    JsonValue(const std::string& text) : m_json(JsonString(text)) {}
    JsonValue(const char* text) : m_json(JsonString(text)) {}
    JsonValue(int value) : m_json(std::to_string(value)) {}
    JsonValue(long value) : m_json(std::to_string(value)) {}
    JsonValue(long long value) : m_json(std::to_string(value)) {}
    JsonValue(unsigned value) : m_json(std::to_string(value)) {}
    JsonValue(unsigned long value) : m_json(std::to_string(value)) {}
    JsonValue(bool value) : m_json(value ? "true" : "false") {}
    // JSON written by the test itself: an array, an object, null, a number in a chosen form.
    static JsonValue Raw(std::string json) {
        JsonValue value(0);
        value.m_json = std::move(json);
        return value;
    }
    const std::string& json() const { return m_json; }

private:
    std::string m_json;
};

// The call array ["command", value, ...], as a movie sends it.
std::string CallJson(const std::string& command, std::initializer_list<JsonValue> values = {});
// The same for values a helper gathers, such as an object's id followed by its caller's values.
std::string CallJson(const std::string& command, const std::vector<JsonValue>& values);

}  // namespace testsupport
