// What the Menu module does to a form's menu bar. Main thread only.
//
// Item ids come from one counter for every form, from the first id above the toolkit's
// standard ids on, and are never reused. A plain item that the movie checks becomes a check
// item at the same place; the mark on such an item is the movie's: the one last set is put
// back before a click is reported (the toolkit toggles it on a click).
#pragma once

#include <wx/string.h>

class wxFrame;
class wxMenuBar;

namespace menubar {

// The id the next inserted item takes (6000 in a fresh run).
int PeekNextId();

// Each gives false and changes nothing when the header (or the item in it) is not found.
// frame is the window the bar belongs to (null for none): after the bar's first header comes
// or its last goes, a form in the normal state is given back the client size it had.
bool InsertHeader(wxMenuBar& bar, wxFrame* frame, const wxString& title);
bool InsertItem(wxMenuBar& bar, const wxString& header, const wxString& label);
bool InsertDivider(wxMenuBar& bar, const wxString& header);
bool RemoveHeader(wxMenuBar& bar, wxFrame* frame, const wxString& header);
bool RemoveItem(wxMenuBar& bar, const wxString& header, const wxString& label);
bool EnableItem(wxMenuBar& bar, const wxString& header, const wxString& label, bool enable);
bool CheckItem(wxMenuBar& bar, const wxString& header, const wxString& label, bool check);

// Puts back the marks the movie set on the bar's check items.
void RestoreMarks(wxMenuBar& bar);

}  // namespace menubar
