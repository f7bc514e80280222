// FreeImage for code that also uses wxWidgets: FreeImage.h defines _WINDOWS_ on other systems
// as a guard for its Windows type names, and wx headers seeing it would take the Windows path.
#pragma once

#include <FreeImagePlus.h>

#undef _WINDOWS_
