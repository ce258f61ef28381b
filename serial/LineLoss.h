// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

// Why an open line was lost, one reason for one kind of event: the device is gone (unplugged: the node
// the user named no longer leads to it, or the system says there is no such device), the line hung up
// (the far end or the carrier went, a pseudo-terminal's other side closed), or the line failed, told
// with the system's own words.
namespace LineLoss {

inline const QString kDeviceGone = QStringLiteral("the device is gone");
inline const QString kHungUp = QStringLiteral("the line hung up");

// How long a hang-up waits for the device's node to go: an unplugged adapter's line hangs up a moment
// before its node is taken away.
constexpr int kNodeGraceMs = 500;
constexpr int kNodeStepMs = 10;

// The node a line was opened by, as it was then.
class Origin
{
public:
    Origin() = default;
    Origin(const QString &path, int fd);

    // The name no longer leads to the node that was opened.
    bool nodeGone() const;
    // A pseudo-terminal's own node, which the kernel takes away with its other side: its going is a
    // hang-up, not an unplug.
    bool goesWithFarEnd() const { return m_goesWithFarEnd; }

private:
    QByteArray m_path;
    dev_t m_fileSystem = 0;
    ino_t m_node = 0;
    bool m_goesWithFarEnd = false;
};

// The reason for a loss: hungUp when the line reported a hang-up (or read nothing), error the system's
// code of a failed read or write (0 for none). pause(ms) waits that long and returns false when the
// wait should end at once (the line is being closed); the reason is then a hang-up's or the error's.
QString reason(const Origin &origin, bool hungUp, int error, const std::function<bool(int ms)> &pause);

} // namespace LineLoss
