// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include "LateRelease.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <limits>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace obj2bin {
namespace {

// One vectored write carries at most this much, so that a large image goes out in a few calls.
constexpr std::size_t kWriteBatch = std::size_t { 8 } << 20;
constexpr int kNameAttempts = 100;

std::string reason(int error)
{
    return std::strerror(error);
}

// The named temporary file, for the signal handler to remove.
volatile sig_atomic_t gCleanupArmed = 0;
int gCleanupDir = -1;
char gCleanupName[NAME_MAX + 1] = {};
constexpr int kCleanupSignals[] = { SIGINT, SIGTERM, SIGHUP };
struct sigaction gPreviousActions[std::size(kCleanupSignals)];

void removeAndRaise(int signal)
{
    if (gCleanupArmed)
        unlinkat(gCleanupDir, gCleanupName, 0);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void armCleanup(int dir, const std::string &name)
{
    gCleanupDir = dir;
    std::snprintf(gCleanupName, sizeof gCleanupName, "%s", name.c_str());
    struct sigaction action = {};
    action.sa_handler = removeAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        // A signal ignored from the start (nohup) stays ignored: the conversion goes on through it.
        sigaction(kCleanupSignals[i], nullptr, &gPreviousActions[i]);
        if (gPreviousActions[i].sa_handler != SIG_IGN)
            sigaction(kCleanupSignals[i], &action, nullptr);
    }
    gCleanupArmed = 1;
}

void disarmCleanup()
{
    if (!gCleanupArmed)
        return;
    gCleanupArmed = 0;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &gPreviousActions[i], nullptr);
}

// The mapped temporary file, for the handler of a fault under it.
std::uintptr_t gMapBegin = 0;
std::uintptr_t gMapEnd = 0;
char gBusMessage[NAME_MAX + PATH_MAX + 128] = {};
std::size_t gBusMessageLength = 0;
struct sigaction gPreviousBus;

void mappedFileFailed(int signal, siginfo_t *info, void *)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (at < gMapBegin || at >= gMapEnd) {
        // Not ours: the fault comes again, taken as it was before.
        sigaction(signal, &gPreviousBus, nullptr);
        return;
    }
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, gBusMessage, gBusMessageLength);
    if (gCleanupArmed)
        unlinkat(gCleanupDir, gCleanupName, 0);
    _exit(1);
}

void armMappedFailure(const std::string &shown, const void *begin, std::uint64_t size)
{
    // On tmpfs, the only file system mapped, a page it cannot give means it is full.
    const int length = std::snprintf(
        gBusMessage, sizeof gBusMessage, "%s: cannot write: %s\n", shown.c_str(), reason(ENOSPC).c_str());
    gBusMessageLength = std::min<std::size_t>(std::size_t(std::max(length, 0)), sizeof gBusMessage - 1);
    gMapBegin = reinterpret_cast<std::uintptr_t>(begin);
    gMapEnd = gMapBegin + size;
    struct sigaction action = {};
    action.sa_sigaction = mappedFileFailed;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gPreviousBus);
}

