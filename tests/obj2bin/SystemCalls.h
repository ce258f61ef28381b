// SPDX-License-Identifier: MIT
#pragma once

#include "ConverterRuns.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// System call filters for a child before it starts the converter: refused unnamed temporary files, and calls
// held until the test lets them go.

#if defined(__x86_64__)
inline constexpr __u32 kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr __u32 kAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr __u32 kAuditArch = 0;
#endif

// The child's exit status where the kernel takes no system call filter (seccomp turned off).
inline constexpr int kNoFilter = 125;

// Puts the filter on the calling process, for good; a kernel that takes none ends it with kNoFilter.
inline void installFilter(sock_filter *filter, std::size_t count)
{
    const sock_fprog program { static_cast<unsigned short>(count), filter };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(kNoFilter);
}

// In a child before it starts the program: each call of the system call numbered call whose argument number arg
// has any of bits set in its low half fails with error; every other call goes through. Only system calls here:
// the child has just forked.
inline void refuseCallWithBits(int call, int arg, __u32 bits, int error)
{
    // The low half of the argument (little-endian).
    const __u32 argument = __u32(offsetof(seccomp_data, args) + std::size_t(arg) * sizeof(__u64));
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | __u32(error)),
    };
    installFilter(filter, std::size(filter));
}

// The kernel refuses unnamed temporary files, as a FAT file system does, so that the output goes through a named
// one: openat with the bit that only O_TMPFILE sets in its flags.
inline void refuseUnnamedFiles()
{
    refuseCallWithBits(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
}

// Every shared mapping of a file fails with error, as on a file system that maps none; private and anonymous ones,
// which the allocator and the threads need, are made as usual.
inline void refuseSharedMappings(int error)
{
    refuseCallWithBits(__NR_mmap, 3, MAP_SHARED, error);
}

// A filter that answers each call of the system call numbered call with answer and lets every other call through.
struct OneCallFilter
{
    OneCallFilter(int call, __u32 answer)
        : filter {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, answer),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        }
        , program { static_cast<unsigned short>(std::size(filter)), filter }
    { }
    OneCallFilter(const OneCallFilter &) = delete;
    OneCallFilter &operator=(const OneCallFilter &) = delete;

    sock_filter filter[7];
    sock_fprog program;
};

// In a child before it starts the program: each call of the system call numbered call fails with error.
inline void refuseSystemCall(int call, int error)
{
    OneCallFilter refuse(call, SECCOMP_RET_ERRNO | __u32(error));
    installFilter(refuse.filter, std::size(refuse.filter));
}

// The descriptor number at which the child leaves the listener of its system call filter for the test.
inline constexpr int kListenerFd = 200;

// In a child before it starts the program: each call of the system call numbered call waits for the test,
// which reads it from the listener at kListenerFd. Only system calls here: the child has just forked.
inline void holdSystemCall(int call)
{
    const OneCallFilter hold(call, SECCOMP_RET_USER_NOTIF);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        ::_exit(kNoFilter);
    const long listener
        = ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &hold.program);
    if (listener < 0 || ::dup2(int(listener), kListenerFd) < 0)
        ::_exit(kNoFilter);
    ::close(int(listener));
}

// The calls that holdSystemCall holds in the program, taken from its listener one at a time. Starts the program
// with arguments in process, whose child calls holdSystemCall.
class HeldCalls
{
public:
    HeldCalls(QProcess &process, const QStringList &arguments)
        : m_process(process)
        , m_pidfd(started(process, arguments) ? int(::syscall(__NR_pidfd_open, pid_t(process.processId()), 0)) : -1)
        , m_listener(m_pidfd < 0 ? -1 : int(::syscall(__NR_pidfd_getfd, m_pidfd, kListenerFd, 0)))
        , m_why(m_listener < 0 ? errno : 0)
    { }
    HeldCalls(const HeldCalls &) = delete;
    HeldCalls &operator=(const HeldCalls &) = delete;
    ~HeldCalls()
    {
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }

    bool taken() const { return m_listener >= 0; }
    // Where the listener could not be taken: the program has ended, and said that the kernel takes no such
    // filter.
    bool noFilter() const
    {
        if (taken())
            return false;
        m_process.waitForFinished();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == kNoFilter;
    }
    QString why() const { return QString("the filter's listener cannot be taken: %1").arg(std::strerror(m_why)); }

    // Waits for the next call held while the program runs; false once it has ended.
    bool next(seccomp_notif &request)
    {
        while (m_process.state() == QProcess::Running) {
            // The listener hangs up when the program has ended.
            pollfd ready { m_listener, POLLIN, 0 };
            request = {};
            if (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)
                && ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
                return true;
            m_process.waitForFinished(10);
        }
        return false;
    }

    // Lets a held call go on as it was made.
    void letThrough(const seccomp_notif &request)
    {
        seccomp_notif_resp response = {};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }

private:
    static bool started(QProcess &process, const QStringList &arguments)
    {
        process.start(programPath(), arguments);
        return process.waitForStarted();
    }

    QProcess &m_process;
    int m_pidfd = -1;
    int m_listener = -1;
    int m_why = 0;
};
