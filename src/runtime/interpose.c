/* The path-taking libc functions, defined in the runtime executable so that every caller in the
 * process (the plug-in, the toolkit, the runtime) reaches them first. Each passes its paths
 * through qelHookRedirect and calls the next definition (libc's, or a sanitizer's) found with
 * dlsym(RTLD_NEXT). glibc calls itself internally, so fopen does not reach open: both are
 * covered, with the 64-bit, fortified and old stat entry points that libraries built against
 * other glibc versions or with _FILE_OFFSET_BITS=64 import.
 *
 * Built without _FORTIFY_SOURCE and _FILE_OFFSET_BITS, so that the names below are the plain
 * ones, and with -fno-delete-null-pointer-checks: a null path must reach the real function
 * (which fails with EFAULT) despite the headers' nonnull attributes. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define QEL_PATH_MAX 4096

const char* qelHookRedirect(const char* path, char* buf, size_t capacity);
int qelHookCursorSuppressed(void);

/* The next definition of a name, resolved once per name (a race only repeats the look-up). */
static void* next_symbol(_Atomic(void*)* slot, const char* name) {
    void* fn = atomic_load_explicit(slot, memory_order_acquire);
    if (!fn) {
        fn = dlsym(RTLD_NEXT, name);
        atomic_store_explicit(slot, fn, memory_order_release);
    }
    return fn;
}

#define REAL(type, name)                           \
    static _Atomic(void*) slot_##name;            \
    __typeof__(type) real_##name = (__typeof__(type))next_symbol(&slot_##name, #name); \
    if (!real_##name) {                            \
        errno = ENOSYS;                            \
        return -1;                                 \
    }

#define REAL_PTR(type, name)                       \
    static _Atomic(void*) slot_##name;            \
    __typeof__(type) real_##name = (__typeof__(type))next_symbol(&slot_##name, #name); \
    if (!real_##name) {                            \
        errno = ENOSYS;                            \
        return NULL;                               \
    }

/* Declares buf_v and redirects v into p_v; fails the call when the result does not fit. */
#define REDIRECT(v, fail)                                          \
    char buf_##v[QEL_PATH_MAX];                                    \
    const char* p_##v = qelHookRedirect(v, buf_##v, QEL_PATH_MAX); \
    if (v && !p_##v) {                                             \
        errno = ENAMETOOLONG;                                      \
        return fail;                                               \
    }

