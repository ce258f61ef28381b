// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexText.h"
#include "Inotify.h"
#include "OutputFile.h"
#include "Program.h"
#include "SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using obj2bin::ExitCode;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// The child's exit status where user nobody cannot reach the copy of the program.
constexpr int kUnreachable = 124;

struct Ran
{
    int status = -1;
    QString err;
};

// Runs the built program as user nobody, in the supplementary groups given; the test is root. It runs from a
// copy in a temporary folder, since the build may lie in a folder closed to other users (a clone in root's
// home, mode 0700), where nobody could not start it.
Ran runAsNobody(const QStringList &arguments, const std::vector<gid_t> &groups = {})
{
    Ran ran;
    QTemporaryDir place;
    const QString copy = place.filePath("obj2bin");
    const QByteArray path = QFile::encodeName(copy);
    if (!QFile::copy(programPath(), copy) || ::chmod(QFile::encodeName(place.path()).constData(), 0755) != 0
        || ::chmod(path.constData(), 0755) != 0) {
        ran.err = "cannot copy the program into " + place.path();
        return ran;
    }
    QProcess process;
    process.setChildProcessModifier([path, groups] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
        if (::access(path.constData(), X_OK) != 0)
            ::_exit(kUnreachable);
    });
    process.start(copy, arguments);
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit) {
        ran.err = "did not end normally: " + process.errorString();
        return ran;
    }
    ran.status = process.exitCode();
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    if (ran.status == kUnreachable)
        ran.err = "user nobody cannot reach " + copy
            + ": a folder above it is closed to other users; set TMPDIR "
              "to one that every user may enter";
    return ran;
}

} // namespace

// The output written safely: replaced whole or written in place, through links, with its owner and mode kept,
// and left as it was by a failure, a kill or a signal to stop.
class tst_Obj2binOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void outputInPlace_data();
    void outputInPlace();
    void outputIsInput_data();
    void outputIsInput();
    void outputThroughLink();
    void outputThroughDanglingLink_data();
    void outputThroughDanglingLink();
    void outputOwnerKept_data();
    void outputOwnerKept();
    void namedTemporaryBornWithTheMode();
    void namedTemporary();
    void writeFailureKeepsOutput();
    void killWhileWritingKeepsOutput();
    void stopAtTheRename_data();
    void stopAtTheRename();
    void stopWhileWritingNamed_data();
    void stopWhileWritingNamed();
};

// In a directory that takes no new file, an existing output that may be written is written over in place, and
// only after the whole input was read; one that may not be written is refused as before.
void tst_Obj2binOutputFile::outputInPlace_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("mode"); // of the output
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contents"); // of the output afterwards
    QTest::addColumn<QString>("message"); // a fragment of the standard error

    const QByteArray good = data(0, "0102") + kEnd;
    QTest::newRow("written in place, its old tail cut")
        << good << 0666 << int(ExitCode::Success) << QByteArray("\x01\x02")
        << "out.bin: warning: its directory takes no new file: written in place";
    QTest::newRow("bad input: the output as it was")
        << data(0, "01") + badChecksum(data(1, "02")) << 0666 << int(ExitCode::DataError) << kOldOutput
        << "in.hex:2: bad checksum";
    QTest::newRow("an output that may not be written: refused")
        << good << 0444 << int(ExitCode::DataError) << kOldOutput << "out.bin: cannot create: Permission denied";
}

void tst_Obj2binOutputFile::outputInPlace()
{
    QFETCH(QByteArray, input);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), input));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath("out.bin")).constData(), mode_t(mode)), 0);
    // Root may make files anywhere: the program then runs as nobody, in a directory that is root's.
    const bool root = ::geteuid() == 0;
    const QByteArray directory = QFile::encodeName(dir.path());
    QCOMPARE(::chmod(directory.constData(), root ? 0755 : 0555), 0);
    const auto restore = qScopeGuard([&directory] { ::chmod(directory.constData(), 0700); });

    const QStringList arguments { dir.filePath("in.hex"), dir.filePath("out.bin") };
    Ran ran;
    if (root) {
        ran = runAsNobody(arguments);
    } else {
        QProcess process;
        process.start(programPath(), arguments);
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        ran = { process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()) };
    }
    QVERIFY2(ran.status == status, qPrintable(QString("status %1: %2").arg(ran.status).arg(ran.err)));
    QVERIFY2(ran.err.contains(message), qPrintable(ran.err));
    QCOMPARE(readFile(dir.filePath("out.bin")), contents);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

