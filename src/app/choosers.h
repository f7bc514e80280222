// The real file and folder choosers behind the Messages road: GTK's file chooser for opening
// and saving, the toolkit's folder dialog for folders. Main thread only; each runs
// application-modal without a parent window.
#pragma once

#include "core/messages.h"

#include <vector>

std::vector<wxString> RunChooser(const Messages::ChooserRequest& chooser);

// True when the name ends in "." and one of the types, compared without case; every name
// when there are no types.
bool NameHasType(const wxString& name, const std::vector<wxString>& types);
