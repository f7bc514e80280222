#include "core/messages.h"

#include "core/mainthread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <mutex>

namespace {

std::mutex g_mutex;
Messages::BoxHandler g_box;
Messages::PromptHandler g_prompt;

}  // namespace

namespace Messages {

void SetBoxHandler(BoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_box = std::move(handler);
}

void SetPromptHandler(PromptHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prompt = std::move(handler);
}

int Show(const wxString& text, const wxString& caption, long style) {
    BoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_box;
    }
    const int fallback = (style & wxYES_NO) ? wxYES : wxOK;
    if (!handler) return fallback;
    int answer = (style & wxCANCEL) ? wxCANCEL : (style & wxYES_NO) ? wxNO : wxOK;
    // Copies: the work may outlive nothing of the caller's, but runs while the caller waits.
    const wxString t = text, c = caption;
    if (!RunOnMainThread([&] { answer = handler(t, c, style); })) return (style & wxYES_NO) ? wxNO : wxOK;
    return answer;
}

void ShowLater(const wxString& text, const wxString& caption, long style) {
    if (wxIsMainThread() || !wxAppConsole::GetInstance()) {
        Show(text, caption, style);
        return;
    }
    const wxString t = text, c = caption;
    wxAppConsole::GetInstance()->CallAfter([t, c, style] { Show(t, c, style); });
}

bool Prompt(const wxString& message, const wxString& caption, const wxString& defaultValue, bool password,
            wxString& answer) {
    PromptHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_prompt;
    }
    if (!handler) return false;
    bool ok = false;
    wxString entered;
    const wxString m = message, c = caption, d = defaultValue;
    if (!RunOnMainThread([&] { ok = handler(m, c, d, password, entered); })) return false;
    answer = entered;
    return ok;
}

}  // namespace Messages
