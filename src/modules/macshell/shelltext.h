// How the output of a shell run is read as text: a byte-order mark chooses the encoding (UTF-8,
// UTF-16 or UTF-32, either byte order), else the bytes are UTF-8 when they are valid UTF-8, else
// ISO-8859-1. Every byte sequence gives text, so no output is lost. The result is UTF-8.
#pragma once

#include <string>

std::string ShellOutputToUtf8(const std::string& bytes);
