// The runtime's own reply writer (not part of the variant functions extensions see).
#pragma once

#include "core/variant.h"

#include <string>

// before + the Base64 of qelVariantStringify's text + after, written in one pass into a string
// of its final size (the text itself is never held whole).
std::string qelVariantTextBase64(qelVariant value, const char* before, const char* after);
