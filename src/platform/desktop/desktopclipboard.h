// The system clipboard as text: GTK's CLIPBOARD selection, owned by the toolkit's connection
// (so the text lasts while the program that put it there runs). Main thread only; nothing is
// done without an X display.
#pragma once

#include <string>

namespace DesktopClipboard {

// Owns the clipboard with this UTF-8 text (the usual text targets); an empty text is a valid
// empty text.
void SetText(const std::string& utf8);
// Leaves the clipboard without an owner, whoever held it.
void Clear();
// Hands the text to a clipboard manager, where one runs, so that it outlives the program.
void Store();

}  // namespace DesktopClipboard