void tst_Obj2binOutputFile::outputIsInput_data()
{
    QTest::addColumn<QString>("output");

    QTest::newRow("same name") << "in.hex";
    QTest::newRow("doubled separator") << "DIR//in.hex";
    QTest::newRow("dot component") << "DIR/./sub/../in.hex";
    QTest::newRow("symbolic link") << "link.hex";
    QTest::newRow("hard link") << "hard.hex";
}

void tst_Obj2binOutputFile::outputIsInput()
{
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray input = data(0, "01") + kEnd;
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(QFile::link("in.hex", "link.hex"));
    QCOMPARE(::link("in.hex", "hard.hex"), 0);
    output.replace("DIR", dir.path());

    const Run run = convert({ dir.filePath("in.hex"), output });
    QCOMPARE(run.status, ExitCode::DataError);
    QVERIFY2(run.err.contains(output + ": is the input file"), qPrintable(run.err));
    QCOMPARE(readFile("in.hex"), input);
    QVERIFY(QFileInfo("link.hex").isSymLink());
    QCOMPARE(entries(dir.path()), (QStringList { "hard.hex", "in.hex", "link.hex", "sub" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A link named as the output stays a link; the file it points at gets the image.
void tst_Obj2binOutputFile::outputThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "0102") + kEnd));
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(writeFile("sub/target.bin", kOldOutput));
    QVERIFY(QFile::link("sub/target.bin", "out.bin"));

    const Run run = convert({ "in.hex", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    QVERIFY(QFileInfo("out.bin").isSymLink());
    QCOMPARE(readFile("sub/target.bin"), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.filePath("sub")), QStringList { "target.bin" });
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A dangling link named as the output is written through: the file it names is made, the link stays.
void tst_Obj2binOutputFile::outputThroughDanglingLink_data()
{
    QTest::addColumn<QStringList>("links"); // name, target: each link made in turn
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("made"); // the file that gets the image

    QTest::newRow("to a new file") << QStringList { "out.bin", "sub/target.bin" } << "out.bin"
                                   << "sub/target.bin";
    QTest::newRow("relative to the link's directory") << QStringList { "sub/out.bin", "target.bin" } << "sub/out.bin"
                                                      << "sub/target.bin";
    QTest::newRow("through two links") << QStringList { "out.bin", "sub/next.bin", "sub/next.bin",
        "/DIR/sub/target.bin" } << "out.bin"
                                       << "sub/target.bin";
}

void tst_Obj2binOutputFile::outputThroughDanglingLink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, output);
    QFETCH(QString, made);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "0102") + kEnd));
    QVERIFY(QDir().mkdir("sub"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY(QFile::link(QString(links[i + 1]).replace("/DIR", dir.path()), links[i]));

    const Run run = convert({ "in.hex", output });
    QVERIFY2(run.status == ExitCode::Success, qPrintable(run.err));
    QCOMPARE(readFile(made), QByteArray("\x01\x02"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY2(QFileInfo(links[i]).isSymLink(), qPrintable(links[i] + " is no longer a link"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A replaced output keeps its mode, and its owner and group where the program may give them: root both, another
// user a group it belongs to. Another hard link to it keeps the old contents.
void tst_Obj2binOutputFile::outputOwnerKept_data()
{
    QTest::addColumn<QString>("user"); // who converts: "this one", or "nobody" (the test is root then)
    QTest::addColumn<QList<int>>("groups"); // nobody's supplementary groups
    QTest::addColumn<bool>("named"); // through a named temporary file
    QTest::addColumn<int>("mode"); // of the old output
    QTest::addColumn<int>("owner"); // of the old output, -1 this user's; root is needed for another
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("newOwner"); // of the new output, -1 this user's
    QTest::addColumn<int>("newGroup");

    const int self = -1;
    const int nobody = int(kNobody);
    const int noGroup = int(kNoGroup);
    constexpr int kUsers = 100;
    for (const bool named : { false, true }) {
        const char *how = named ? "named" : "unnamed";
        QTest::addRow("the mode, %s temporary", how)
            << "this one" << QList<int>() << named << 0640 << self << self << self << self;
        QTest::addRow("owner and group, as root, %s temporary", how)
            << "this one" << QList<int>() << named << 0640 << nobody << kUsers << nobody << kUsers;
    }
    QTest::newRow("set-user-ID and set-group-ID bits, as root, given to another owner")
        << "this one" << QList<int>() << false << 06755 << nobody << kUsers << nobody << kUsers;
    QTest::newRow("a group the user belongs to; the owner is the user")
        << "nobody" << QList<int> { kUsers } << false << 0664 << 0 << kUsers << nobody << kUsers;
    QTest::newRow("a group the user does not belong to: the user's own")
        << "nobody" << QList<int>() << false << 0666 << 0 << kUsers << nobody << noGroup;
}

void tst_Obj2binOutputFile::outputOwnerKept()
{
    QFETCH(QString, user);
    QFETCH(QList<int>, groups);
    QFETCH(bool, named);
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(int, newOwner);
    QFETCH(int, newGroup);
    if ((owner >= 0 || user == "nobody") && ::geteuid() != 0) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("needs root, to give the old output another owner");
        QSKIP("needs root, to give the old output another owner");
    }

    QTemporaryDir dir;
    const QString output = dir.filePath("out.bin");
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + kEnd));
    QVERIFY(writeFile(output, kOldOutput));
    const QByteArray name = QFile::encodeName(output);
    QCOMPARE(::chown(name.constData(), uid_t(owner), gid_t(group)), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    QCOMPARE(::link(name.constData(), QFile::encodeName(dir.filePath("link.bin")).constData()), 0);
    if (user == "nobody") {
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const Ran ran
            = runAsNobody({ dir.filePath("in.hex"), output }, std::vector<gid_t>(groups.begin(), groups.end()));
        QVERIFY2(ran.status == 0, qPrintable(QString("status %1: %2").arg(ran.status).arg(ran.err)));
    } else {
        const Run run = convert({ dir.filePath("in.hex"), output }, !named);
        QVERIFY2(run.status == ExitCode::Success, qPrintable(run.err));
    }
    QCOMPARE(readFile(output), QByteArray("\x01"));
    struct stat info = {};
    QCOMPARE(::stat(name.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(mode));
    QCOMPARE(info.st_uid, newOwner < 0 ? ::geteuid() : uid_t(newOwner));
    QCOMPARE(info.st_gid, newGroup < 0 ? ::getegid() : gid_t(newGroup));
    // A new file took the name: another link to the old one keeps the old contents.
    QCOMPARE(readFile(dir.filePath("link.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "link.bin", "out.bin" }));
}

// A named temporary file is made with the old output's mode: never more open than the old output, not even
// for the moment before its mode is set.
void tst_Obj2binOutputFile::namedTemporaryBornWithTheMode()
{
    if (kAuditArch == 0)
        QSKIP("no system call filter written for this processor");
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "0102") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath("out.bin")).constData(), 0600), 0);
    QProcess process;
    process.setChildProcessModifier([] {
        // A umask that leaves a file made with the default mode readable by all.
        ::umask(022);
        refuseUnnamedFiles();
        holdSystemCall(__NR_fchmod);
    });
    HeldCalls calls(process, { dir.filePath("in.hex"), dir.filePath("out.bin") });
    if (calls.noFilter())
        QSKIP("this kernel takes no system call filter with a listener");
    QVERIFY2(calls.taken(), qPrintable(calls.why()));
    QStringList seen;
    seccomp_notif request = {};
    while (calls.next(request)) {
        // Held before its mode is set: the temporary file as it was made.
        for (const QString &file : entries(dir.path())) {
            struct stat info = {};
            if (file.startsWith(".out.bin.") && ::stat(QFile::encodeName(dir.filePath(file)).constData(), &info) == 0)
                seen << QString("%1 %2").arg(file).arg(info.st_mode & 07777, 4, 8, QChar('0'));
        }
        calls.letThrough(request);
    }
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().endsWith(" 0600"), qPrintable(seen.first()));
    QCOMPARE(readFile(dir.filePath("out.bin")), QByteArray("\x01\x02"));
}

// Where the file system has no unnamed files, a hidden named one is used, and removed on every failure.
void tst_Obj2binOutputFile::namedTemporary()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("good.hex", data(0, "0102") + kEnd));
    QVERIFY(writeFile("bad.hex", data(0, "0102") + ":0100000000FE\n"));
    QVERIFY(writeFile("out.bin", kOldOutput));

    obj2bin::OutputFile probe;
    std::string error;
    QVERIFY(probe.create("probe.bin", nullptr, error, false));
    QCOMPARE(probe.kind(), obj2bin::OutputFile::Kind::Named);
    QVERIFY(QFileInfo::exists(QString::fromStdString(probe.temporaryName())));
    probe.abort();
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));

    Run run = convert({ "bad.hex", "out.bin" }, false);
    QCOMPARE(run.status, ExitCode::DataError);
    QCOMPARE(readFile("out.bin"), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));

    run = convert({ "good.hex", "out.bin" }, false);
    QCOMPARE(run.status, ExitCode::Success);
    QCOMPARE(readFile("out.bin"), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A write that fails half way (here at the file size limit) leaves the old output and no temporary file.
void tst_Obj2binOutputFile::writeFailureKeepsOutput()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(1) + data(0, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));

    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(programPath(), { dir.filePath("in.hex"), dir.filePath("out.bin") });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(ExitCode::DataError));
    QVERIFY2(process.readAllStandardError().contains("out.bin: cannot write: File too large"), "no write error");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

