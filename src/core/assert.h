// Assertions for programming errors (never for a movie's input): the message names the
// expression, the function, the source file and the line, and the process aborts.
#pragma once

[[noreturn]] void QelAssertFailed(const char* expression, const char* function, const char* file, int line);

#define QEL_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : QelAssertFailed(#expr, __func__, __FILE__, __LINE__))
