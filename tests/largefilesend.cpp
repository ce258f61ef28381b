// SPDX-License-Identifier: MIT
// Reads or sends one file with the address space limited, and prints what came of it, one
// "key: value" line each, for tst_largefile. The limit is set once the window is up, so that only
// the read and the send run under it.
//
//   largefilesend read PATH LIMIT        the machine's file system reads the file whole
//   largefilesend send PATH LIMIT        the main window's frame sends it to a board that reads nothing
//   largefilesend send-read PATH LIMIT   the same, and then the board reads it all
//
// LIMIT is in MiB: "4096" for the whole address space, "+512" for that much above what is in use.

#include "Controls.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "Pty.h"
#include "SendFile.h"
#include "Terminal.h"
#include "WindowRig.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The size of the address space in use, from the kernel's own account.
qint64 addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool limitAddressSpace(const QString &limit)
{
    bool ok = false;
    const qint64 mebibytes = limit.toLongLong(&ok); // "+512" reads as 512
    if (!ok || mebibytes <= 0)
        return false;
    const qint64 base = limit.startsWith(QLatin1Char('+')) ? addressSpaceInUse() : 0;
    if (base < 0)
        return false;
    rlimit bounds {};
    if (::getrlimit(RLIMIT_AS, &bounds) != 0)
        return false;
    bounds.rlim_cur = rlim_t(base + mebibytes * kMiB);
    std::printf("limit: %lld MiB\n", static_cast<long long>(bounds.rlim_cur / kMiB));
    return ::setrlimit(RLIMIT_AS, &bounds) == 0;
}

void print(const char *key, const QByteArray &value)
{
    std::printf("%s: %s\n", key, value.constData());
    std::fflush(stdout);
}

int readWhole(const QString &path, const QString &limit)
{
    LocalFileSystem files;
    if (!limitAddressSpace(limit))
        return 4;
    QByteArray bytes;
    const FileSystemError error = files.readFile(path, &bytes);
    print("kind", QByteArray::number(int(error.kind)));
    print("reason", error.reason.toUtf8());
    print("size", QByteArray::number(error.size));
    print("read", QByteArray::number(bytes.size()));
    return 0;
}

int sendThroughFrame(const QString &path, const QString &limit, bool boardReads)
{
    Pty pty;
    if (!pty.isValid())
        return 3;
    // The board reads nothing, so that what the send queued stays countable.
    pty.setReading(false);
    qputenv("MCS52_COM1", QFile::encodeName(pty.slavePath()));
    WindowRig<DevicePort, LocalFileSystem> rig;
    const DevicePort &port = *rig.m_port;
    const RecordingMessageBox &messages = *rig.m_messages;
    MainWindow &window = *rig.buildWindow();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    QTest::mouseClick(control(&window, "send"), Qt::LeftButton);
    const QByteArray banner("board ready\r\n");
    pty.writeNow(banner);
    if (!QTest::qWaitFor([&] { return window.terminal()->text().startsWith(banner.trimmed()); }))
        return 3;
    QCoreApplication::processEvents(); // the caret goes to the end
    QTest::keyClicks(window.terminal()->box(), QStringLiteral("AB"));
    control<QLineEdit>(&window, "Choose")->setText(path);

    if (!limitAddressSpace(limit))
        return 4;
    // The file is read on a thread of its own; the send starts once it is.
    QSignalSpy settled(window.sendFile(), &SendFile::downloadSettled);
    QTest::mouseClick(control(&window, "Download"), Qt::LeftButton);
    if (settled.isEmpty() && !settled.wait(60000))
        return 5;

    print("messages", QByteArray::number(messages.count()));
    if (!messages.modal.isEmpty()) {
        print("text", messages.modal.first().text.toUtf8());
        print("informative", messages.modal.first().informative.toUtf8());
    }
    print("terminal", window.terminal()->text().left(64).toPercentEncoding());
    print("keyline", window.terminal()->keyline());
    print("queued", QByteArray::number(port.pendingOutput()));
    if (boardReads) {
        // The echo grows as the bytes leave, until the whole file shows.
        const qint64 size = QFileInfo(path).size();
        pty.setReading(true);
        if (!QTest::qWaitFor([&] { return window.terminal()->textSize() >= size; }, 60000))
            return 6;
        print("shown", QByteArray::number(window.terminal()->textSize()));
        print("shownMessages", QByteArray::number(messages.count()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QStringList modes { QStringLiteral("read"), QStringLiteral("send"), QStringLiteral("send-read") };
    if (arguments.size() != 4 || !modes.contains(arguments[1])) {
        std::fprintf(stderr, "usage: largefilesend read|send|send-read PATH LIMIT_MIB\n");
        return 2;
    }
    if (arguments[1] == modes[0])
        return readWhole(arguments[2], arguments[3]);
    return sendThroughFrame(arguments[2], arguments[3], arguments[1] == modes[2]);
}
