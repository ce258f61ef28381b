// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexText.h"
#include "Inotify.h"
#include "SystemCalls.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Large enough to be let go of by a kernel worker rather than in the unlink.
constexpr qsizetype kLargeOld = qsizetype(2) << 20;

// Waits for the file watched by watch to be let go of for good: the kernel tells that when its last name and
// its last user are gone, not at the unlink while it is still held. The deadline only tells a file never let go
// of from one let go of late; it is no measure of how late.
bool letGo(int watch)
{
    constexpr int kDeadlineMs = 20000;
    for (int waited = 0; waited < kDeadlineMs; waited += 100) {
        for (const WatchEvent &event : waitForEvents(watch, 100)) {
            if (event.mask & IN_DELETE_SELF)
                return true;
        }
    }
    return false;
}

} // namespace

// The old contents of a large output, replaced, are let go of: by a kernel worker where the kernel takes such a
// request (io_uring), else at the unlink; the name is gone either way and the output is the new one.
class tst_Obj2binLateRelease : public QObject
{
    Q_OBJECT

private slots:
    void oldContentsLetGo_data();
    void oldContentsLetGo();
};

void tst_Obj2binLateRelease::oldContentsLetGo_data()
{
    QTest::addColumn<QString>("how"); // "process", "in this process", "io_uring refused"

    QTest::newRow("by the program") << "process";
    // A file held past its time would stay with the test's process until it ends.
    QTest::newRow("by the converter in this process") << "in this process";
    QTest::newRow("io_uring refused: let go of at the unlink") << "io_uring refused";
}

void tst_Obj2binLateRelease::oldContentsLetGo()
{
    QFETCH(QString, how);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "0102") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), QByteArray(kLargeOld, 'o')));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.filePath("out.bin")).constData(), IN_DELETE_SELF) >= 0);

    const QStringList arguments { "-q", dir.filePath("in.hex"), dir.filePath("out.bin") };
    if (how == "in this process") {
        const Run run = convert(arguments);
        QVERIFY2(run.status == obj2bin::ExitCode::Success, qPrintable(run.err));
    } else {
        QProcess process;
        if (how == "io_uring refused")
            process.setChildProcessModifier([] { refuseSystemCall(__NR_io_uring_setup, ENOSYS); });
        process.start(programPath(), arguments);
        QVERIFY(process.waitForFinished());
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoFilter)
            QSKIP("this kernel takes no system call filter: io_uring cannot be refused");
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            qPrintable(process.readAllStandardError()));
    }
    QCOMPARE(readFile(dir.filePath("out.bin")), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
    QVERIFY2(letGo(watch), "the old output's contents are still held");
}

QTEST_GUILESS_MAIN(tst_Obj2binLateRelease)
#include "tst_obj2bin_laterelease.moc"
