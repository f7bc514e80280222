// The rules that turn a form record into the embed parameters, window style, position and size
// of its form, and the style names of the run-time creation. Pure functions over the record,
// the package's display mode and the display size, so that they hold without a display.
#pragma once

#include "flashhost/createparams.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <memory>

class CPackageForm;

namespace formcreation {

enum DisplayMode { kWindow = 0, kScreenSaver = 1, kFullScreen = 2 };

// Menu, play and loop on; "#rrggbb" from the record's 0x00BBGGRR colour; wmode 2 for a
// transparent form, else 4 (direct mode) or 1; scale from the two scale flags in the window
// and full-screen modes (1 otherwise); quality 32.
createParams_t MakeCreateParams(const CPackageForm& record, int displayMode);

// Pixels as stored, or per cent of the display (rounded half away from zero); (0, 0) for any
// other unit.
wxSize SizeFromRecord(const CPackageForm& record, const wxSize& display);
// Centred by the form's pixel size, else pixels or per cent of the display; (0, 0) otherwise.
wxPoint PositionFromRecord(const CPackageForm& record, const wxSize& display);

struct FormLayout {
    wxPoint position;
    wxSize size;
    long style = 0;
    bool borderless = false;  // border 5: made borderless once the window exists
};
// Position, size and window style of a form; firstForm: no form was made before it.
FormLayout LayoutFromRecord(const CPackageForm& record, int displayMode, bool firstForm, const wxSize& display);

// The style names of the run-time creation (case-sensitive): kind and border.
bool StyleFromName(const wxString& name, int& kind, int& border);

// A record for a form made at run time: the record defaults, then the name, geometry in
// pixels, kind and border, caption and every box on, exact-fit scaling, visible, full opacity.
std::unique_ptr<CPackageForm> MakeRuntimeRecord(const wxString& name, int kind, int border, int x, int y, int w,
                                                int h);

// The refusals of the run-time creation that need no form table: an unknown style name, no
// file at path, an extension other than "swf" in any case, or a file that is not an SWF movie.
bool AcceptRuntimeMovie(const wxString& style, const wxString& path, int& kind, int& border);

}  // namespace formcreation
