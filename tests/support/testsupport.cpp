/*
 * Gives tests what they need around the code under test: wx events handled without a main loop,
 * recorded message boxes and prompts, temporary folders, a Python helper process, and command and
 * reply text. The recorder, the folder and the helper process are tied to objects, whose
 * destructors undo what the constructors set up. Failed setup does not throw by itself: it shows
 * as an empty path or an empty port list, which the test has to check.
 */
#include "support/testsupport.h"

#include "core/messages.h"
#include "package/base64.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport {

void EnsureToolkit() {
    static wxInitializer* initializer = nullptr;
    if (!initializer) {
        initializer = new wxInitializer();  // kept for the whole test program
    }
}

// The condition is tested again after the events and before the deadline, so an event that fulfils
// it counts even when time has just run out. A timeout of 0 still handles pending events once.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
        if (done()) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Handles what was queued during the last sleep.
    if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// The handlers hold a pointer to this object, so it must stay in place until its destructor
// removes them. Earlier handlers are not restored. Boxes are recorded as "caption: text", and
// prompts get "prompt " in front.
MessageRecorder::MessageRecorder(int answer) : m_answer(answer) {
    Messages::SetBoxHandler([this](const wxString& text, const wxString& caption, long) {
        m_messages.push_back(std::string(caption.utf8_str()) + ": " + std::string(text.utf8_str()));
        return m_answer;
    });
    Messages::SetPromptHandler([this](const wxString& message, const wxString& caption, const wxString&, bool,
                                      wxString& answer) {
        m_messages.push_back("prompt " + std::string(caption.utf8_str()) + ": " + std::string(message.utf8_str()));
        // The text is filled in even when the prompt is set to report a cancel.
        answer = m_promptText;
        return m_promptOk;
    });
}

MessageRecorder::~MessageRecorder() {
    Messages::SetBoxHandler(nullptr);
    Messages::SetPromptHandler(nullptr);
}

// The swap leaves the record empty, so the next call returns only newer messages.
std::vector<std::string> MessageRecorder::Take() {
    std::vector<std::string> taken;
    taken.swap(m_messages);
    return taken;
}

void MessageRecorder::SetPromptAnswer(bool ok, const wxString& text) {
    m_promptOk = ok;
    m_promptText = text;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "qeltest.XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    m_path = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

// The script must print a line such as "ports 4001 4002", which fills m_ports with 4001 and 4002.
// If that does not come in time, m_ports stays empty.
PortServer::PortServer(const std::string& script, int timeoutMs) {
    // The process id and the object's address keep servers that live at the same time from sharing
    // a file.
    const std::string portFile = "/tmp/qel_test_ports." + std::to_string(getpid()) + "." +
                                 std::to_string(reinterpret_cast<uintptr_t>(this));
    // The pipe is the script's standard input and stays open as long as this object lives; its
    // output goes to the file polled below.
    m_input = popen(("/usr/bin/python3 '" + script + "' > '" + portFile + "'").c_str(), "w");
    if (!m_input) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        std::string line;
        // Reaching the end of the file means the line break is not written yet. Without this test
        // a half-written "ports 40" would be taken as port 40.
        if (std::getline(in, line) && !in.eof()) {  // a whole line
            std::istringstream words(line);
            std::string word;
            if (words >> word && word == "ports") {
                for (int port = 0; words >> port;) m_ports.push_back(port);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unlink(portFile.c_str());
}

PortServer::~PortServer() {
    // pclose also waits for the script, so one that does not stop at the end of its input would
    // block here.
    if (m_input) pclose(m_input);  // closing its input ends it
}

// 17 is the length of both tags together (8 + 9), so they cannot overlap; an empty
// "<string></string>" still passes.
bool IsStringReply(const std::string& reply) {
    return reply.size() >= 17 && reply.compare(0, 8, "<string>") == 0 && reply.compare(reply.size() - 9, 9, "</string>") == 0;
}

std::string DecodeReply(const std::string& reply) {
    if (!IsStringReply(reply)) {
        ADD_FAILURE() << "not a string reply: " << reply;
        return std::string();
    }
    // Cuts off both tags: "<string>aGk=</string>" has 21 characters, so four are taken from
    // position 8, and "aGk=" decodes to "hi".
    return Base64::decode(reply.substr(8, reply.size() - 17));
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
    // they would fall into the branch for control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string CallJson(const std::string& command, std::initializer_list<JsonValue> values) {
    return CallJson(command, std::vector<JsonValue>(values));
}

// Builds one array with the command first; no values gives ["stop"] for the command stop. Each
// json() text goes in as it is, so it must already be valid JSON.
std::string CallJson(const std::string& command, const std::vector<JsonValue>& values) {
    std::string out = "[" + JsonString(command);
    for (const JsonValue& value : values) out += ", " + value.json();
    return out + "]";
}

}  // namespace testsupport