// The page table entries of part of the mapping dropped; the bytes stay in the file, and come back at a touch.
void dropEntries(std::uint8_t *begin, std::size_t size)
{
    constexpr std::uintptr_t kPage = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(kPage - 1);
    if (from < to)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void disarmMappedFailure()
{
    sigaction(SIGBUS, &gPreviousBus, nullptr);
    gMapBegin = gMapEnd = 0;
}

std::string hiddenName(const std::string &name, int attempt)
{
    // The hidden name may not exceed the file system's limit even for a long output name.
    constexpr int kKeptLength = 160;
    char hidden[NAME_MAX + 1];
    const auto stamp = static_cast<unsigned long long>(std::time(nullptr)) ^ static_cast<unsigned long long>(clock());
    std::snprintf(hidden, sizeof hidden, ".%.*s.%d.%llx.%d.tmp", kKeptLength, name.c_str(), static_cast<int>(getpid()),
        stamp, attempt);
    return hidden;
}

bool writeAll(int fd, std::vector<iovec> &pieces, std::string &error)
{
    std::size_t next = 0;
    while (next < pieces.size()) {
        const int count = int(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t written = ::writev(fd, pieces.data() + next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = reason(errno);
            return false;
        }
        if (written == 0) {
            error = reason(EIO);
            return false;
        }
        auto left = std::size_t(written);
        while (left > 0 && next < pieces.size()) {
            iovec &piece = pieces[next];
            const std::size_t take = std::min(left, piece.iov_len);
            piece.iov_base = static_cast<char *>(piece.iov_base) + take;
            piece.iov_len -= take;
            left -= take;
            if (piece.iov_len == 0)
                ++next;
        }
    }
    pieces.clear();
    return true;
}

// The last name a chain of symbolic links leads to: the path itself when it is no link.
std::string lastLink(std::string path)
{
    constexpr int kMostLinks = 40; // as the kernel follows at most 40
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info = {};
        char target[PATH_MAX];
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || std::size_t(length) == sizeof target)
            break;
        std::string next(target, std::size_t(length));
        const std::size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

} // namespace

OutputFile::~OutputFile()
{
    abort();
}

bool OutputFile::create(const std::string &path, const struct stat *input, std::string &error, bool preferUnnamed)
{
    abort();
    m_written = 0;
    m_shown = path;
    std::string target;
    if (!findTarget(path, input, target, error) || !openDirectory(target, error))
        return false;
    if (const int failure = openTemporary(preferUnnamed)) {
        // A directory that takes no new file may still hold an output that can be written.
        if ((failure == EACCES || failure == EPERM) && m_replacing && openInPlace(target))
            return true;
        error = "cannot create: " + reason(failure);
        abort();
        return false;
    }
    if (m_keepMode && !takeOldOwnerAndMode(error)) {
        abort();
        return false;
    }
    return true;
}

bool OutputFile::findTarget(const std::string &path, const struct stat *input, std::string &target, std::string &error)
{
    target = path;
    struct stat existing = {};
    if (::stat(path.c_str(), &existing) != 0) {
        if (errno != ENOENT) {
            error = "cannot create: " + reason(errno);
            return false;
        }
        // A dangling link: the file it names is made, as cp does, and the link stays.
        target = lastLink(path);
        return true;
    }
    if (input && existing.st_dev == input->st_dev && existing.st_ino == input->st_ino) {
        error = "is the input file; refusing to overwrite it";
        return false;
    }
    if (S_ISDIR(existing.st_mode)) {
        error = "cannot create: " + reason(EISDIR);
        return false;
    }
    if (!S_ISREG(existing.st_mode)) {
        error = "cannot create: not a regular file";
        return false;
    }
    m_mode = existing.st_mode & 07777;
    m_oldSize = existing.st_size;
    m_owner = existing.st_uid;
    m_group = existing.st_gid;
    m_keepMode = true;
    m_replacing = true;
    // A link to the output keeps pointing at it: the file it names is the one replaced.
    struct stat link = {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    return true;
}

bool OutputFile::openDirectory(const std::string &target, std::string &error)
{
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    m_name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..") {
        error = "cannot create: not a file name";
        return false;
    }
    m_dir.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.valid()) {
        error = "cannot create: " + reason(errno);
        return false;
    }
    return true;
}

