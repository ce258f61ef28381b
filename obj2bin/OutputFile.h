// SPDX-License-Identifier: MIT
#pragma once

#include "FileDescriptor.h"
#include "SparseImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace obj2bin {

// The binary being written: a temporary file in the output's directory that replaces the output only when
// complete. An unnamed (O_TMPFILE) file is used where the file system has it, so that a process killed while
// it writes leaves nothing behind; elsewhere a hidden named one. Either, once named, is removed on failure and
// on SIGINT, SIGTERM or SIGHUP; only a SIGKILL during the few calls that swap the names leaves it. A replaced
// output keeps its mode, and its owner and group where this process may give them; other hard links to it
// keep the old contents.
// Where the directory takes no new file, an existing writable output is written in place instead; and an
// open descriptor (the standard output) is written as it stands.
class OutputFile
{
public:
    enum class Kind { Unnamed, Named, InPlace, Stream };

    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Prepares to replace path. Refuses an output that is the file input (same device and inode, however
    // reached) and one that exists but is not a regular file. A symbolic link, dangling or not, leads to the
    // file it names. On failure returns false and sets error. preferUnnamed false forces a named temporary file.
    [[nodiscard]] bool create(
        const std::string &path, const struct stat *input, std::string &error, bool preferUnnamed = true);

    // Prepares to write into fd, which stays open and is not replaced.
    void attach(int fd);

    // Maps the temporary file, made size bytes long, as the window of an image that starts at base, so that the
    // image is decoded straight into it; where its file system has room bytes free. Nothing where that is not to
    // be done, the file then as it was. While mapped, a page the file system cannot give (it is full after all)
    // ends the process as a failed write would: with the message and the exit status of one, the old output
    // kept, no temporary file left.
    std::optional<SparseImage::Window> map(std::uint64_t base, std::uint64_t size, std::uint64_t room);
    // Gives up the mapping, the file emptied again for write().
    void unmap();

    // Writes [first, last] of image, gaps filled: into the mapping where the image's window is the mapping (first
    // is then the window's base), else in large vectored writes.
    [[nodiscard]] bool write(const SparseImage &image, std::uint64_t first, std::uint64_t last, std::string &error);

    // Puts the written file in place of the output, atomically (in place: ends it at the image's size).
    [[nodiscard]] bool commit(std::string &error);

    // Drops the temporary file; the output stays as it was.
    void abort();

    Kind kind() const { return m_kind; }
    // The named temporary file, empty for an unnamed one.
    const std::string &temporaryName() const { return m_tempName; }

private:
    // The file that path names, through symbolic links, after the checks of an existing output, whose mode and
    // owner are kept.
    bool findTarget(const std::string &path, const struct stat *input, std::string &target, std::string &error);
    bool openDirectory(const std::string &target, std::string &error);
    // An unnamed temporary file where the file system has them and preferUnnamed, else a named one. Returns 0,
    // or the errno that stopped it.
    int openTemporary(bool preferUnnamed);
    bool takeOldOwnerAndMode(std::string &error);
    // Returns 0, or the errno that stopped it.
    int createNamed();
    bool openInPlace(const std::string &path);
    bool linkUnnamed(std::string &error);
    mode_t creationMode() const;
    // Removes the old output, which the exchange of names left under the temporary name.
    void removeReplaced();
    bool writeMapped(const SparseImage &image, std::uint64_t last, std::string &error);
    void dropMapping();

    FileDescriptor m_dir;
    FileDescriptor m_fd;
    Kind m_kind = Kind::Unnamed;
    std::string m_name;
    // The output as the caller named it, for the messages.
    std::string m_shown;
    std::uint8_t *m_map = nullptr;
    std::uint64_t m_mapSize = 0;
    std::string m_tempName;
    // The old output's mode, owner and group, which the new one keeps.
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    off_t m_oldSize = 0;
    bool m_keepMode = false;
    bool m_replacing = false;
    bool m_writable = false; // the output exists and may be written by this process
    std::uint64_t m_written = 0;
};

} // namespace obj2bin
