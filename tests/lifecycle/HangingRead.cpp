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

void opened(int descriptor, const char *path)
{
    if (descriptor < 0 || descriptor >= kMostDescriptors)
        return;
    const char *hanging = std::getenv("MCS52_HANG_READ");
    s_hangs[size_t(descriptor)] = hanging && path && std::strcmp(path, hanging) == 0;
}

bool hangs(int descriptor)
{
    return descriptor >= 0 && descriptor < kMostDescriptors && s_hangs[size_t(descriptor)];
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int descriptor = real(path, flags, mode);
    opened(descriptor, path);
    return descriptor;
}

int open64(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int descriptor = real(path, flags, mode);
    opened(descriptor, path);
    return descriptor;
}

int openat(int directory, const char *path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int descriptor = real(directory, path, flags, mode);
    opened(descriptor, path);
    return descriptor;
}

int openat64(int directory, const char *path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int descriptor = real(directory, path, flags, mode);
    opened(descriptor, path);
    return descriptor;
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
