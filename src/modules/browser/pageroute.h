// The parts of the web view that need no display: where a "goto" text goes, and how a page's
// bytes become text.
#pragma once

#include <wx/string.h>

#include <string>

// The two things a "goto" can ask of the web engine.
class PageEngine {
public:
    virtual ~PageEngine() = default;
    // Runs the whole text as a script in the page and waits for it to end.
    virtual void Evaluate(const wxString& script) = 0;
    // Loads the text, unchanged, as an address.
    virtual void Load(const wxString& url) = 0;
};

// Text whose first ten characters are "javascript" (lower case) is run as a script, whole (a
// leading "javascript:" reads as a label); an empty text does nothing; anything else is loaded
// as it stands.
void RouteGoto(PageEngine& engine, const wxString& text);

// A page's bytes as text: by the charset named in its Content-Type header value (when the
// toolkit knows it), else as UTF-8 when they are valid UTF-8, else as ISO-8859-1.
wxString DecodePageText(const std::string& bytes, const wxString& contentType);
