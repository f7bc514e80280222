// The embed parameters of a form's plug-in instance, filled by the form creation and read by
// FlashInstance::New.
#pragma once

#include <wx/string.h>

struct createParams_t {
    bool menu = true;
    bool play = true;
    bool loop = true;
    wxString bgcolour;   // "#rrggbb", or empty for none
    wxString flashvars;  // empty for none
    int wmode = 1;       // 1 opaque, 2 transparent, 4 direct
    int scale = 1;       // 1 showall, 2 noborder, 4 exactfit, 8 noscale
    int quality = 32;    // 1 low, 2 autolow, 4 autohigh, 8 medium, 16 high, 32 best
    int align = 1;       // not passed to the plug-in
    int salign = 1;      // not passed to the plug-in
};
