// ChildEnvironment() lives in core/environment.h; this name stays only for the sources that still
// include it (shelloutput.cpp).
#pragma once

#include "core/environment.h"