// Killed while it writes a large image, the program leaves the old output as it was and no temporary file.
void tst_Obj2binOutputFile::killWhileWritingKeepsOutput()
{
    QTemporaryDir dir;
    // One byte at each end of 1 GiB: little to read, much to write.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(0x3FFF) + data(0xFFFF, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    const QString directory = QFileInfo(dir.path()).canonicalFilePath();

    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        QProcess process;
        process.start(programPath(), { "--max-size", "1G", dir.filePath("in.hex"), dir.filePath("out.bin") });
        QVERIFY(process.waitForStarted());
        const QString fds = QString("/proc/%1/fd").arg(process.processId());
        // Poll for the temporary file of the output's directory to hold data, then kill at once.
        while (process.state() == QProcess::Running && !caught) {
            for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
                const QByteArray path = QFile::encodeName(fds + "/" + fd);
                char target[4096];
                const ssize_t length = ::readlink(path.constData(), target, sizeof target);
                const QString file = QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0))));
                struct stat info = {};
                if (file.startsWith(directory + "/") && !file.endsWith("in.hex") && ::stat(path.constData(), &info) == 0
                    && info.st_size > 0) {
                    caught = ::kill(pid_t(process.processId()), SIGKILL) == 0;
                    break;
                }
            }
            if (!caught)
                process.waitForFinished(1);
        }
        // Already ended when the loop above saw it end; waitForFinished() is false then.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished());
        if (caught) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        } else {
            // Too quick this time: the conversion is whole; put the old output back and try again.
            QCOMPARE(QFileInfo(dir.filePath("out.bin")).size(), qint64(1) << 30);
            QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
        }
    }
    QVERIFY2(caught, "the conversion always ended before it could be killed");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

