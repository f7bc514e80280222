// Opening files that are regular files, or for writing become one: a fifo, a device or a socket
// named by a movie is refused at once instead of blocking the command that reads or writes it (a
// fifo without a writer or a reader would hold the thread for ever).
#pragma once

#include <cstdio>
#include <sys/types.h>

namespace QEL {

// open(2) with O_WRONLY | O_CREAT and the given extra flags (O_TRUNC, O_APPEND, O_NOFOLLOW...),
// never blocking; the descriptor is blocking again when returned. -1 for anything that is not a
// regular file, an empty or null path, or a failed open.
int OpenRegularForWriting(const char* path, int extraFlags, mode_t mode = 0666);

// The same as a stdio stream: append false empties the file, true writes at its end.
FILE* OpenRegularStreamForWriting(const char* path, bool append);

// open(2) with O_RDONLY, never blocking; -1 for anything that is not a regular file, an empty or
// null path, or a failed open. (O_NONBLOCK changes nothing for a regular file's reads.)
int OpenRegularForReading(const char* path);
// The same as a stdio stream ("rb").
FILE* OpenRegularStreamForReading(const char* path);

}  // namespace QEL
