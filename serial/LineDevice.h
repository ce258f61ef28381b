// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>
#include <termios.h>

class QLockFile;

// A serial device opened as the line to the board: raw, 8 data bits, no parity, one stop bit, no flow
// control, RTS raised, its descriptor non-blocking. The device is kept to this program by a lock file
// where other programs look for one ("LCK.." and its name, in the first lock directory that can be
// used) and by TIOCEXCL. Closing drops what the kernel still holds for output, puts back the settings
// the device had and releases it.
class LineDevice
{
public:
    // Why an open or a change failed: the system's error code (0 when another program holds the lock)
    // and the words for the user.
    struct Failure
    {
        int code = 0;
        QString reason;
    };

    LineDevice();
    ~LineDevice();
    LineDevice(const LineDevice &) = delete;
    LineDevice &operator=(const LineDevice &) = delete;

    [[nodiscard]] bool open(const QString &path, int baud);
    // Whoever reads or writes the descriptor has stopped before this.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // From now on; false when the line refuses the rate.
    [[nodiscard]] bool setRate(int baud);
    Failure failure() const { return m_failure; }

private:
    bool fail(int code);

    int m_fd = -1;
    termios m_found {}; // the settings the device had before it was opened
    std::unique_ptr<QLockFile> m_lock;
    Failure m_failure;
};
