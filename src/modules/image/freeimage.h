// FreeImage's types and constants for code that also uses wxWidgets: FreeImage.h defines
// _WINDOWS_ on other systems as a guard for its Windows type names, and wx headers seeing it
// would take the Windows path. The module calls the library through freeimageapi.h.
#pragma once

#include <FreeImage.h>

#undef _WINDOWS_
