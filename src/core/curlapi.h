// libcurl, opened at the first transfer instead of at start: with what it depends on (and the
// runtime does not) it is some 24 shared objects (nghttp2, ssh2, rtmp, ldap, kerberos, psl, idn2,
// gnutls...), which the dynamic loader would otherwise map at every start of the runtime, for the
// many movies that never fetch a URL. The types of the functions come from curl's own header.
//
//   const QEL::CurlApi* curl = QEL::LoadCurl();   // null: not installed
//   if (curl) handle = curl->curl_easy_init();
//
// In C++ curl.h defines curl_easy_setopt and curl_easy_getinfo as macros that give the same call
// back (its type checks, typecheck-gcc.h, are for C only): curl->curl_easy_setopt(h, option, v)
// still passes through them, which checks that there are three arguments, and nothing more. The
// value's type must be the option's, as with the library's own function: long, curl_off_t, a
// pointer or a function pointer.
#pragma once

#include <curl/curl.h>

namespace QEL {

// The functions the transfers call. curl_global_init is called by the loading alone.
#define QEL_CURL_FUNCTIONS(X)    \
    X(curl_easy_cleanup)         \
    X(curl_easy_getinfo)         \
    X(curl_easy_init)            \
    X(curl_easy_perform)         \
    X(curl_easy_setopt)          \
    X(curl_global_init)          \
    X(curl_multi_add_handle)     \
    X(curl_multi_cleanup)        \
    X(curl_multi_info_read)      \
    X(curl_multi_init)           \
    X(curl_multi_perform)        \
    X(curl_multi_poll)           \
    X(curl_multi_remove_handle)  \
    X(curl_slist_append)         \
    X(curl_slist_free_all)

struct CurlApi {
#define QEL_CURL_MEMBER(name) decltype(&::name) name;
    QEL_CURL_FUNCTIONS(QEL_CURL_MEMBER)
#undef QEL_CURL_MEMBER
};

// Opens the library, looks the functions up and runs the library's global set-up
// (curl_global_init, all features), once per process (any thread); null when the library or a
// function is missing or the set-up fails, which is logged (syslog) once. The library stays
// loaded and set up. A transfer without it fails as one to an unreachable server does.
const CurlApi* LoadCurl();

}  // namespace QEL
