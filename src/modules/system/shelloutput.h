// The standard output of a shell command line, kept as UTF-8 text line by line.
#pragma once

#include <cstddef>
#include <string>

// At most this much output is collected; then the pipe is closed and the text so far is kept.
constexpr size_t kMaxShellOutputBytes = size_t(64) << 20;

// Splits bytes after each line feed and keeps each line that is valid UTF-8 on its own (up to
// a NUL byte, which ends a line's text); an invalid line adds nothing. Linear in the size.
std::string KeepUtf8Lines(std::string bytes);

// Runs the text with /bin/sh -c (standard input /dev/null, standard error the runtime's) and
// returns its output through KeepUtf8Lines; waits until the command has ended. An empty text
// starts nothing and gives "".
std::string RunShellForOutput(const std::string& command, size_t maxBytes = kMaxShellOutputBytes);
