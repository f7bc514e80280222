// One movie's handle on the application. Every window operation acts on the main form (window
// id 0), looked up in the form table inside one main-thread job: a main form that has closed
// gives the neutral result.
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <memory>
#include <vector>

class Speech;

// What the text queries return for a missing value; the commands turn exactly it into Null.
extern const char* const kNotFound;

class Application : public EventDispatcher {
public:
    Application(int formId, int instanceId);
    ~Application() override;

    void bringToFront();
    bool createForm(const wxString& name, const wxString& style, const wxString& path, int x, int y, int width,
                    int height);
    void delay(int ms);
    void doEvents() {}
    void enableExitHandler();
    void exit(const wxString& caption, const wxString& message);
    void exitWithCode(int code);
    wxString getCMDParams(int index);
    wxString getEnvVar(const wxString& name);
    wxString getSecureVar(const wxString& name);
    wxString getGlobalVar(const wxString& name);
    std::vector<wxString> getFormNames();
    void maximize();
    void minimize();
    void minimizeToTray(bool) {}
    void printVar(const wxString&, bool) {}
    void restore();
    bool say(const wxString& text, bool async);
    void sendToBack();
    void setEnvVar(const wxString& name, const wxString& value);
    void shake(int count);
    wxString get_filename();
    bool get_isMinimized();
    wxString get_path();
    wxString get_title();
    void set_title(const wxString& title);
    void set_windowStaysOnTop(bool onTop);

    // The folder that holds the bundle, and the bundle's file name with its extension.
    static wxString GetBundlePath();
    static wxString GetAppBundleName();
    // The delay's clamp: 0 to 65535 milliseconds.
    static int ClampDelay(int ms);

private:
    std::unique_ptr<Speech> m_pSpeech;
};
