#include "package/securewipe.h"

#include <openssl/crypto.h>

void SecureWipe(void* data, size_t length) {
    if (data != nullptr && length > 0) OPENSSL_cleanse(data, length);
}
