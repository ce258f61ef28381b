// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexText.h"
#include "Program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using obj2bin::ExitCode;

namespace {

struct Spawned
{
    int status = -1; // the exit status, or -1 when the program did not end normally
    QByteArray out; // the standard output and error, where they were open
    QByteArray err;
};

// Starts the built program in directory with each of the standard descriptors named in closed ("0", "12", ...)
// shut, as a shell's "<&- >&- 2>&-" leaves them, the standard input on the file input ("" for /dev/null) and the
// output and error in files of capture; waits for it to end.
Spawned spawnWithClosed(const QString &directory, const QStringList &arguments, const QString &closed,
    const QString &input, const QString &capture)
{
    const QByteArray program = QFile::encodeName(programPath());
    QList<QByteArray> words { program };
    for (const QString &argument : arguments)
        words << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const QByteArray where = QFile::encodeName(directory);
    const QByteArray in = input.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(input);
    const QByteArray out = QFile::encodeName(capture + "/out");
    const QByteArray err = QFile::encodeName(capture + "/err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto destroy = qScopeGuard([&actions] { posix_spawn_file_actions_destroy(&actions); });
    posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    const std::pair<int, const QByteArray &> streams[]
        = { { STDIN_FILENO, in }, { STDOUT_FILENO, out }, { STDERR_FILENO, err } };
    for (const auto &[fd, path] : streams) {
        if (closed.contains(QChar('0' + fd)))
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(
                &actions, fd, path.constData(), fd == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    Spawned spawned;
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0)
        return spawned;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        spawned.status = WEXITSTATUS(status);
    spawned.out = readFile(capture + "/out");
    spawned.err = readFile(capture + "/err");
    return spawned;
}

} // namespace

// The standard input and output as the files of a conversion, open or closed when the program starts.
class tst_Obj2binStandardStreams : public QObject
{
    Q_OBJECT

private slots:
    void standardStreams_data();
    void standardStreams();
    void closedStandardStreams_data();
    void closedStandardStreams();
};

// A name of - is the standard input or output (before "--"): the image goes out as it is, a message says how
// it went, and a failure to write it ends in status 1 with the reason.
void tst_Obj2binStandardStreams::standardStreams_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("input"); // the file on the standard input, empty for none
    QTest::addColumn<QString>("output"); // the standard output: "capture", "/dev/full", "closed pipe" or a file
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // the standard output when captured
    QTest::addColumn<QString>("err"); // a fragment of the standard error
    QTest::addColumn<QString>("written"); // the file that must hold the image "\x01\x02", empty for none

    const QByteArray image("\x01\x02");
    const int ok = int(ExitCode::Success);
    const int bad = int(ExitCode::DataError);
    QTest::newRow("hex from the standard input")
        << QStringList { "-", "out.bin" } << "good.hex"
        << "capture" << ok << QByteArray("out.bin: 2 bytes, 0x0000-0x0001\n") << ""
        << "out.bin";
    QTest::newRow("image to the standard output")
        << QStringList { "good.hex", "-" } << ""
        << "capture" << ok << image << "(standard output): 2 bytes, 0x0000-0x0001"
        << "";
    QTest::newRow("both streams, quiet") << QStringList { "-q", "-", "-" } << "good.hex"
                                         << "capture" << ok << image << ""
                                         << "";
    QTest::newRow("bad input: nothing on the standard output")
        << QStringList { "-", "-" } << "bad.hex"
        << "capture" << bad << QByteArray() << "(standard input):2: bad checksum"
        << "";
    QTest::newRow("after --, a dash is a file of that name")
        << QStringList { "--", "-", "out.bin" } << "bad.hex"
        << "capture" << ok << QByteArray("out.bin: 2 bytes, 0x0000-0x0001\n") << ""
        << "out.bin";
    QTest::newRow("a full disk") << QStringList { "good.hex", "-" } << ""
                                 << "/dev/full" << bad << QByteArray()
                                 << "(standard output): cannot write: No space left on device"
                                 << "";
    QTest::newRow("the input itself") << QStringList { "good.hex", "-" } << ""
                                      << "appended to good.hex" << bad << QByteArray()
                                      << "(standard output): is the input file"
                                      << "";
    QTest::newRow("a reader gone") << QStringList { "good.hex", "-" } << ""
                                   << "closed pipe" << bad << QByteArray()
                                   << "(standard output): cannot write: Broken pipe"
                                   << "";
}

void tst_Obj2binStandardStreams::standardStreams()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("good.hex"), data(0, "0102") + kEnd));
    QVERIFY(writeFile(dir.filePath("bad.hex"), data(0, "01") + badChecksum(data(1, "02")) + kEnd));
    QVERIFY(writeFile(dir.filePath("-"), data(0, "0102") + kEnd));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    if (!input.isEmpty())
        process.setStandardInputFile(dir.filePath(input));
    if (output == "/dev/full")
        process.setStandardOutputFile(output);
    if (output == "appended to good.hex")
        process.setStandardOutputFile(dir.filePath("good.hex"), QIODevice::Append);
    if (output == "closed pipe") {
        process.setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
                ::_exit(126);
        });
    }
    process.start(programPath(), arguments);
    QVERIFY(process.waitForFinished());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(QString("status %1: %2").arg(process.exitCode()).arg(errors)));
    if (output == "capture")
        QCOMPARE(process.readAllStandardOutput(), out);
    QVERIFY2(errors.contains(err), qPrintable(errors));
    QCOMPARE(readFile(dir.filePath("good.hex")), data(0, "0102") + kEnd);
    QStringList files { "-", "bad.hex", "good.hex" };
    if (!written.isEmpty()) {
        QCOMPARE(readFile(dir.filePath(written)), QByteArray("\x01\x02"));
        files << written;
        files.sort();
    }
    QCOMPARE(entries(dir.path()), files);
}