// A signal to stop that comes while the written file is put in place of the output: held by the kernel at
// that system call, the program is stopped there. It dies by the signal, the output is whole (old or new) and
// the hidden name the written file had for the swap is gone.
void tst_Obj2binOutputFile::stopAtTheRename_data()
{
    QTest::addColumn<bool>("named"); // a named temporary file from the start: no unnamed files
    QTest::addColumn<int>("call"); // the system call at which the signal comes
    QTest::addColumn<QByteArray>("output"); // the output afterwards

    const QByteArray image("\x01\x02");
    QTest::newRow("unnamed file, at the swap") << false << int(__NR_renameat2) << kOldOutput;
    QTest::newRow("unnamed file, at the removal of the old output") << false << int(__NR_unlinkat) << image;
    QTest::newRow("named file, at the swap") << true << int(__NR_renameat2) << kOldOutput;
    QTest::newRow("named file, at the removal of the old output") << true << int(__NR_unlinkat) << image;
}

void tst_Obj2binOutputFile::stopAtTheRename()
{
    QFETCH(bool, named);
    QFETCH(int, call);
    QFETCH(QByteArray, output);
    if (kAuditArch == 0)
        QSKIP("no system call filter written for this processor");

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "0102") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    QProcess process;
    process.setChildProcessModifier([named, call] {
        if (named)
            refuseUnnamedFiles();
        holdSystemCall(call);
    });
    HeldCalls calls(process, { dir.filePath("in.hex"), dir.filePath("out.bin") });
    if (calls.noFilter())
        QSKIP("this kernel takes no system call filter with a listener");
    QVERIFY2(calls.taken(), qPrintable(calls.why()));

    // The first call held is the one looked for; the signal comes then, and every later call (the handler's
    // own removal) goes on.
    bool signalled = false;
    seccomp_notif request = {};
    while (calls.next(request)) {
        if (!signalled) {
            // Not answered: the call is still held when the signal comes, and the signal ends the wait.
            QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
            signalled = true;
            continue;
        }
        calls.letThrough(request);
    }
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished());
    QVERIFY2(signalled, qPrintable("the program never made the call: " + process.readAllStandardError()));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGTERM);
    QCOMPARE(readFile(dir.filePath("out.bin")), output);
    QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
}

