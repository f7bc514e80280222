// The script of the AppleScript module: one script component, one source text, one compiled
// script and the value of the last run, with the texts the movie reads back. Every component
// operation runs under one lock; the four texts sit under a small lock of their own, so reading
// them never waits for a running script. A run stops with -128 once the runtime shuts down.
#pragma once

#include "platform/scriptcomponent/scriptcomponent.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAppleScriptAPI {
public:
    static CAppleScriptAPI& GetSingleton();

    // Opens the component for a new script; an empty pointer means none could be opened.
    using ComponentFactory = std::unique_ptr<scriptcomponent::ScriptComponent> (*)();
    static std::unique_ptr<scriptcomponent::ScriptComponent> OpenDefaultComponent();
    // For tests: the factory the next setScript uses.
    static void SetComponentFactory(ComponentFactory factory);

    // Texts are UTF-8. Names and values reach the component cut to at most 255 bytes, at a
    // character boundary.
    static constexpr size_t kNameLimit = 255;

    void setScript(const std::string& text);
    bool compileScript();
    bool runScript();
    std::string getLastCompileError();
    std::string getLastError();
    std::string getResult();
    std::string getScriptText();
    std::string getProperty(const std::string& name);
    void setProperty(const std::string& name, const std::string& value);
    bool runEvent(const std::string& name, const std::vector<std::string>& parameters);
    // The result code of the last run or handler call (not shown to the movie).
    int getLastResultCode();

private:
    CAppleScriptAPI() = default;
    void SetText(std::string CAppleScriptAPI::*field, const std::string& value);
    void DisposeValue();

    std::mutex m_textMutex;
    std::string m_lastCompileError;
    std::string m_lastError;
    std::string m_scriptText;
    std::string m_result;

    std::mutex m_componentMutex;
    std::unique_ptr<scriptcomponent::ScriptComponent> m_component;
    std::string m_source;  // UTF-8 with CR for each backslash-r pair
    int m_lastResultCode = 0;
    scriptcomponent::ScriptId m_scriptId = 0;
    scriptcomponent::ValueId m_valueId = 0;
};
