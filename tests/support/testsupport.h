// Helpers for tests that run commands: the toolkit (without a display) is started once for the
// test program, message boxes are recorded and answered, and the main thread's pending events
// can be run until a condition holds.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <functional>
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

}  // namespace testsupport
