// libcrypto, opened at the first protected movie instead of at start: the dynamic loader would
// otherwise map it and bind its 7,000 symbols at every start of the runtime, for the few packages
// that protect a movie. The types of the functions come from OpenSSL's own headers.
//
//   const CryptoApi* crypto = CryptoLibrary();   // null: not installed
//   if (crypto) size = crypto->EVP_PKEY_get_size(key);
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

// The functions protected movies use.
#define QEL_CRYPTO_FUNCTIONS(X)            \
    X(BIO_new)                             \
    X(BIO_new_mem_buf)                     \
    X(BIO_s_secmem)                        \
    X(BIO_ctrl)                            \
    X(BIO_free_all)                        \
    X(PEM_read_bio_PrivateKey)             \
    X(PEM_write_bio_PrivateKey_traditional) \
    X(EVP_PKEY_Q_keygen)                   \
    X(EVP_PKEY_get_base_id)                \
    X(EVP_PKEY_get_size)                   \
    X(EVP_PKEY_free)                       \
    X(EVP_PKEY_CTX_new_from_pkey)          \
    X(EVP_PKEY_CTX_free)                   \
    X(EVP_PKEY_CTX_set_rsa_padding)        \
    X(EVP_PKEY_encrypt_init)               \
    X(EVP_PKEY_encrypt)                    \
    X(EVP_PKEY_decrypt_init)               \
    X(EVP_PKEY_decrypt)

struct CryptoApi {
#define QEL_CRYPTO_MEMBER(name) decltype(&::name) name;
    QEL_CRYPTO_FUNCTIONS(QEL_CRYPTO_MEMBER)
#undef QEL_CRYPTO_MEMBER
};

// Opens the library and looks the functions up, once per process (any thread); null when the
// library or a function is missing, which is logged (syslog) once: a protected movie then does
// not unpack. The library stays loaded.
const CryptoApi* CryptoLibrary();
