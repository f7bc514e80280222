// The built-in command modules, in the runtime's fixed order (generated at build time).
#pragma once

#include "core/module.h"

#include <vector>

std::vector<module_t*> BuiltinModules();