static int takes_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t mode_argument(int flags, va_list args) {
    return takes_mode(flags) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    REAL(int (*)(const char*, int, ...), open);
    REDIRECT(path, -1);
    return real_open(p_path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    REAL(int (*)(const char*, int, ...), open64);
    REDIRECT(path, -1);
    return real_open64(p_path, flags, mode);
}

int __open_2(const char* path, int flags) {
    REAL(int (*)(const char*, int), __open_2);
    REDIRECT(path, -1);
    return real___open_2(p_path, flags);
}

int __open64_2(const char* path, int flags) {
    REAL(int (*)(const char*, int), __open64_2);
    REDIRECT(path, -1);
    return real___open64_2(p_path, flags);
}

/* A relative path is left alone by the redirection, so dirfd needs no look. */
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    REAL(int (*)(int, const char*, int, ...), openat);
    REDIRECT(path, -1);
    return real_openat(dirfd, p_path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    REAL(int (*)(int, const char*, int, ...), openat64);
    REDIRECT(path, -1);
    return real_openat64(dirfd, p_path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) {
    REAL(int (*)(int, const char*, int), __openat_2);
    REDIRECT(path, -1);
    return real___openat_2(dirfd, p_path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    REAL(int (*)(int, const char*, int), __openat64_2);
    REDIRECT(path, -1);
    return real___openat64_2(dirfd, p_path, flags);
}

int creat(const char* path, mode_t mode) {
    REAL(int (*)(const char*, mode_t), creat);
    REDIRECT(path, -1);
    return real_creat(p_path, mode);
}

int creat64(const char* path, mode_t mode) {
    REAL(int (*)(const char*, mode_t), creat64);
    REDIRECT(path, -1);
    return real_creat64(p_path, mode);
}

int mkdir(const char* path, mode_t mode) {
    REAL(int (*)(const char*, mode_t), mkdir);
    REDIRECT(path, -1);
    return real_mkdir(p_path, mode);
}

int stat(const char* path, struct stat* buf) {
    REAL(int (*)(const char*, struct stat*), stat);
    REDIRECT(path, -1);
    return real_stat(p_path, buf);
}

int stat64(const char* path, struct stat64* buf) {
    REAL(int (*)(const char*, struct stat64*), stat64);
    REDIRECT(path, -1);
    return real_stat64(p_path, buf);
}

int lstat(const char* path, struct stat* buf) {
    REAL(int (*)(const char*, struct stat*), lstat);
    REDIRECT(path, -1);
    return real_lstat(p_path, buf);
}

int lstat64(const char* path, struct stat64* buf) {
    REAL(int (*)(const char*, struct stat64*), lstat64);
    REDIRECT(path, -1);
    return real_lstat64(p_path, buf);
}

/* The stat entry points of binaries built against glibc before 2.33. This glibc keeps them
 * only as compatibility symbols, which a plain look-up may not find: on this ABI their
 * structures are those of stat and stat64, so the modern calls serve in their place. */
#define XSTAT(name, modern, type)                                                      \
    int name(int ver, const char* path, type* buf) {                                  \
        static _Atomic(void*) slot_old;                                                \
        static _Atomic(void*) slot_new;                                                \
        int (*real_old)(int, const char*, type*) =                                     \
            (int (*)(int, const char*, type*))next_symbol(&slot_old, #name);           \
        int (*real_new)(const char*, type*) =                                          \
            real_old ? NULL : (int (*)(const char*, type*))next_symbol(&slot_new, #modern); \
        if (!real_old && !real_new) {                                                  \
            errno = ENOSYS;                                                            \
            return -1;                                                                 \
        }                                                                              \
        REDIRECT(path, -1);                                                            \
        return real_old ? real_old(ver, p_path, buf) : real_new(p_path, buf);          \
    }

XSTAT(__xstat, stat, struct stat)
XSTAT(__xstat64, stat64, struct stat64)
XSTAT(__lxstat, lstat, struct stat)
XSTAT(__lxstat64, lstat64, struct stat64)

int chmod(const char* path, mode_t mode) {
    REAL(int (*)(const char*, mode_t), chmod);
    REDIRECT(path, -1);
    return real_chmod(p_path, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
    REAL(int (*)(const char*, uid_t, gid_t), chown);
    REDIRECT(path, -1);
    return real_chown(p_path, owner, group);
}

int rename(const char* from, const char* to) {
    REAL(int (*)(const char*, const char*), rename);
    REDIRECT(from, -1);
    REDIRECT(to, -1);
    return real_rename(p_from, p_to);
}

int unlink(const char* path) {
    REAL(int (*)(const char*), unlink);
    REDIRECT(path, -1);
    return real_unlink(p_path);
}

FILE* fopen(const char* path, const char* mode) {
    REAL_PTR(FILE * (*)(const char*, const char*), fopen);
    REDIRECT(path, NULL);
    return real_fopen(p_path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    REAL_PTR(FILE * (*)(const char*, const char*), fopen64);
    REDIRECT(path, NULL);
    return real_fopen64(p_path, mode);
}

FILE* freopen(const char* path, const char* mode, FILE* stream) {
    REAL_PTR(FILE * (*)(const char*, const char*, FILE*), freopen);
    REDIRECT(path, NULL);
    return real_freopen(p_path, mode, stream);
}

FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    REAL_PTR(FILE * (*)(const char*, const char*, FILE*), freopen64);
    REDIRECT(path, NULL);
    return real_freopen64(p_path, mode, stream);
}

/* The plug-in's cursor hiding does nothing once the redirection is installed; the runtime's
 * own cursor commands call the real functions (Hooking::RealHideCursor). */
void XFixesHideCursor(void* display, unsigned long window) {
    static _Atomic(void*) slot;
    void (*real)(void*, unsigned long) = (void (*)(void*, unsigned long))next_symbol(&slot, "XFixesHideCursor");
    if (!qelHookCursorSuppressed() && real) real(display, window);
}

void XFixesShowCursor(void* display, unsigned long window) {
    static _Atomic(void*) slot;
    void (*real)(void*, unsigned long) = (void (*)(void*, unsigned long))next_symbol(&slot, "XFixesShowCursor");
    if (!qelHookCursorSuppressed() && real) real(display, window);
}