// Where the output's directory has no unnamed files (a FAT memory stick), the image goes through a named one:
// a signal to stop while it is written removes it, and the old output stays; the exit status tells the signal.
void tst_Obj2binOutputFile::stopWhileWritingNamed_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // ignored when the program starts, as nohup leaves a hang-up

    QTest::newRow("Ctrl+C") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("hang-up") << int(SIGHUP) << false;
    QTest::newRow("hang-up under nohup: the conversion goes on") << int(SIGHUP) << true;
}

void tst_Obj2binOutputFile::stopWhileWritingNamed()
{
    QFETCH(int, signal);
    QFETCH(bool, ignored);
    if (kAuditArch == 0)
        QSKIP("no system call filter written for this processor");

    QTemporaryDir dir;
    // One byte at each end of 1 GiB: little to read, much to write.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(0x3FFF) + data(0xFFFF, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MODIFY) >= 0);

    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        QProcess process;
        process.setChildProcessModifier([signal, ignored] {
            refuseUnnamedFiles();
            if (ignored)
                ::signal(signal, SIG_IGN);
        });
        process.start(programPath(), { "--max-size", "1G", dir.filePath("in.hex"), dir.filePath("out.bin") });
        QVERIFY(process.waitForStarted());
        // The first write into a file of the directory: the temporary file now holds part of the image.
        QString written;
        while (written.isEmpty() && !process.waitForFinished(0)) {
            for (const WatchEvent &event : waitForEvents(watch, 100)) {
                if (!event.name.isEmpty())
                    written = event.name;
            }
        }
        if (!written.isEmpty()) {
            QVERIFY2(written.startsWith(".out.bin.") && QFileInfo::exists(dir.filePath(written)),
                qPrintable("the image went into " + written + ", not a named temporary file"));
            stopped = ::kill(pid_t(process.processId()), signal) == 0;
        }
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        if (written.isEmpty() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoFilter)
            QSKIP("this kernel takes no system call filter: unnamed files cannot be refused");
        if (ignored) {
            QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                qPrintable(QString("stopped by an ignored signal %1: %2").arg(signal).arg(err)));
            QCOMPARE(QFileInfo(dir.filePath("out.bin")).size(), qint64(1) << 30);
            QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
            return;
        }
        if (process.exitStatus() == QProcess::CrashExit) {
            // QProcess gives the number of the signal that ended the program as its exit code.
            QCOMPARE(process.exitCode(), signal);
            continue;
        }
        QVERIFY2(process.exitCode() == 0,
            qPrintable(
                QString("exit status %1, not ended by signal %2: %3").arg(process.exitCode()).arg(signal).arg(err)));
        // Too quick this time: the conversion is whole; put the old output back and try again.
        QCOMPARE(QFileInfo(dir.filePath("out.bin")).size(), qint64(1) << 30);
        QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
        stopped = false;
        char drained[4096];
        while (::read(watch, drained, sizeof drained) > 0) { }
    }
    QVERIFY2(stopped, "the conversion always ended before the signal came");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
}

QTEST_GUILESS_MAIN(tst_Obj2binOutputFile)
#include "tst_obj2bin_outputfile.moc"
