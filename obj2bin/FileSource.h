#pragma once

#include "HexParser.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace obj2bin {

// A hex file read through its descriptor in large pieces. A large regular file is read ahead on a thread of its
// own into two buffers taken in turn, so that copying from the page cache overlaps the decoding; anything else
// (a small file, a pipe, a terminal) is read on the caller's thread into one buffer, where a read that waits
// cannot hold up the end.
class FileSource final : public ByteSource
{
public:
    static constexpr std::size_t kPieceSize = std::size_t { 256 } << 10;
    // From this size of file on the reading thread pays: below it, handing pieces between the two threads and
    // starting the second cost as much as the overlap saves (measured: 6 to 12 MB of hex break even).
    static constexpr std::size_t kThreadedFrom = std::size_t { 8 } << 20;

    explicit FileSource(int fd);
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    ~FileSource() override;

    std::optional<std::string_view> next(std::string &error) override;
    bool rewind(std::string &error) override;

private:
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t size = 0;
        bool full = false;
        bool end = false;
        int error = 0;
    };

    void readAhead();
    void start();
    void stop();
    bool readInto(Buffer &buffer);

    int m_fd = -1;
    bool m_readAhead = false; // a regular file large enough for the reading thread
    bool m_threaded = false;
    Buffer m_buffers[2];
    std::size_t m_current = 0; // the buffer the parser reads next
    bool m_holding = false; // whether the parser still holds the other one
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_reader;
};

} // namespace obj2bin
