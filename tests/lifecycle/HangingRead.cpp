// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD: a read() of the file named in MCS52_HANG_READ never
// returns, as a read from a stalled network mount or a device that gives nothing. The file is a
// regular file, so the program's checks before the read pass. The read waits in the kernel, on a pipe
// that no one writes, so a signal's handler runs in it as in any blocked read: the read goes on
// waiting after a handler installed with SA_RESTART, and fails with EINTR after one without.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kMostDescriptors = 4096;
std::array<std::atomic<bool>, kMostDescriptors> s_hangs {};

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using Read = ssize_t (*)(int, void *, size_t);

Read realRead()
{
    static const Read read = next<Read>("read");
    return read;
}

// The read end of a pipe whose write end stays open and is never written.
int neverReady()
{
    static std::once_flag made;
    static int ends[2] = { -1, -1 };
    std::call_once(made, [] {
        if (::pipe2(ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;
    });
    return ends[0];
}

int opened(int descriptor, const char *path)
{
    if (descriptor >= 0 && descriptor < kMostDescriptors) {
        const char *hanging = std::getenv("MCS52_HANG_READ");
        s_hangs[size_t(descriptor)] = hanging && path && std::strcmp(path, hanging) == 0;
    }
    return descriptor;
}

bool hangs(int descriptor)
{
    return descriptor >= 0 && descriptor < kMostDescriptors && s_hangs[size_t(descriptor)];
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

using Open = int (*)(const char *, int, ...);
using OpenAt = int (*)(int, const char *, int, ...);

} // namespace

// The mode comes only with the flags that create a file.
#define MCS52_MODE_AFTER(flags)                                                                                        \
    va_list arguments;                                                                                                 \
    va_start(arguments, flags);                                                                                        \
    const mode_t mode = modeOf(flags, arguments);                                                                      \
    va_end(arguments)

extern "C" {

int open(const char *path, int flags, ...)
{
    static const auto real = next<Open>("open");
    MCS52_MODE_AFTER(flags);
    return opened(real(path, flags, mode), path);
}

int open64(const char *path, int flags, ...)
{
    static const auto real = next<Open>("open64");
    MCS52_MODE_AFTER(flags);
    return opened(real(path, flags, mode), path);
}

int openat(int directory, const char *path, int flags, ...)
{
    static const auto real = next<OpenAt>("openat");
    MCS52_MODE_AFTER(flags);
    return opened(real(directory, path, flags, mode), path);
}

int openat64(int directory, const char *path, int flags, ...)
{
    static const auto real = next<OpenAt>("openat64");
    MCS52_MODE_AFTER(flags);
    return opened(real(directory, path, flags, mode), path);
}

int close(int descriptor)
{
    static const auto real = next<int (*)(int)>("close");
    if (descriptor >= 0 && descriptor < kMostDescriptors)
        s_hangs[size_t(descriptor)] = false;
    return real(descriptor);
}

ssize_t read(int descriptor, void *buffer, size_t count)
{
    return realRead()(hangs(descriptor) ? neverReady() : descriptor, buffer, count);
}

ssize_t __read_chk(int descriptor, void *buffer, size_t count, size_t size)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, size_t)>("__read_chk");
    return real(hangs(descriptor) ? neverReady() : descriptor, buffer, count, size);
}

} // extern "C"
