// SPDX-License-Identifier: MIT
#include "LineLoss.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

constexpr long kPseudoTerminals = 0x1cd1; // the file system of the pseudo-terminals' nodes (devpts)

} // namespace

namespace LineLoss {

Origin::Origin(const QString &path, int fd)
    : m_path(QFile::encodeName(path))
{
    struct stat named = {};
    struct stat opened = {};
    if (::stat(m_path.constData(), &named) != 0 || ::fstat(fd, &opened) != 0 || named.st_rdev != opened.st_rdev)
        return; // nothing to compare later: the node counts as gone once the line is lost
    m_fileSystem = named.st_dev;
    m_node = named.st_ino;
    struct stat link = {};
    struct statfs where = {};
    m_goesWithFarEnd = ::lstat(m_path.constData(), &link) == 0 && !S_ISLNK(link.st_mode)
        && ::statfs(m_path.constData(), &where) == 0 && where.f_type == kPseudoTerminals;
}

bool Origin::nodeGone() const
{
    struct stat now = {};
    if (::stat(m_path.constData(), &now) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return now.st_dev != m_fileSystem || now.st_ino != m_node;
}

QString reason(const Origin &origin, bool hungUp, int error, const std::function<bool(int ms)> &pause)
{
    bool gone = error == ENODEV || error == ENXIO;
    if (!gone && !origin.goesWithFarEnd()) {
        gone = origin.nodeGone();
        // The tty layer answers a hung-up line with EIO.
        for (int waited = 0; !gone && (hungUp || error == EIO) && waited < kNodeGraceMs; waited += kNodeStepMs) {
            if (!pause(kNodeStepMs))
                break;
            gone = origin.nodeGone();
        }
    }
    if (gone)
        return kDeviceGone;
    if (hungUp || error == 0)
        return kHungUp;
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace LineLoss
