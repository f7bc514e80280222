// The built-in loader movie (an SWF 8 built from src/app/loader at build time): the form's
// default loader for movies older than SWF version 9.
#pragma once

#include <vector>

std::vector<unsigned char> BuiltinLoaderMovie();
