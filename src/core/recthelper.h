// Placement of an embedded view (a web view, a PDF or movie view) over a form's movie. The
// movie writes the position and size as free texts: a number of pixels, a per-cent value for
// the size ("50%"), or a keyword for the position ("c", "l"/"r", "t"/"b", any letter case).
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

// Turns the four texts into a rectangle inside an area of areaWidth x areaHeight, relative to
// its top-left corner. The size comes first, so the keywords place the view by its final size:
// "c" centres it, "l"/"t" put it at 0, "r"/"b" against the far edge. A per-cent value is clamped
// to 1..100 and taken of the area exactly (area * p / 100, truncated). A pixel size passes as
// it stands; whether a size of 0 or less is acceptable is the caller's decision. False, with
// rect untouched, when a text is neither a number nor a per-cent value or keyword it allows.
bool CalcRect(int areaWidth, int areaHeight, const wxString& x, const wxString& y, const wxString& w,
              const wxString& h, wxRect& rect);
