// The splash screen: the package's image, centred, on top, closing after its time-out or on a
// click. Its close tells the movies ("onSplashClosed").
#pragma once

#include <wx/splash.h>

class qelSplash : public wxSplashScreen {
public:
    qelSplash(const wxBitmap& bitmap, int milliseconds);

private:
    void OnClose(wxCloseEvent& event);
    wxDECLARE_EVENT_TABLE();
};

// Shows the image for milliseconds and returns after that time, running the event loop while
// it waits (the splash paints and closes itself; nothing else of the start-up runs meanwhile).
void ShowSplashAndWait(const wxBitmap& bitmap, int milliseconds);
