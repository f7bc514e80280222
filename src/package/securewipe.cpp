#include "package/securewipe.h"

#include <string.h>

void SecureWipe(void* data, size_t length) {
    // glibc's explicit_bzero is a wipe the compiler may not drop as a dead store.
    if (data != nullptr && length > 0) explicit_bzero(data, length);
}
