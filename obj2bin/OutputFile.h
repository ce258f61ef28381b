#pragma once

#include "FileDescriptor.h"
#include "SparseImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace obj2bin {

// The binary being written: a temporary file in the output's directory that replaces the output only when
// complete. An unnamed (O_TMPFILE) file is used where the file system has it, so that even a killed process
// leaves nothing behind; elsewhere a hidden named one, removed on failure and on SIGINT, SIGTERM or SIGHUP.
class OutputFile
{
public:
    enum class Kind { Unnamed, Named };

    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Prepares to replace path. Refuses an output that is the file input (same device and inode, however
    // reached) and one that exists but is not a regular file. On failure returns false and sets error.
    // preferUnnamed false forces a named temporary file.
    bool create(const std::string &path, const struct stat *input, std::string &error, bool preferUnnamed = true);

    // Writes [first, last] of image, gaps filled, in large vectored writes.
    bool write(const SparseImage &image, std::uint64_t first, std::uint64_t last, std::string &error);

    // Puts the written file in place of the output, atomically.
    bool commit(std::string &error);

    // Drops the temporary file; the output stays as it was.
    void abort();

    Kind kind() const { return m_kind; }
    // The named temporary file, empty for an unnamed one.
    const std::string &temporaryName() const { return m_tempName; }

private:
    bool createNamed(std::string &error);
    bool linkUnnamed(std::string &error);

    FileDescriptor m_dir;
    FileDescriptor m_fd;
    Kind m_kind = Kind::Unnamed;
    std::string m_name;
    std::string m_tempName;
    mode_t m_mode = 0;
    bool m_keepMode = false;
    bool m_replacing = false;
};

} // namespace obj2bin
