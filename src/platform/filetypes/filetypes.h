// File kinds and the applications that open them. Paths and texts are UTF-8.
#pragma once

#include <string>

namespace filetypes {

// The human-readable kind of an existing item ("folder", "plain text document"), from its
// content type; empty when the item does not exist or has no known type.
std::string KindText(const std::string& path);

// The desktop entry file (its full path) of the default application for files with this
// extension (without a leading dot); empty when there is none.
std::string DefaultApplicationFor(const std::string& extension);

}  // namespace filetypes
