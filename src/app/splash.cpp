#include "app/splash.h"

#include "app/vornformevents.h"

#include <wx/evtloop.h>
#include <wx/timer.h>

wxBEGIN_EVENT_TABLE(qelSplash, wxSplashScreen)
    EVT_CLOSE(qelSplash::OnClose)
wxEND_EVENT_TABLE()

qelSplash::qelSplash(const wxBitmap& bitmap, int milliseconds)
    : wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, milliseconds, nullptr, wxID_ANY,
                     wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP) {}

void qelSplash::OnClose(wxCloseEvent& event) {
    if (const auto& sink = GetFormEventSinks().appEvents) sink("onSplashClosed", "{ }");
    event.Skip();  // the splash screen's own handling destroys the window
}

namespace {

// Ends a nested event loop when its time is up.
class LoopTimer : public wxTimer {
public:
    explicit LoopTimer(wxEventLoopBase& loop) : m_loop(loop) {}
    void Notify() override { m_loop.Exit(0); }

private:
    wxEventLoopBase& m_loop;
};

}  // namespace

void ShowSplashAndWait(const wxBitmap& bitmap, int milliseconds) {
    new qelSplash(bitmap, milliseconds);
    // Waiting with the events running keeps the splash painted and the application responsive,
    // where a sleep of the main thread would freeze both.
    wxGUIEventLoop loop;
    LoopTimer timer(loop);
    timer.StartOnce(milliseconds);
    loop.Run();
}