// Started with standard descriptors closed, the program opens them on /dev/null before any file: no file it
// opens takes their numbers, so no message goes into the image or the input. A - naming a closed stream is an
// error that says so.
void tst_Obj2binStandardStreams::closedStandardStreams_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("closed"); // the descriptors closed at the start
    QTest::addColumn<QString>("input"); // the file on the standard input where it is open, empty for /dev/null
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("image"); // out.bin, or the standard output for a -; "<missing>" for none
    QTest::addColumn<QString>("err"); // a fragment of the standard error where it is open

    const int ok = int(ExitCode::Success);
    const int bad = int(ExitCode::DataError);
    const QByteArray image("\x01\x02\x03\x04");
    const QByteArray none("<missing>");
    const QString noEnd = "noeof.hex:1: warning: no end-of-file record";
    for (const QString closed : { "0", "1", "2", "012" }) {
        QTest::addRow("file to file, %s closed", qPrintable(closed))
            << QStringList { "noeof.hex", "out.bin" } << closed << "" << ok << image << noEnd;
    }
    QTest::newRow("bytes left out at --end, 012 closed") << QStringList { "--end", "2", "good.hex", "out.bin" } << "012"
                                                         << "" << ok << image.left(2) << "";
    for (const QString closed : { "1", "2", "12" }) {
        QTest::addRow("- in, %s closed", qPrintable(closed))
            << QStringList { "-", "out.bin" } << closed << "noeof.hex" << ok << image
            << "(standard input):1: warning: no end-of-file record";
    }
    for (const QString closed : { "0", "012" }) {
        QTest::addRow("- in, %s closed: nothing to read", qPrintable(closed)) << QStringList { "-",
            "out.bin" } << closed << "" << bad << none << "(standard input): is closed; there is nothing to read";
    }
    for (const QString closed : { "0", "2", "02" }) {
        QTest::addRow("- out, %s closed", qPrintable(closed))
            << QStringList { "noeof.hex", "-" } << closed << "" << ok << image << noEnd;
    }
    for (const QString closed : { "1", "012" }) {
        QTest::addRow("- out, %s closed: nowhere to write", qPrintable(closed)) << QStringList { "noeof.hex",
            "-" } << closed << "" << bad << none << "(standard output): is closed; the image has nowhere to go";
    }
    QTest::newRow("- in and out, 2 closed") << QStringList { "-", "-" } << "2"
                                            << "noeof.hex" << ok << image << "";
}

void tst_Obj2binStandardStreams::closedStandardStreams()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, closed);
    QFETCH(QString, input);
    QFETCH(int, status);
    QFETCH(QByteArray, image);
    QFETCH(QString, err);

    QTemporaryDir dir;
    QTemporaryDir capture;
    const QByteArray noEnd = data(0, "01020304");
    QVERIFY(writeFile(dir.filePath("noeof.hex"), noEnd));
    QVERIFY(writeFile(dir.filePath("good.hex"), noEnd + kEnd));
    const Spawned run
        = spawnWithClosed(dir.path(), arguments, closed, input.isEmpty() ? "" : dir.filePath(input), capture.path());
    QVERIFY2(run.status == status, qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
    const bool toStandardOutput = arguments.last() == "-";
    QCOMPARE(toStandardOutput ? run.out : readFile(dir.filePath("out.bin")), image);
    if (!closed.contains('2'))
        QVERIFY2(QString::fromLocal8Bit(run.err).contains(err), run.err.constData());
    QCOMPARE(readFile(dir.filePath("noeof.hex")), noEnd);
    QStringList files { "good.hex", "noeof.hex" };
    if (!toStandardOutput && status == int(ExitCode::Success))
        files << "out.bin";
    QCOMPARE(entries(dir.path()), files);
}

QTEST_GUILESS_MAIN(tst_Obj2binStandardStreams)
#include "tst_obj2bin_standardstreams.moc"