int OutputFile::openTemporary(bool preferUnnamed)
{
    if (preferUnnamed) {
        m_fd.reset(::openat(m_dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, creationMode()));
        if (m_fd.valid()) {
            m_kind = Kind::Unnamed;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    return createNamed();
}

bool OutputFile::takeOldOwnerAndMode(std::string &error)
{
    // As far as this process may give them: root both, another user a group it belongs to. A change of owner
    // clears the set-user-ID bits, which the mode then puts back.
    [[maybe_unused]] const bool given
        = ::fchown(m_fd.get(), m_owner, m_group) == 0 || ::fchown(m_fd.get(), uid_t(-1), m_group) == 0;
    if (::fchmod(m_fd.get(), m_mode) != 0) {
        error = "cannot create: " + reason(errno);
        return false;
    }
    return true;
}

mode_t OutputFile::creationMode() const
{
    // Never more open than the old output, not even until its mode is set: the umask may only narrow it.
    return m_keepMode ? m_mode & 0777 : 0666;
}

int OutputFile::createNamed()
{
    m_kind = Kind::Named;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = hiddenName(m_name, attempt);
        m_fd.reset(::openat(m_dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, creationMode()));
        if (m_fd.valid()) {
            m_tempName = name;
            armCleanup(m_dir.get(), name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

bool OutputFile::openInPlace(const std::string &path)
{
    // Not truncated now: the output keeps its contents until the image is written over them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    m_fd.reset(fd);
    m_kind = Kind::InPlace;
    return true;
}

void OutputFile::attach(int fd)
{
    abort();
    m_fd.reset(fd);
    m_kind = Kind::Stream;
    m_written = 0;
}

std::optional<SparseImage::Window> OutputFile::map(std::uint64_t base, std::uint64_t size, std::uint64_t room)
{
    // A window larger than the address space can take (a 32-bit one) is not tried.
    if ((m_kind != Kind::Unnamed && m_kind != Kind::Named) || m_map || size == 0
        || size > std::numeric_limits<std::size_t>::max() / 2)
        return std::nullopt;
    // Only on tmpfs, where a write copies into fresh pages one at a time under the file's lock, while the threads
    // that decode fault in their own pages of a mapping at once; on ext4, which writes larger pieces, the mapping
    // gained nothing (docs/performance.md). And only with room for the image: a page the file system cannot
    // give ends the process (above), where a write would have said why.
    struct statfs where = {};
    // A tmpfs of no size (size=0) has no limit and tells no free room.
    if (::fstatfs(m_fd.get(), &where) != 0 || where.f_type != TMPFS_MAGIC
        || (where.f_blocks != 0 && std::uint64_t(where.f_bavail) * std::uint64_t(where.f_bsize) < room))
        return std::nullopt;
    if (::ftruncate(m_fd.get(), off_t(size)) != 0)
        return std::nullopt;
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.get(), 0);
    if (memory == MAP_FAILED) {
        [[maybe_unused]] const int emptied = ::ftruncate(m_fd.get(), 0);
        return std::nullopt;
    }
    m_map = static_cast<std::uint8_t *>(memory);
    m_mapSize = size;
    armMappedFailure(m_shown, m_map, m_mapSize);
    return SparseImage::Window { m_map, base, size, dropEntries };
}

void OutputFile::unmap()
{
    if (!m_map)
        return;
    dropMapping();
    [[maybe_unused]] const int emptied = ::ftruncate(m_fd.get(), 0);
}

void OutputFile::dropMapping()
{
    if (!m_map)
        return;
    ::munmap(m_map, m_mapSize);
    disarmMappedFailure();
    m_map = nullptr;
    m_mapSize = 0;
}

bool OutputFile::writeMapped(const SparseImage &image, std::uint64_t last, std::string &error)
{
    image.fillWindow(last);
    m_written = last - image.window().base + 1;
    dropMapping();
    if (::ftruncate(m_fd.get(), off_t(m_written)) != 0) {
        error = "cannot write: " + reason(errno);
        return false;
    }
    return true;
}

bool OutputFile::write(const SparseImage &image, std::uint64_t first, std::uint64_t last, std::string &error)
{
    if (m_map && image.window().origin == m_map)
        return writeMapped(image, last, error);
    unmap();
    std::vector<iovec> pieces;
    pieces.reserve(kWriteBatch / SparseImage::kPageSize + 1);
    std::size_t batched = 0;
    bool ok = true;
    image.forEachRun(first, last, [&](const std::uint8_t *data, std::size_t size) {
        if (!ok)
            return;
        pieces.push_back({ const_cast<std::uint8_t *>(data), size });
        batched += size;
        m_written += size;
        if (batched >= kWriteBatch) {
            ok = writeAll(m_fd.get(), pieces, error);
            batched = 0;
        }
    });
    if (ok && !pieces.empty())
        ok = writeAll(m_fd.get(), pieces, error);
    if (!ok)
        error = "cannot write: " + error;
    return ok;
}

bool OutputFile::linkUnnamed(std::string &error)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd.get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = hiddenName(m_name, attempt);
        int linked = ::linkat(AT_FDCWD, self, m_dir.get(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_fd.get(), "", m_dir.get(), name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_tempName = name;
            // Named now, the file is removed by a signal as a named temporary file is.
            armCleanup(m_dir.get(), name);
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot write: " + reason(errno);
            return false;
        }
    }
    error = "cannot write: " + reason(EEXIST);
    return false;
}

bool OutputFile::commit(std::string &error)
{
    if (!m_fd.valid()) {
        error = "cannot write: " + reason(EBADF);
        return false;
    }
    if (m_kind == Kind::Stream) {
        (void)m_fd.release();
        return true;
    }
    if (m_kind == Kind::InPlace) {
        // Written over from the start: what lies beyond the image is the old output's tail.
        const bool cut = ::ftruncate(m_fd.get(), off_t(m_written)) == 0;
        const int cutError = errno;
        const bool closed = ::close(m_fd.release()) == 0;
        if (!cut || !closed) {
            error = "cannot write: " + reason(cut ? errno : cutError);
            abort();
            return false;
        }
        abort();
        return true;
    }
    if (m_kind == Kind::Unnamed && !linkUnnamed(error)) {
        abort();
        return false;
    }
    const int fd = m_fd.release();
    if (::close(fd) != 0) {
        error = "cannot write: " + reason(errno);
        abort();
        return false;
    }
    // Swapping the names replaces the output as atomically as a rename over it, without the flush of the whole
    // new file that ext4 starts on such a rename; the old contents leave with the temporary name.
    if (m_replacing
        && ::renameat2(m_dir.get(), m_tempName.c_str(), m_dir.get(), m_name.c_str(), RENAME_EXCHANGE) == 0) {
        removeReplaced();
    } else if (::renameat(m_dir.get(), m_tempName.c_str(), m_dir.get(), m_name.c_str()) != 0) {
        error = "cannot write: " + reason(errno);
        abort();
        return false;
    }
    disarmCleanup();
    m_tempName.clear();
    m_dir.reset();
    return true;
}

void OutputFile::removeReplaced()
{
    // Freeing a large file's pages costs about a microsecond each: that is left to a kernel worker.
    constexpr off_t kFreedLater = off_t { 1 } << 20;
    if (m_oldSize >= kFreedLater) {
        // Not a file that replaced the old output's under this name meanwhile, which an open could disturb.
        const int old
            = ::openat(m_dir.get(), m_tempName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        struct stat info = {};
        if (old >= 0 && (::fstat(old, &info) != 0 || !S_ISREG(info.st_mode)))
            ::close(old);
        else if (old >= 0)
            releaseInBackground(old);
    }
    ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
}

void OutputFile::abort()
{
    dropMapping();
    if (m_kind == Kind::Stream)
        (void)m_fd.release(); // the standard output is not ours to close
    m_fd.reset();
    if (!m_tempName.empty()) {
        ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
        m_tempName.clear();
    }
    disarmCleanup();
    m_dir.reset();
    m_keepMode = false;
    m_replacing = false;
    m_oldSize = 0;
}

} // namespace obj2bin
