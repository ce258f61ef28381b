// SPDX-License-Identifier: MIT
#include "FileSource.h"
#include "HexDecode.h"
#include "HexParser.h"
#include "HexRecords.h"
#include "MemorySource.h"
#include "Messages.h"
#include "OutputFile.h"
#include "Program.h"
#include "SparseImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set when the build uses a sanitizer: GCC announces address and thread sanitizers through the
// __SANITIZE_ macros, Clang through __has_feature. partsUnderLimits() reads it to skip the rows
// that limit the address space.
#define MCS52_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test of __has_feature(...) sits in an #if of its own because a compiler without
// __has_feature could not parse that call in the same line that asks whether it is defined.
#define MCS52_SHADOW_MEMORY 1
#endif
#endif

using obj2bin::ExitCode;

namespace {

// The end-of-file record with its line end, 12 characters in all. Tests cut it by those sizes:
// chopped(1) drops only the line end, and input.chop(kEnd.size() + 1) drops the record and the
// line end of the line before it.
const QByteArray kEnd = ":00000001FF\n";
// Written to out.bin before a conversion and compared afterwards, to tell an untouched output from
// a replaced one. It is longer than the two-byte images used below, so an output written over in
// place shows any tail that was not cut.
const QByteArray kOldOutput = "old output, kept on failure";

// One record with its checksum: type, 16-bit address and the data as hex digits.
QByteArray record(int type, int address, const QByteArray &data)
{
    // The line end is part of what every record helper returns, so records are joined with plain +
    // and each one counts as a line. Tests that need other line ends replace or chop it
    // afterwards.
    return hexRecord(type, address, data) + "\n";
}

QByteArray data(int address, const QByteArray &bytes)
{
    // The address is only the 16-bit field of the record. Bytes above 64 KiB need a linear() or a
    // type 02 record in front: linear(1) + data(0, "02") puts the byte 02 at 0x00010000.
    return record(0x00, address, bytes);
}
QByteArray linear(int upper)
{
    // The two data bytes are the upper half of the address for the data records that follow, until
    // another address record comes. Padding to four digits matters: 1 becomes 0001, since a record
    // needs whole bytes.
    return record(0x04, 0, QByteArray::number(upper, 16).rightJustified(4, '0'));
}

QByteArray filled(int size, char fill = '\xFF')
{
    // The default 0xFF is what the converter puts into gaps when no --fill is given, so expected
    // images use filled(n) for the addresses that no record writes.
    return QByteArray(size, fill);
}

// count bytes as hex digits, from first up, each one more than the one before.
QByteArray counting(int count, int first)
{
    QByteArray bytes;
    // The values wrap at 256: counting(4, 0xFE) gives FEFF0001. The result is hex digits, ready
    // for data(); an expected image has to pass it through QByteArray::fromHex() first.
    for (int i = 0; i < count; ++i)
        bytes.append(char((first + i) & 0xFF));
    return bytes.toHex().toUpper();
}

// A record line with its checksum one below the right one.
QByteArray badChecksum(QByteArray line)
{
    // The two checksum digits stand right before the first LF, so the line must still have its LF
    // when it comes here. Tests with other line ends replace them only after this call.
    const qsizetype at = line.indexOf('\n') - 2;
    const int right = line.mid(at, 2).toInt(nullptr, 16);
    // Adding 0xFF and keeping eight bits subtracts one without going negative: FD becomes FC, and
    // 00 becomes FF. The changed value can therefore never equal the right one.
    line.replace(at, 2, QByteArray::number((right + 0xFF) & 0xFF, 16).rightJustified(2, '0').toUpper());
    return line;
}

// A line with the character at column (from 1) replaced.
QByteArray withCharacter(QByteArray line, int column, char c)
{
    // In a record without leading blanks column 1 is the colon, 2-3 the length, 4-7 the address,
    // 8-9 the type, and the data starts at 10. With 16 data bytes the data ends at column 41 and
    // the checksum is 42-43. The column must lie inside the line.
    line[column - 1] = c;
    return line;
}

// What one conversion inside the test process gave: its status and the text of both message
// streams, taken apart so that a test can ask which stream a message went to.
struct Run
{
    ExitCode status = ExitCode::Success;
    QString out;
    QString err;
};

Run convert(const QStringList &arguments, bool unnamedTemporary = true)
{
    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    obj2bin::Start start;
    start.unnamedTemporary = unnamedTemporary;
    run.status = obj2bin::runConverter(args, out, err, start);
    run.out = QString::fromStdString(out.str());
    run.err = QString::fromStdString(err.str());
    return run;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker text in place of an empty array, so that a
    // comparison with an empty or a short expected content fails and the failure shows why.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // True only when the file took as many bytes as were given. Truncation makes the helper fit
    // for putting the short old output back over a result of 1 GiB.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Where two images part: the first offset whose bytes differ, or the sizes.
QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    // Only the part that both have is compared byte by byte. If one is the beginning of the other,
    // the loop finds nothing and the two sizes are reported instead.
    const qsizetype common = qMin(actual.size(), expected.size());
    for (qsizetype at = 0; at < common; ++at) {
        // The images run up to megabytes, so one offset with two values says more than a dump. The
        // casts to quint8 keep a byte such as 0xFF from being formatted as a negative number.
        if (actual[at] != expected[at])
            return QString("at offset 0x%1: 0x%2, expected 0x%3")
                .arg(at, 0, 16)
                .arg(quint8(actual[at]), 2, 16, QChar('0'))
                .arg(quint8(expected[at]), 2, 16, QChar('0'));
    }
    return QString("%1 bytes, expected %2").arg(actual.size()).arg(expected.size());
}

QStringList entries(const QString &directory)
{
    // Hidden entries are asked for because the named temporary files start with a dot; without
    // that flag a leftover one would go unnoticed. System adds links whose target does not exist.
    QStringList names
        = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The order of a directory listing is not to be relied on. The lists the tests compare with
    // have to be written in this sorted order too, for example "-" before "bad.hex".
    names.sort();
    return names;
}

// The built program: ctest says where it is; run by hand, the test finds it from its own place in the build.
QString programPath()
{
    // Needed by the tests that start the converter as a process of its own, because they send it
    // signals, set limits on it, refuse it system calls or give it special standard streams. None
    // of that can be done to a function call in the test process.
    const QString bin = qEnvironmentVariable("MCS52_BIN_DIR", QCoreApplication::applicationDirPath() + "/../bin");
    return QDir(bin).filePath("obj2bin");
}

// What a reading gave, in a few words and the image, so that a difference shows where it lies.
QString describe(const obj2bin::ParseResult &result, const obj2bin::SparseImage &image)
{
    // The warnings come first, then either the error or the range and its bytes. Two readings with
    // equal texts therefore agree in messages, line numbers, addresses and contents at once, and
    // QCOMPARE prints both texts when they do not.
    QStringList words;
    for (const obj2bin::Diagnostic &warning : result.warnings)
        words << QString("line %1: %2").arg(warning.line).arg(QString::fromStdString(warning.message));
    // After an error the range and the image are left out of the text, so two failed readings are
    // compared by their messages only, not by how much of the image each had filled.
    if (!result.ok())
        return (
            words << QString("line %1: %2").arg(result.error->line).arg(QString::fromStdString(result.error->message)))
            .join("; ");
    // forEachRun() hands the range over in runs, which are joined here into one array; first and
    // last are both part of the range.
    QByteArray bytes;
    image.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
        bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
    });
    return (words << QString("0x%1-0x%2: %3")
                         .arg(result.first, 0, 16)
                         .arg(result.last, 0, 16)
                         .arg(QString::fromLatin1(bytes.toHex())))
        .join("; ");
}

#if defined(__x86_64__)
// System call numbers mean different calls on different processors, so each filter below first
// compares this value with the one the kernel reports, and only then looks at the number.
constexpr __u32 kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr __u32 kAuditArch = AUDIT_ARCH_AARCH64;
#else
// With no processor to match, the comparison in the filters fails and they let every call through.
// stopAtTheRename() and stopWhileWritingNamed() look for this 0 and skip, since nothing would be
// held or refused.
constexpr __u32 kAuditArch = 0;
#endif

// The child's exit status where the kernel takes no system call filter (seccomp turned off).
constexpr int kNoFilter = 125;

// In a child before it starts the program: the kernel refuses it unnamed temporary files, as a FAT file system
// does, so that the output goes through a named one. Only system calls here: the child has just forked.
void refuseUnnamedFiles()
{
    // The low half of openat's flags (little-endian), and the bit that only O_TMPFILE sets.
    constexpr __u32 kFlags = offsetof(seccomp_data, args) + 2 * sizeof(__u64);
    // O_TMPFILE contains the O_DIRECTORY bit, which opening a directory for listing sets as well.
    // Testing all of its bits with BPF_JSET would refuse such opens too, as one common bit is
    // enough for that jump.
    constexpr __u32 kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
    // The two numbers of a jump are how many instructions to skip when the test holds and when it
    // does not. A foreign architecture falls into the first ALLOW. A call other than openat skips
    // two and lands on the second ALLOW, as does openat without the bit. Only openat with the bit
    // skips that ALLOW and gets EOPNOTSUPP.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    };
    // The program only points at the local array. That is enough because the kernel takes its own
    // copy during the prctl() call below.
    const sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    // Without PR_SET_NO_NEW_PRIVS an unprivileged process may not install a filter, so it has to
    // come first. Both settings last through exec and so reach the converter. On failure _exit()
    // ends the child without running the exit handlers it shares with the test, and the test knows
    // the status kNoFilter as a reason to skip.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(kNoFilter);
}

// The descriptor number at which the child leaves the listener of its system call filter for the test.
constexpr int kListenerFd = 200;

// In a child before it starts the program: each call of the system call numbered call waits for the test,
// which reads it from the listener at kListenerFd. Only system calls here: the child has just forked.
void holdSystemCall(int call)
{
    // A foreign architecture is allowed at once. The wanted call falls through to USER_NOTIF,
    // which suspends the caller until the listener answers or a signal ends the wait; any other
    // call skips one instruction and is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    // The same condition for an unprivileged filter as in refuseUnnamedFiles(). When both
    // functions run in one child, setting it twice changes nothing and both filters stay in force.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        ::_exit(kNoFilter);
    // The raw system call is needed because prctl() cannot return a listener. With
    // SECCOMP_FILTER_FLAG_NEW_LISTENER the result is a file descriptor on which the held calls can
    // be read, or negative on failure.
    const long listener = ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    // The kernel marks the listener close-on-exec, so it would vanish when the converter starts.
    // The copy made by dup2() has no such mark and stays open, at a number the test knows
    // beforehand and can fetch from outside with pidfd_getfd().
    if (listener < 0 || ::dup2(int(listener), kListenerFd) < 0)
        ::_exit(kNoFilter);
    ::close(int(listener));
}

// The calls that holdSystemCall holds in the program, taken from its listener one at a time. Starts the program
// with arguments in process, whose child calls holdSystemCall.
class HeldCalls
{
public:
    HeldCalls(QProcess &process, const QStringList &arguments)
        : m_process(process)
        , m_pidfd(started(process, arguments) ? int(::syscall(__NR_pidfd_open, pid_t(process.processId()), 0)) : -1)
        , m_listener(m_pidfd < 0 ? -1 : int(::syscall(__NR_pidfd_getfd, m_pidfd, kListenerFd, 0)))
        , m_why(m_listener < 0 ? errno : 0)
    { }
    HeldCalls(const HeldCalls &) = delete;
    HeldCalls &operator=(const HeldCalls &) = delete;
    ~HeldCalls()
    {
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }

    bool taken() const { return m_listener >= 0; }
    // Where the listener could not be taken: the program has ended, and said that the kernel takes no such
    // filter.
    bool noFilter() const
    {
        if (taken())
            return false;
        m_process.waitForFinished();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == kNoFilter;
    }
    QString why() const { return QString("the filter's listener cannot be taken: %1").arg(std::strerror(m_why)); }

    // Waits for the next call held while the program runs; false once it has ended.
    bool next(seccomp_notif &request)
    {
        while (m_process.state() == QProcess::Running) {
            // The listener hangs up when the program has ended.
            pollfd ready { m_listener, POLLIN, 0 };
            request = {};
            if (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)
                && ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
                return true;
            m_process.waitForFinished(10);
        }
        return false;
    }

    // Lets a held call go on as it was made.
    void letThrough(const seccomp_notif &request)
    {
        seccomp_notif_resp response = {};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }

private:
    static bool started(QProcess &process, const QStringList &arguments)
    {
        process.start(programPath(), arguments);
        return process.waitForStarted();
    }

    QProcess &m_process;
    int m_pidfd = -1;
    int m_listener = -1;
    int m_why = 0;
};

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

// The converter: every kind of input, its messages and exit statuses, and the safety of its output.
class tst_Obj2bin : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void conversionInPieces();
    void largeFile_data();
    void largeFile();
    void lineEndsInPieces_data();
    void lineEndsInPieces();
    void quickAndCarefulAgree_data();
    void quickAndCarefulAgree();
    void decodersAgree_data();
    void decodersAgree();
    void partsAgree_data();
    void partsAgree();
    void fullPages_data();
    void fullPages();
    void partReadShort();
    void fileInParts_data();
    void fileInParts();
    void partsUnderLimits_data();
    void partsUnderLimits();
    void commandLine_data();
    void commandLine();
    void optionsEnd();
    void manualListsTheHelpOptions();
    void manualListsTheExitStatuses();
    void standardStreams_data();
    void standardStreams();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void outputInPlace_data();
    void outputInPlace();
    void outputThroughDanglingLink_data();
    void outputThroughDanglingLink();
    void pipedInput_data();
    void pipedInput();
    void fileErrors_data();
    void fileErrors();
    void outputIsInput_data();
    void outputIsInput();
    void outputThroughLink();
    void outputOwnerKept_data();
    void outputOwnerKept();
    void namedTemporaryBornWithTheMode();
    void namedTemporary();
    void sizeFormat_data();
    void sizeFormat();
    void writeFailureKeepsOutput();
    void killWhileWritingKeepsOutput();
    void stopAtTheRename_data();
    void stopAtTheRename();
    void stopWhileWritingNamed_data();
    void stopWhileWritingNamed();
};

void tst_Obj2bin::conversion_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes"); // expected output when the status is 0
    QTest::addColumn<QString>("message"); // a fragment of stdout on success, of stderr otherwise

    const QStringList none;
    const int ok = int(ExitCode::Success);
    const int bad = int(ExitCode::DataError);
    const int tooLarge = int(ExitCode::TooLarge);

    QTest::newRow("one record") << data(0, "00010203") + kEnd << none << ok << QByteArray::fromHex("00010203")
                                << "out.bin: 4 bytes, 0x0000-0x0003";
    QTest::newRow("lower-case digits") << data(0, "abcdef").toLower() + kEnd << none << ok
                                       << QByteArray::fromHex("abcdef") << "3 bytes";
    QTest::newRow("CR LF line ends") << QByteArray(data(0, "1122") + kEnd).replace("\n", "\r\n") << none << ok
                                     << QByteArray::fromHex("1122") << "2 bytes";
    QTest::newRow("blank lines, blanks and tabs around records")
        << "\n  \t" + data(0, "33").chopped(1) + " \t\r\n\n\t\n" + data(1, "44") + "   " + kEnd << none << ok
        << QByteArray::fromHex("3344") << "2 bytes";
    QTest::newRow("no line end after the last record")
        << data(0, "55") + kEnd.chopped(1) << none << ok << QByteArray::fromHex("55") << "1 byte";
    QTest::newRow("gap filled with FF") << data(0, "AA") + data(4, "BB") + kEnd << none << ok
                                        << QByteArray::fromHex("AAFFFFFFBB") << "5 bytes, 0x0000-0x0004";
    QTest::newRow("--fill 00") << data(0, "AA") + data(3, "BB") + kEnd << QStringList { "--fill", "00" } << ok
                               << QByteArray::fromHex("AA0000BB") << "4 bytes";
    QTest::newRow("--fill=5a") << data(0, "AA") + data(2, "BB") + kEnd << QStringList { "--fill=5a" } << ok
                               << QByteArray::fromHex("AA5ABB") << "3 bytes";
    QTest::newRow("image starts at the lowest data")
        << data(0x100, "AB") + kEnd << none << ok << QByteArray::fromHex("AB") << "1 byte, 0x0100-0x0100";
    QTest::newRow("--start 0 images from address 0")
        << data(0x10, "AB") + kEnd << QStringList { "--start", "0" } << ok << filled(16) + QByteArray::fromHex("AB")
        << "17 bytes, 0x0000-0x0010";
    QTest::newRow("--start in hex") << data(0x10, "AB") + kEnd << QStringList { "--start", "0xE" } << ok
                                    << QByteArray::fromHex("FFFFAB") << "0x000E-0x0010";
    QTest::newRow("records out of order") << data(8, "0809") + data(0, "0001") + data(4, "04") + kEnd << none << ok
                                          << QByteArray::fromHex("0001FFFF04FFFFFF0809") << "10 bytes";
    QTest::newRow("start address records checked and ignored")
        << record(0x03, 0, "12345678") + data(0, "77") + record(0x05, 0, "00000100") + kEnd << none << ok
        << QByteArray::fromHex("77") << "1 byte";
    QTest::newRow("same value twice") << data(0, "010203") + data(1, "0203") + kEnd << none << ok
                                      << QByteArray::fromHex("010203") << "3 bytes";
    QTest::newRow("empty data record") << data(5, "") + data(0, "66") + kEnd << none << ok << QByteArray::fromHex("66")
                                       << "1 byte";
    QTest::newRow("anything after the end record") << data(0, "99") + kEnd + "garbage\n:zz\n" + data(0, "00") << none
                                                   << ok << QByteArray::fromHex("99") << "1 byte";
    QTest::newRow("the highest address") << linear(0xFFFF) + data(0xFFFF, "5A") + kEnd << none << ok
                                         << QByteArray::fromHex("5A") << "0xFFFFFFFF-0xFFFFFFFF";
    QTest::newRow("--max-size just large enough")
        << data(0, "01") + data(0xFF, "02") + kEnd << QStringList { "--max-size", "256" } << ok
        << "\x01" + filled(254) + "\x02"
        << "256 bytes";
    QTest::newRow("CR alone ends a line") << QByteArray(data(0, "1122") + data(2, "33") + kEnd).replace("\n", "\r")
                                          << none << ok << QByteArray::fromHex("112233") << "3 bytes";
    QTest::newRow("LF CR line ends") << QByteArray(data(0, "1122") + data(2, "33") + kEnd).replace("\n", "\n\r") << none
                                     << ok << QByteArray::fromHex("112233") << "3 bytes";
    QTest::newRow("--end leaves out the configuration words far above the flash")
        << data(0, "0102") + linear(0x1000) + data(0x1014, "AABBCCDD") + kEnd << QStringList { "--end", "0x8000" } << ok
        << QByteArray::fromHex("0102") << "in.hex: warning: 4 bytes at or above --end 0x8000 left out";
    QTest::newRow("--end cuts a record") << data(0, "01020304") + data(8, "05") + kEnd << QStringList { "--end=2" }
                                         << ok << QByteArray::fromHex("0102")
                                         << "in.hex: warning: 3 bytes at or above --end 0x0002 left out";
    QTest::newRow("--end above all data leaves nothing out")
        << data(0, "0102") + kEnd << QStringList { "--end", "0x10000" } << ok << QByteArray::fromHex("0102")
        << "out.bin: 2 bytes, 0x0000-0x0001\n";
    QTest::newRow("--end 0x100000000 keeps the highest address")
        << linear(0xFFFF) + data(0xFFFF, "5A") + kEnd << QStringList { "--end", "0x100000000" } << ok
        << QByteArray::fromHex("5A") << "0xFFFFFFFF-0xFFFFFFFF";
    QTest::newRow("no end-of-file record: a warning")
        << data(0, "42") << none << ok << QByteArray::fromHex("42") << "in.hex:1: warning: no end-of-file record";

    QTest::newRow("non-hex character after blanks") << QByteArray("  :0100000001F\x01\n") << none << bad << QByteArray()
                                                    << "in.hex:1: not a hex digit: byte 0x01 (column 15)";
    QTest::newRow("blank inside a record") << ":01000000 01FE\n" + kEnd << none << bad << QByteArray()
                                           << "in.hex:1: not a hex digit: byte 0x20 (column 10)";
    QTest::newRow("short line ending where its length field points") << QByteArray(":0100000\nABC\n")
            + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (7)";
    QTest::newRow("odd number of digits")
        << ":0100000001FE0\n" + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (13)";
    QTest::newRow("length field too large") << ":0200000001FD\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 2 data bytes, but the record holds 1";
    QTest::newRow("length field too small") << ":00000000010203FA\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 0 data bytes, but the record holds 3";
    QTest::newRow("unknown record type") << data(0, "01") + record(0x06, 0, "") + kEnd << none << bad << QByteArray()
                                         << "in.hex:2: unknown record type 06";
    QTest::newRow("shorter than its header") << QByteArray(":00000001\n") << none << bad << QByteArray()
                                             << "in.hex:1: record shorter than its header (4 bytes)";
    QTest::newRow("only a colon") << data(0, "01") + ":\n"
                                  << none << bad << QByteArray()
                                  << "in.hex:2: record shorter than its header (0 bytes)";
    QTest::newRow("not a record") << data(0, "01") + "hello\n" + kEnd << none << bad << QByteArray()
                                  << "in.hex:2: not a record";
    QTest::newRow("text before the colon")
        << "x" + data(0, "01") + kEnd << none << bad << QByteArray() << "in.hex:1: not a record";
    QTest::newRow("long line") << ":" + QByteArray(60000, '0') + "\n"
                               << none << bad << QByteArray()
                               << "in.hex:1: length field says 0 data bytes, but the record holds 29995";
    QTest::newRow("line longer than 64 KiB")
        << data(0, "01") + ":" + QByteArray(70000, '0') + "\n"
        << none << bad << QByteArray() << "in.hex:2: record longer than any record can be";
    QTest::newRow("blanks longer than 64 KiB") << QByteArray(70000, ' ') + data(0, "01") + kEnd << none << bad
                                               << QByteArray() << "in.hex:1: line longer than any record can be";
    QTest::newRow("line too long for any record") << ":" + QByteArray(2 << 20, '0')
            + "\n" << none << bad << QByteArray() << "in.hex:1: record longer than any record";
    QTest::newRow("no data records") << kEnd << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("empty file") << QByteArray() << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("only empty data records")
        << data(0, "") + "\n" + kEnd << none << bad << QByteArray() << "in.hex:3: no data records";
    QTest::newRow("4 GiB image") << data(0, "01") + linear(0xFFFF) + data(0, "02") + kEnd << none << tooLarge
                                 << QByteArray()
                                 << "in.hex:3: image 0x00000000-0xFFFF0000 is 4 GiB, more than --max-size 16M; keep a "
                                    "range with --start and --end";
    QTest::newRow("4 GiB image from --start")
        << linear(0xFFFF) + data(0, "02") + kEnd << QStringList { "--start", "0" } << tooLarge << QByteArray()
        << "in.hex:2: image 0x00000000-0xFFFF0000 is 4 GiB, more than --max-size 16M";
    QTest::newRow("one byte over --max-size")
        << data(0x100, "02") + data(0, "01") + kEnd << QStringList { "--max-size", "256" } << tooLarge << QByteArray()
        << "in.hex:2: image 0x0000-0x0100 is 257 bytes, more than --max-size 256";
    QTest::newRow("over the default 16 MiB")
        << data(0, "01") + linear(0x100) + data(0, "02") + kEnd << none << tooLarge << QByteArray()
        << "image 0x00000000-0x01000000 is 16.1 MiB, more than --max-size 16M";
    QTest::newRow("a line count through CR line ends")
        << QByteArray(data(0, "01") + data(1, "02") + badChecksum(data(2, "03")) + kEnd).replace("\n", "\r") << none
        << bad << QByteArray() << "in.hex:3: bad checksum";
    QTest::newRow("a line count through LF CR line ends")
        << QByteArray(data(0, "01") + data(1, "02") + badChecksum(data(2, "03")) + kEnd).replace("\n", "\n\r") << none
        << bad << QByteArray() << "in.hex:3: bad checksum";
    QTest::newRow("--max-size names the limit and the span")
        << data(0, counting(16, 0)) + kEnd << QStringList { "--max-size", "10" } << tooLarge << QByteArray()
        << "in.hex:1: image 0x0000-0x000F is 16 bytes, more than --max-size 10";
    QTest::newRow("configuration words far above the flash")
        << data(0, "0102") + linear(0x1000) + data(0x1014, "AABBCCDD") + kEnd << none << tooLarge << QByteArray()
        << "in.hex:3: image 0x00000000-0x10001017 is 256.1 MiB, more than --max-size 16M";
    QTest::newRow("--end below all data")
        << data(0x100, "0102") + kEnd << QStringList { "--end", "0x100" } << bad << QByteArray()
        << "in.hex: warning: 2 bytes at or above --end 0x0100 left out\nin.hex:2: no data records";
    QTest::newRow("data below --start") << data(0x10, "01") << QStringList { "--start", "0x20" } << bad << QByteArray()
                                        << "in.hex:1: data at 0x0010 lies below the start 0x0020";
    QTest::newRow("data past 0xFFFFFFFF") << linear(0xFFFF) + data(0xFFFF, "0102") + kEnd << none << bad << QByteArray()
                                          << "in.hex:2: data at 0xFFFFFFFF runs past 0xFFFFFFFF";
    QTest::newRow("extended address of the wrong length") << record(0x04, 0, "000100")
            + kEnd << none << bad << QByteArray() << "in.hex:1: record type 04 needs 2 data bytes, not 3";
    QTest::newRow("start address of the wrong length") << data(0, "01") + record(0x05, 0, "0001")
            + kEnd << none << bad << QByteArray() << "in.hex:2: record type 05 needs 4 data bytes, not 2";
    QTest::newRow("end record with data") << data(0, "01") + record(0x01, 0, "00") << none << bad << QByteArray()
                                          << "in.hex:2: end-of-file record with 1 data bytes";

    // The address records and the faults, once in short records and once in full ones of 16 bytes: most tools
    // write full records, and the converter decodes those by a quick path of their own.
    for (const bool full : { false, true }) {
        // The record size of a row: its short size, or 16.
        const auto n = [full](int small) { return full ? 16 : small; };
        const char *const size = full ? "full records" : "short records";
        const auto pick = [full](const char *small, const char *large) { return QString(full ? large : small); };

        QTest::addRow("extended linear address, %s", size)
            << linear(1) + data(0x10000 - n(1), counting(n(1), 0xAA)) + linear(2) + data(0, counting(n(1), 0xBB)) + kEnd
            << none << ok << QByteArray::fromHex(counting(n(1), 0xAA) + counting(n(1), 0xBB))
            << pick("2 bytes, 0x0001FFFF-0x00020000", "32 bytes, 0x0001FFF0-0x0002000F");
        QTest::addRow("extended segment address, %s", size)
            << record(0x02, 0, "1000") + data(2, counting(n(1), 0xCC)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(1), 0xCC))
            << pick("1 byte, 0x00010002-0x00010002", "16 bytes, 0x00010002-0x00010011");
        QTest::addRow("record across 0xFFFF continues linearly, %s", size)
            << data(0x10000 - n(4) / 2, counting(n(4), 0x01)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(4), 0x01))
            << pick("4 bytes, 0x0000FFFE-0x00010001", "16 bytes, 0x0000FFF8-0x00010007");
        QTest::addRow("above 64 KiB, %s", size)
            << data(0, counting(n(1), 0x01)) + linear(1) + data(0, counting(n(1), 0x02)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(1), 0x01)) + filled(0x10000 - n(1))
                + QByteArray::fromHex(counting(n(1), 0x02))
            << pick("65537 bytes, 0x00000000-0x00010000", "65552 bytes, 0x00000000-0x0001000F");
        QTest::addRow("--fill 00 across an empty 64 KiB block, %s", size)
            << data(0, counting(n(1), 0x01)) + linear(2) + data(0, counting(n(1), 0x02)) + kEnd
            << QStringList { "--fill", "00" } << ok
            << QByteArray::fromHex(counting(n(1), 0x01)) + filled(0x20000 - n(1), '\0')
                + QByteArray::fromHex(counting(n(1), 0x02))
            << pick("131073 bytes, 0x00000000-0x00020000", "131088 bytes, 0x00000000-0x0002000F");

        QTest::addRow("bad checksum, %s", size)
            << data(0, counting(n(1), 0x01)) + badChecksum(data(0, counting(n(1), 0x02))) + kEnd << none << bad
            << QByteArray()
            << pick("in.hex:2: bad checksum 0xFC, should be 0xFD", "in.hex:2: bad checksum 0x57, should be 0x58");
        QTest::addRow("error after good lines names its line, %s", size)
            << data(0, counting(n(1), 0x01)) + data(n(1), counting(n(1), 0x02))
                + badChecksum(data(2 * n(1), counting(n(1), 0x03)))
            << none << bad << QByteArray() << "in.hex:3: bad checksum";
        QTest::addRow("non-hex character, %s", size) << withCharacter(data(0, counting(n(2), 0x01)), 10, 'G')
                + kEnd << none << bad << QByteArray() << "in.hex:1: not a hex digit: 'G' (column 10)";
        QTest::addRow("non-hex character in the checksum, %s", size)
            << withCharacter(data(0, counting(n(2), 0x01)), 11 + 2 * n(2), 'g') + kEnd << none << bad << QByteArray()
            << QString("in.hex:1: not a hex digit: 'g' (column %1)").arg(11 + 2 * n(2));
        QTest::addRow("written twice with different values, %s", size)
            << data(0, counting(n(3), 0x01)) + data(full ? 0x20 : 8, "08")
                + data(2, full ? QByteArray(32, 'F') : QByteArray("FF")) + kEnd
            << none << bad << QByteArray()
            << "in.hex:3: 0x0002 written twice with different values: 0x03 on line 1, 0xFF on line 3";
        QTest::addRow("overlap across a page, %s", size)
            << linear(0) + data(0x10000 - n(2) + 1, counting(n(2), 0x01)) + linear(1)
                + data(0, QByteArray(n(2), 3).toHex()) + kEnd
            << none << bad << QByteArray()
            << "0x00010000 written twice with different values: " + pick("0x02", "0x10") + " on line 2, 0x03 on line 4";
    }
}

void tst_Obj2bin::conversion()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The messages start with the file name as it was given. With the directory as the current one
    // the rows can expect a plain "in.hex:1:" instead of a path that changes with each run.
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(writeFile("out.bin", kOldOutput));

    // The output already exists, so each row also tries what happens to it: replaced as a whole
    // after success, the same as before after an error.
    const Run run = convert(options + QStringList { "in.hex", "out.bin" });
    QCOMPARE(int(run.status), status);
    if (status == int(ExitCode::Success)) {
        const QByteArray written = readFile("out.bin");
        QVERIFY2(written == bytes, qPrintable(firstDifference(written, bytes)));
        // The summary goes to the standard output and warnings to the standard error. The two are
        // searched together because a row of a successful conversion may expect either.
        QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    } else {
        QCOMPARE(readFile("out.bin"), kOldOutput);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    // Also after an error there must be no third entry: no temporary file may stay behind.
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// The same inputs read in small pieces: lines cut anywhere between two reads give the same result.
void tst_Obj2bin::conversionInPieces()
{
    // The second data record has 18 bytes from 0x1FFF0, so it goes on past the 64 KiB boundary to
    // 0x20001. Blanks in front, a CR LF and an empty line are there for cuts outside the records.
    const QByteArray input = "  " + data(0, "0102030405060708090A0B0C0D0E0F10") + "\r\n\n" + linear(1)
        + data(0xFFF0, "A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2") + kEnd;
    obj2bin::ImageOptions options;
    options.maxSize = 1 << 20;
    obj2bin::SparseImage whole;
    obj2bin::MemorySource all(std::string_view(input.constData(), std::size_t(input.size())));
    const obj2bin::ParseResult expected = obj2bin::parseHex(all, whole, options);
    QVERIFY(expected.ok());
    // A record of 16 bytes takes 44 characters with its LF, so these sizes go from one character
    // for each read to a little more than such a line, and the cuts move through the places inside
    // it.
    for (std::size_t piece = 1; piece < 50; ++piece) {
        obj2bin::SparseImage image;
        obj2bin::MemorySource source(std::string_view(input.constData(), std::size_t(input.size())), piece);
        const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options);
        QVERIFY(result.ok());
        QCOMPARE(result.first, expected.first);
        QCOMPARE(result.last, expected.last);
        // The addresses are 64 bits wide, so a loop that includes its last address could also end
        // at 0xFFFFFFFF, where a 32-bit counter would start again at 0.
        for (std::uint64_t address = result.first; address <= result.last; ++address)
            QCOMPARE(image.at(address), whole.at(address));
    }
}

// A file of many pieces, its lines cut between two reads: the image is the same as from a small one, and a
// double write at its end is named by reading the file again from the start.
void tst_Obj2bin::largeFile_data()
{
    QTest::addColumn<bool>("twice"); // a record at the end writes a byte again with another value
    QTest::addColumn<bool>("last"); // that record is the last line, without a line end: the end is read first

    QTest::newRow("many pieces") << false << false;
    QTest::newRow("many pieces, read again after a double write") << true << false;
    QTest::newRow("many pieces, read again after a double write on the last line") << true << true;
}

void tst_Obj2bin::largeFile()
{
    QFETCH(bool, twice);
    QFETCH(bool, last);

    // Full records from address 0, an extended linear address record at each 64 KiB.
    QByteArray input;
    // Grows together with input, and its size is the address of the next record. The expected
    // image and the text that describes it therefore cannot drift apart.
    QByteArray image;
    int line = 0;
    int lineOfByte = 0; // the line that wrote the byte written again
    // Lies early in the file, in the third 64 KiB block. When the collision is found at the end,
    // the text that wrote this byte was read long ago, so its line can only be named by going
    // through the file again.
    constexpr int kAgain = 0x2A345;
    while (input.size() < qsizetype(obj2bin::FileSource::kPieceSize) * 40) {
        // Holds for address 0 too, so the file begins with an address record of 0000. The record
        // has to be counted in line, which the expected message depends on.
        if (image.size() % 0x10000 == 0) {
            input += linear(int(image.size() >> 16));
            ++line;
        }
        // Each record starts 7 higher than the one before, so neighbours differ and pieces put
        // together in the wrong order would be noticed. Record 0 starts with 00, record 1 with 07.
        const QByteArray bytes = counting(16, int(image.size() / 16 * 7));
        input += data(int(image.size() & 0xFFFF), bytes);
        ++line;
        // The record about to be added covers the addresses from image.size() to 15 above it. For
        // 0x2A345 that is the record at 0x2A340.
        if (image.size() <= kAgain && kAgain < image.size() + 16)
            lineOfByte = line;
        image += QByteArray::fromHex(bytes);
    }
    // The record at 0x2A340 is number 0x2A34, so it starts with 10804 * 7 and the sixth byte is
    // 75633 modulo 256, or 0x71. Inverting its bits gives 0x8E, a value that is bound to differ.
    const auto old = quint8(image[kAgain]);
    if (twice)
        input += linear(kAgain >> 16) + data(kAgain & 0xFFFF, QByteArray::number(old ^ 0xFF, 16).toUpper());
    input += kEnd;
    // Takes off the end record and also the LF of the record before it, so that the colliding
    // record is the last line and has no line end.
    if (last)
        input.chop(kEnd.size() + 1);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(writeFile("out.bin", kOldOutput));
    const Run run = convert({ "in.hex", "out.bin" });
    if (twice) {
        QCOMPARE(run.status, ExitCode::DataError);
        const auto hex
            = [](int value, int width) { return QString::number(value, 16).toUpper().rightJustified(width, '0'); };
        // Two lines were added after the last one counted: the address record is line + 1 and the
        // colliding record is line + 2. The message names both writers, the earlier one by the
        // line noted while the file was built.
        const QString message = QString("in.hex:%1: 0x%2 written twice with different values: 0x%3 on line %4, 0x%5")
                                    .arg(line + 2)
                                    .arg(hex(kAgain, 8), hex(old, 2))
                                    .arg(lineOfByte)
                                    .arg(hex(old ^ 0xFF, 2));
        QVERIFY2(run.err.contains(message), qPrintable(run.err + " lacks " + message));
        QCOMPARE(readFile("out.bin"), kOldOutput);
    } else {
        QVERIFY2(run.status == ExitCode::Success, qPrintable(run.err));
        const QByteArray written = readFile("out.bin");
        QVERIFY2(written == image, qPrintable(firstDifference(written, image)));
    }
    QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// Every kind of line end, the lines cut between two reads anywhere: the image and the line named in a message
// are those of the same text with LF line ends.
void tst_Obj2bin::lineEndsInPieces_data()
{
    QTest::addColumn<QByteArray>("lines"); // with LF line ends
    QTest::addColumn<QByteArray>("lineEnd"); // put in place of each LF

    // The empty line in the middle matters once the line ends are replaced: it puts two of them
    // directly after each other, and the line numbers still have to come out the same.
    const QByteArray good = data(0, "0102") + data(2, counting(16, 3)) + "\n" + data(0x12, "AA") + kEnd;
    const QByteArray faulty = data(0, "0102") + "\n" + data(2, counting(16, 3)) + badChecksum(data(0x12, "AA"));
    for (const char *const end : { "\n", "\r\n", "\r", "\n\r", "\r\r\n" }) {
        const QByteArray lineEnd(end);
        // The row is named by the line end in hex, such as 0d0a, because the control characters
        // themselves could not be read in a test report.
        const QByteArray name = lineEnd.toHex();
        QTest::addRow("good, %s", name.constData()) << good << lineEnd;
        QTest::addRow("bad checksum on line 4, %s", name.constData()) << faulty << lineEnd;
        // Cuts one character before the end record, so the LF of the last data line goes too. The
        // warning about the end record then has to name a line that no line end closes.
        QTest::addRow("no end record, no last line end, %s", name.constData())
            << good.left(good.indexOf(kEnd) - 1) << lineEnd;
    }
}

void tst_Obj2bin::lineEndsInPieces()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, lineEnd);

    // Reads the text and gives all that can be seen of it as one string: warnings, then the error
    // or each byte. Comparing strings covers the line numbers as well as the image.
    const auto read = [](const QByteArray &text, std::size_t piece) {
        obj2bin::SparseImage image;
        obj2bin::MemorySource source(std::string_view(text.constData(), std::size_t(text.size())), piece);
        const obj2bin::ParseResult result = obj2bin::parseHex(source, image, obj2bin::ImageOptions());
        QString seen;
        for (const obj2bin::Diagnostic &warning : result.warnings)
            seen += QString("line %1: %2; ").arg(warning.line).arg(QString::fromStdString(warning.message));
        if (!result.ok())
            return seen
                + QString("line %1: %2").arg(result.error->line).arg(QString::fromStdString(result.error->message));
        for (std::uint64_t address = result.first; address <= result.last; ++address)
            seen += QString::number(image.at(address), 16) + ' ';
        return seen;
    };
    // The text with plain LF is the reference for every other combination of line end and piece
    // size in this row.
    const QString expected = read(lines, 0);
    const QByteArray text = QByteArray(lines).replace("\n", lineEnd);
    // Starts at 0, the size the reference was read with, and then goes through small pieces, all
    // shorter than the 44 characters of a full record. A CR and the LF after it thus come from
    // different reads in some of the rounds.
    for (std::size_t piece = 0; piece < 40; ++piece)
        QCOMPARE(read(text, piece), expected);
}

// The quick ways to a whole record against the careful path alone, on full records carrying every fault.
void tst_Obj2bin::quickAndCarefulAgree_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<quint64>("maxSize");

    const qint64 none = -1;
    const quint64 large = 1 << 20;
    // A record of 16 data bytes, the size that the converter has quick paths for. The rows bend
    // such a record in many ways to see when the quick path has to leave it to the careful one.
    const auto full = [](int address, int first) { return data(address, counting(16, first)); };
    const QByteArray two = full(0, 0x01) + full(0x10, 0x11);

    QTest::newRow("full records") << two + kEnd << none << large;
    QTest::newRow("lower-case digits") << two.toLower() + kEnd << none << large;
    QTest::newRow("CR LF") << QByteArray(two + kEnd).replace("\n", "\r\n") << none << large;
    QTest::newRow("blanks around") << " " + full(0, 0x01).chopped(1) + " \t\n" + kEnd << none << large;
    QTest::newRow("CR alone before the line end") << full(0, 0x01).chopped(1) + "\r\r\n" + kEnd << none << large;
    QTest::newRow("no line end at the end") << two.chopped(1) << none << large;
    QTest::newRow("CR alone") << QByteArray(two + kEnd).replace("\n", "\r") << none << large;
    QTest::newRow("LF CR") << QByteArray(two + kEnd).replace("\n", "\n\r") << none << large;
    // A run of line end characters in several mixtures stands between two good records. What
    // counts is that both readings come to the same result and the same line numbers.
    QTest::newRow("CRs in runs between records")
        << full(0, 0x01).chopped(1) + "\r\r" + full(0x10, 0x11).chopped(1) + "\n\r\r\n" + kEnd << none << large;
    // The fault comes after an unusual line end, so a wrong count of lines on one of the two paths
    // would show in the line that the message names.
    QTest::newRow("CRs before the line end, then a fault")
        << full(0, 0x01).chopped(1) + "\r\r\n" + badChecksum(full(0x10, 0x11)) << none << large;
    QTest::newRow("CR alone at the very end") << QByteArray(two).replace("\n", "\r") << none << large;
    QTest::newRow("bad checksum after CR line ends")
        << QByteArray(full(0, 0x01) + badChecksum(full(0x10, 0x11)) + kEnd).replace("\n", "\r") << none << large;
    // The full record in the middle starts at an odd address, and the short ones around it make
    // the reader change between its paths in both directions.
    QTest::newRow("between short records")
        << data(0, "01") + full(1, 0x02) + data(0x11, "0304") + kEnd << none << large;
    // The segment gives the base 0x10000, so this record begins at 0x1FFF8 and its second half
    // lies in the next 64 KiB block.
    QTest::newRow("after an extended segment address")
        << record(0x02, 0, "1000") + full(0xFFF8, 0x01) + kEnd << none << large;
    QTest::newRow("after an extended linear address")
        << linear(1) + full(0xFFF8, 0x01) + linear(3) + full(0, 0x21) + kEnd << none << large;
    QTest::newRow("across 64 KiB") << full(0xFFF8, 0x01) + kEnd << none << large;
    QTest::newRow("the same bytes twice") << two + full(0, 0x01) + kEnd << none << large;
    // The record after the end has a bad checksum. Neither path may look at it, not even when it
    // is in the same piece as the end record.
    QTest::newRow("end record, then anything") << full(0, 0x01) + kEnd + badChecksum(full(0, 0x02)) << none << large;
    QTest::newRow("no end record") << two << none << large;

    QTest::newRow("bad checksum") << full(0, 0x01) + badChecksum(full(0x10, 0x11)) + kEnd << none << large;
    // Digits at the borders of the fields and in the middle: the first digit of length and of
    // address, both digits of the type, the first, a middle and the last digit of the data, and
    // both of the checksum.
    for (const int column : { 2, 4, 8, 9, 10, 25, 41, 42, 43 })
        QTest::addRow("non-hex character at column %d", column)
            << full(0, 0x01) + withCharacter(full(0x10, 0x11), column, 'G') + kEnd << none << large;
    // 0xC1 is the letter A with its top bit set. A decoder that dropped that bit would take it for
    // a digit.
    QTest::newRow("byte 0xC1 among the digits") << withCharacter(full(0, 0x01), 20, '\xC1') + kEnd << none << large;
    QTest::newRow("byte 0x00 among the digits") << withCharacter(full(0, 0x01), 30, '\0') + kEnd << none << large;
    QTest::newRow("colon inside") << withCharacter(full(0, 0x01), 12, ':') + kEnd << none << large;
    // The first record has lost its line end, so a colon stands where the line should end. A quick
    // path that does not check the character after the checksum would accept both records.
    QTest::newRow("two records on one line") << full(0, 0x01).chopped(1) + full(0x10, 0x11) + kEnd << none << large;
    QTest::newRow("line shorter than its length field")
        << full(0, 0x01).left(35) + "\n" + full(0x10, 0x11) + kEnd << none << large;
    // The 36 characters kept, an LF, six letters and another LF make 44, as many as a full record
    // with its line end. A look at the last character alone would find a line end in the right
    // place.
    QTest::newRow("short line ending where a full record would")
        << full(0, 0x01).left(36) + "\nABCDEF\n" + kEnd << none << large;
    QTest::newRow("length field 0F on 16 bytes") << withCharacter(full(0, 0x01), 3, 'F') + kEnd << none << large;
    // From here on the records have the length and the shape of a full data record but another
    // type, so the quick path has to look at the type and not only at the size.
    QTest::newRow("end record with 16 bytes") << full(0, 0x01) + record(0x01, 0, counting(16, 0)) << none << large;
    QTest::newRow("extended linear address with 16 bytes")
        << record(0x04, 0, counting(16, 0)) + full(0, 0x01) + kEnd << none << large;
    QTest::newRow("extended segment address with 16 bytes")
        << record(0x02, 0, counting(16, 0)) + full(0, 0x01) + kEnd << none << large;
    QTest::newRow("start address with 16 bytes") << record(0x05, 0, counting(16, 0)) + kEnd << none << large;
    QTest::newRow("unknown record type with 16 bytes") << record(0x06, 0, counting(16, 0)) + kEnd << none << large;
    QTest::newRow("written twice with different values") << two + full(0x08, 0x40) + kEnd << none << large;
    // The first record reaches from 0xFFF8 to 0x10007 and leaves 09 at 0x10000, where the record
    // after the address record writes 01. The collision lies in the part of the first record that
    // went over the boundary.
    QTest::newRow("written twice across a page")
        << full(0xFFF8, 0x01) + linear(1) + full(0, 0x01) + kEnd << none << large;
    QTest::newRow("past 0xFFFFFFFF") << linear(0xFFFF) + full(0xFFF8, 0x01) + kEnd << none << large;
    // The record at 0x100 makes the image 0x110 bytes long with a limit of 0x100. The quick path
    // has to notice this on a record that has nothing wrong with it.
    QTest::newRow("over the largest size") << two + full(0x100, 0x21) + kEnd << none << quint64(0x100);
    // The start 0x18 lies in the middle of a record from 0x10 to 0x1F, so it is not enough to
    // compare the last address with it.
    QTest::newRow("below the start") << full(0x10, 0x01) + kEnd << qint64(0x18) << large;
    QTest::newRow("from the start") << full(0x10, 0x01) + kEnd << qint64(0x8) << large;
}

void tst_Obj2bin::quickAndCarefulAgree()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, start);
    QFETCH(quint64, maxSize);

    obj2bin::ImageOptions options;
    options.maxSize = maxSize;
    // The option stays unset for -1, which is not the same as a start of 0: unset, the image
    // begins at the lowest data, while 0 puts fill in front.
    if (start >= 0)
        options.start = quint64(start);
    const std::string_view text(input.constData(), std::size_t(input.size()));
    obj2bin::SparseImage quickImage;
    obj2bin::MemorySource quickSource(text);
    // A text of the result, not the result itself, is kept. It holds the message with its line and
    // column, so the two paths must agree on what they report and not only on whether they fail.
    const QString quick = describe(obj2bin::parseHex(quickSource, quickImage, options), quickImage);
    obj2bin::SparseImage carefulImage;
    obj2bin::MemorySource carefulSource(text);
    const QString careful = describe(obj2bin::parseHexCarefully(carefulSource, carefulImage, options), carefulImage);
    QCOMPARE(quick, careful);
}

// The quick decoders against the plain one on the digits of a full record: every byte value in every place.
void tst_Obj2bin::decodersAgree_data()
{
    QTest::addColumn<QByteArray>("digits"); // the 42 digits of a record with 16 data bytes, around the byte tried

    QTest::newRow("zeros") << QByteArray(42, '0');
    QTest::newRow("upper-case F") << QByteArray(42, 'F');
    QTest::newRow("lower-case f") << QByteArray(42, 'f');
    QTest::newRow("every digit") << QByteArray("0123456789ABCDEFabcdef0123456789ABCDEFabcd");
    // The characters at both ends of the three ranges of digits, where a comparison that is off by
    // one would show.
    QTest::newRow("the ends of the ranges") << QByteArray("09AFaf90FAfa09AFaf90FAfa09AFaf90FAfa09AFaf");
}

void tst_Obj2bin::decodersAgree()
{
    QFETCH(QByteArray, digits);
    // decodersAgree() of the converter is asked for 21 bytes below, which are 42 digits. A shorter
    // row would let it read past the end of the array.
    QCOMPARE(digits.size(), 42);

    // Two digits of length, four of address and two of type come before the data. The block of 16
    // bytes thus starts at digit 8 and the two digits of the checksum stay outside it.
    constexpr int kHeaderDigits = 8;
    for (int at = 0; at < digits.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            // A fresh copy for each try, so that exactly one place differs from the row's digits.
            // With 42 places and 256 values that makes 10752 tries for a row.
            QByteArray tried = digits;
            tried[at] = char(value);
            const auto *in = reinterpret_cast<const unsigned char *>(tried.constData());
            // Blocks from the record's first digit, and the data block from its own start as the quick path
            // takes it.
            if (!obj2bin::decodersAgree(in, 21) || !obj2bin::decodersAgree(in + kHeaderDigits, 16))
                QFAIL(qPrintable(QString("byte 0x%1 at digit %2 of %3")
                                     .arg(value, 2, 16, QChar('0'))
                                     .arg(at)
                                     .arg(QString::fromLatin1(tried.toHex()))));
        }
    }
}

// Cuts for the threads near and on the lines that set the upper address: the parts joined give what one pass
// gives, faults included, each named as one pass names it.
void tst_Obj2bin::partsAgree_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint64>>("cuts");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<quint64>("maxSize");
    QTest::addColumn<int>("parts"); // decoded in so many parts; 1: read again in one pass

    const qint64 none = -1;
    const quint64 large = 1 << 20;
    const auto full = [](int address, int first) { return data(address, counting(16, first)); };
    const QByteArray second = linear(1);
    const QByteArray segment = record(0x02, 0, "3000");
    const QByteArray fourth = linear(4);
    const QByteArray input = linear(0) + full(0, 0x01) + full(0x10, 0x11) + full(0xFFF0, 0x21) + second + full(0, 0x31)
        + full(0x10, 0x41) + segment + full(0x20, 0x51) + full(0x30, 0x61) + fourth + full(0x1000, 0x71) + kEnd;
    const qint64 atSecond = input.indexOf(second);
    const qint64 atSegment = input.indexOf(segment);
    const qint64 atFourth = input.indexOf(fourth);
    const qint64 fullLine = full(0, 0).size();

    for (const auto &[name, at] : { std::pair { "extended linear address", atSecond },
             std::pair { "extended segment address", atSegment }, std::pair { "the last address", atFourth } }) {
        QTest::addRow("one character before the %s", name) << input << QList<qint64> { at - 1 } << none << large << 2;
        QTest::addRow("on the %s", name) << input << QList<qint64> { at } << none << large << 2;
        QTest::addRow("one line before the %s", name) << input << QList<qint64> { at - fullLine } << none << large << 2;
        QTest::addRow("inside the line before the %s", name)
            << input << QList<qint64> { at - fullLine / 2 } << none << large << 2;
    }
    QTest::newRow("one character after the last address: no line to cut before")
        << input << QList<qint64> { atFourth + 1 } << none << large << 1;
    QTest::newRow("at the start") << input << QList<qint64> { 0 } << none << large << 1;
    QTest::newRow("past the end") << input << QList<qint64> { input.size() + 10 } << none << large << 1;
    QTest::newRow("at every address") << input << QList<qint64> { atSecond, atSegment, atFourth } << none << large << 4;
    QTest::newRow("two cuts before one line")
        << input << QList<qint64> { atSecond - 5, atSecond } << none << large << 2;
    QTest::newRow("CR LF") << QByteArray(input).replace("\n", "\r\n") << QList<qint64> { atSecond + 2, atFourth + 10 }
                           << none << large << 3;
    QTest::newRow("last line without a line end")
        << input.chopped(1) << QList<qint64> { atSecond, atFourth } << none << large << 3;
    QTest::newRow("no end record: the last line counts all parts' lines")
        << input.chopped(kEnd.size()) << QList<qint64> { atSecond, atFourth } << none << large << 3;
    QTest::newRow("end record in the first part, a fault after it")
        << linear(0) + full(0, 0x01) + kEnd + second + badChecksum(full(0, 0x31)) << QList<qint64> { 0x30 } << none
        << large << 1;
    QTest::newRow("blank lines and blanks before a record")
        << "\n" + second + "\n  " + full(0, 0x31) + "\t\n" + fourth + " " + full(0, 0x41) + kEnd
        << QList<qint64> { 1, 20 } << none << large << 3;

    const QByteArray twice = input.left(atFourth) + linear(0) + full(0x10, 0x11) + kEnd;
    QTest::newRow("the same bytes in two parts") << twice << QList<qint64> { atSecond, atFourth } << none << large << 3;
    QTest::newRow("a byte written differently in two parts")
        << input.left(atFourth) + linear(0) + full(0x18, 0x71) + kEnd << QList<qint64> { atSecond, atFourth } << none
        << large << 1;
    QTest::newRow("bad checksum in a later part") << input.left(atFourth) + fourth + badChecksum(full(0, 0x71)) + kEnd
                                                  << QList<qint64> { atSecond, atFourth } << none << large << 1;
    QTest::newRow("the address record at the cut is bad")
        << input.left(atFourth) + badChecksum(fourth) + full(0, 0x71) + kEnd << QList<qint64> { atFourth } << none
        << large << 1;
    QTest::newRow("each part within the largest size, together not")
        << linear(0) + full(0, 0x01) + second + full(0, 0x31) + kEnd << QList<qint64> { 20 } << none << quint64(0x10000)
        << 1;
    QTest::newRow("below the start in a later part")
        << input << QList<qint64> { atSecond, atFourth } << qint64(0x20000) << large << 1;
    QTest::newRow("from the start, in parts") << linear(0) + full(0x100, 0x01) + second + full(0, 0x31) + kEnd
                                              << QList<qint64> { 20 } << qint64(0x8) << large << 2;
    QTest::newRow("no data in the first part")
        << linear(0) + second + full(0, 0x31) + kEnd << QList<qint64> { 10 } << none << large << 2;
    QTest::newRow("no data at all") << linear(0) + second + kEnd << QList<qint64> { 10 } << none << large << 2;

    // Banks that each end with their 2-byte vector at 0000: a data record whose line starts as an address
    // record's does (":020000"), where no cut may be made.
    const QByteArray vector = data(0, "0211");
    QByteArray banks;
    for (int bank = 0; bank < 3; ++bank)
        banks += linear(bank) + full(0x10, 0x10 * bank) + vector;
    banks += kEnd;
    const qint64 atVector = banks.indexOf(vector, banks.indexOf(linear(1)));
    QTest::newRow("a 2-byte record at 0000 just after the cut")
        << banks << QList<qint64> { atVector } << none << large << 2;
    QTest::newRow("a 2-byte record at 0000 one character after the cut")
        << banks << QList<qint64> { atVector - 1 } << none << large << 2;
}

void tst_Obj2bin::partsAgree()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<qint64>, cuts);
    QFETCH(qint64, start);
    QFETCH(quint64, maxSize);
    QFETCH(int, parts);

    obj2bin::ImageOptions options;
    options.maxSize = maxSize;
    if (start >= 0)
        options.start = quint64(start);
    const std::string_view text(input.constData(), std::size_t(input.size()));
    obj2bin::SparseImage onePassImage;
    obj2bin::MemorySource onePassSource(text);
    const QString onePass = describe(obj2bin::parseHexCarefully(onePassSource, onePassImage, options), onePassImage);

    obj2bin::Threads threads;
    for (const qint64 cut : cuts)
        threads.cuts.push_back(std::uint64_t(cut));
    obj2bin::SparseImage image;
    obj2bin::MemorySource source(text);
    const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options, threads);
    const QString inParts = describe(result, image);
    // An image's text is long: the place where the two part is what tells.
    qsizetype at = 0;
    while (at < inParts.size() && at < onePass.size() && inParts[at] == onePass[at])
        ++at;
    QVERIFY2(inParts == onePass,
        qPrintable(QString("in parts and in one pass apart at character %1:\n  %2\n  %3")
                       .arg(at)
                       .arg(inParts.mid(qMax(at - 40, 0), 80), onePass.mid(qMax(at - 40, 0), 80))));
    QCOMPARE(int(result.parts), parts);
}

namespace {

// Records of 16 bytes covering [address, address + count) of one 64 KiB page, their bytes counting from seed;
// image gets the bytes at their place.
QByteArray pageRecords(int address, int count, int seed, QByteArray &image)
{
    QByteArray input;
    for (int at = address; at < address + count; at += 16) {
        const QByteArray bytes = counting(16, seed + at / 16);
        input += data(at, bytes);
        if (image.size() < at + 16)
            image.resize(at + 16, '\xFF');
        image.replace(at, 16, QByteArray::fromHex(bytes));
    }
    return input;
}

} // namespace

// Pages written whole, written again, and met by two parts: the image is the one the records give, and a byte
// written again with another value is refused.
void tst_Obj2bin::fullPages_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint64>>("cuts"); // for the threads; none: one pass
    QTest::addColumn<int>("parts");
    QTest::addColumn<QByteArray>("image"); // empty: an error
    QTest::addColumn<QString>("message"); // a fragment of the error

    const QByteArray start = linear(0);
    const int at = 0x1234;
    const QString twice = "0x1234 written twice with different values";
    // Each row's bytes its own, so that memory left by another row cannot hold what this one should.
    int seed = 0;
    struct Page
    {
        QByteArray whole; // its image
        QByteArray records;
        QByteArray low; // the records of its lower half
        QByteArray high;
        QByteArray again; // one byte of it again with the same value
        QByteArray changed; // with another
    };
    const auto next = [&] {
        Page page;
        seed += 0x35; // the low byte is what changes the bytes
        page.records = pageRecords(0, 0x10000, seed, page.whole);
        page.low = page.records.left(page.records.size() / 2);
        page.high = page.records.mid(page.records.size() / 2);
        const auto byte
            = [&](int value) { return data(at, QByteArray::number(value, 16).rightJustified(2, '0').toUpper()); };
        page.again = byte(quint8(page.whole[at]));
        page.changed = byte(quint8(page.whole[at]) ^ 0xFF);
        return page;
    };
    const qint64 cut = start.size() + next().records.size();
    const qint64 halfCut = start.size() + next().low.size();

    Page p = next();
    QTest::newRow("a byte of a full page again, another value")
        << start + p.records + p.changed + kEnd << QList<qint64>() << 1 << QByteArray() << twice;
    p = next();
    QTest::newRow("a byte of a full page again, the same value")
        << start + p.records + p.again + kEnd << QList<qint64>() << 1 << p.whole << "";
    p = next();
    QByteArray halfThenEnd = p.whole.left(0x8000) + filled(0x7FFF) + "\xAA";
    QTest::newRow("half a page written twice, then its last byte: the rest filled")
        << start + p.low + p.low + data(0xFFFF, "AA") + kEnd << QList<qint64>() << 1 << halfThenEnd << "";
    p = next();
    QTest::newRow("in parts: a byte of a full page again, another value")
        << start + p.records + start + p.changed + kEnd << QList<qint64> { cut } << 1 << QByteArray() << twice;
    p = next();
    QTest::newRow("in parts: a byte of a full page again, the same value")
        << start + p.records + start + p.again + kEnd << QList<qint64> { cut } << 2 << p.whole << "";
    p = next();
    QTest::newRow("in parts: the two halves of a page")
        << start + p.low + start + p.high + kEnd << QList<qint64> { halfCut } << 2 << p.whole << "";
    p = next();
    QTest::newRow("in parts: the full page in both")
        << start + p.records + start + p.records + kEnd << QList<qint64> { cut } << 2 << p.whole << "";
    p = next();
    QTest::newRow("in parts: half a page, then the full page")
        << start + p.low + start + p.records + kEnd << QList<qint64> { halfCut } << 2 << p.whole << "";
    p = next();
    QTest::newRow("in parts: the full page, then a byte of it changed")
        << start + p.records + start + p.low.left(p.low.size() / 4) + p.changed + kEnd << QList<qint64> { cut } << 1
        << QByteArray() << twice;
}

void tst_Obj2bin::fullPages()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<qint64>, cuts);
    QFETCH(int, parts);
    QFETCH(QByteArray, image);
    QFETCH(QString, message);

    obj2bin::Threads threads;
    for (const qint64 cut : cuts)
        threads.cuts.push_back(std::uint64_t(cut));
    obj2bin::SparseImage parsed;
    obj2bin::MemorySource source(std::string_view(input.constData(), std::size_t(input.size())));
    const obj2bin::ParseResult result = obj2bin::parseHex(source, parsed, {}, threads);
    QCOMPARE(int(result.parts), parts);
    if (image.isEmpty()) {
        QVERIFY2(!result.ok(), "accepted");
        QVERIFY2(QString::fromStdString(result.error->message).contains(message), result.error->message.c_str());
        return;
    }
    QVERIFY2(result.ok(), result.ok() ? "" : result.error->message.c_str());
    QByteArray bytes;
    parsed.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
        bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
    });
    QVERIFY2(bytes == image, qPrintable(firstDifference(bytes, image)));
}

namespace {

// Hex text that reads short, as a file cut after its parts were found: reads of a part from offset shortFrom on
// find the end; the pass in order reads it whole.
class CutShortSource final : public obj2bin::ByteSource
{
public:
    // Keeps views of the text and copies nothing, so the text must outlive the source. From
    // shortFrom on, reads for a part find the end of the file.
    CutShortSource(std::string_view text, std::uint64_t shortFrom)
        : m_text(text)
        , m_whole(text)
        , m_shortFrom(shortFrom)
    { }
    // Reading in order, and going back to the beginning for it, is not cut short. That is what the
    // parser can fall back on and still get the whole input.
    std::optional<std::string_view> next(std::string &error) override { return m_whole.next(error); }
    bool rewind(std::string &error) override { return m_whole.rewind(error); }
    // Gives the full size, so the parts are laid out over the whole text, as they would be if the
    // file had been shortened only after that.
    std::optional<std::uint64_t> size() const override { return m_text.size(); }
    std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const override
    {
        // A part reads at most 64 KiB at a time; the search for the cuts reads more.
        if (count <= obj2bin::FileSource::kPieceSize) {
            // Zero bytes without an error is how a read at an offset reports the end of the file.
            if (offset >= m_shortFrom)
                return 0;
            // A read that starts before the limit and would cross it is shortened to end there.
            // The check above has to come first, or the subtraction would wrap around to a huge
            // number.
            count = std::min<std::size_t>(count, m_shortFrom - offset);
        }
        return m_whole.readAt(offset, to, count, error);
    }

private:
    std::string_view m_text;
    // Does the real reading for both ways. The class around it only decides how much of the text a
    // part may see.
    obj2bin::MemorySource m_whole;
    std::uint64_t m_shortFrom = 0;
};

// Full records from address 0 with an extended linear address record at each 64 KiB, at least size bytes, no
// end record; image gets the bytes.
QByteArray manyRecords(qsizetype size, QByteArray &image)
{
    QByteArray input;
    // The size is checked before a record is added, so the text ends with a whole record and may
    // be longer than asked for by a line or two. The image has to be empty at the start, since its
    // size is used as the address.
    while (input.size() < size) {
        if (image.size() % 0x10000 == 0)
            input += linear(int(image.size() >> 16));
        // Different start values for neighbouring records, so that bytes from the wrong place in
        // the file would not go unnoticed.
        const QByteArray bytes = counting(16, int(image.size() / 16 * 7));
        input += data(int(image.size() & 0xFFFF), bytes);
        image += QByteArray::fromHex(bytes);
    }
    return input;
}

} // namespace

// A part that reads short was cut by a change of the file: the input is read again in one pass.
void tst_Obj2bin::partReadShort()
{
    QByteArray image;
    const QByteArray input = manyRecords(qsizetype(obj2bin::FileSource::kPieceSize) * 8, image) + kEnd;
    const std::string_view text(input.constData(), std::size_t(input.size()));
    obj2bin::Threads threads;
    // Four threads with a part size of 1 let a text of only a few pieces be split. The same
    // setting is used for the real file in fileInParts().
    threads.count = 4;
    threads.partSize = 1;
    obj2bin::SparseImage parsed;
    // At a line start, so that the part ends with a whole line and looks sound by itself.
    CutShortSource source(text, std::uint64_t(input.indexOf('\n', input.size() / 2) + 1));
    // The part that comes up short ends with a complete line and has nothing wrong in it. Only the
    // fact that it got less text than planned can tell the parser that bytes are lacking.
    const obj2bin::ParseResult result = obj2bin::parseHex(source, parsed, {}, threads);
    QVERIFY(result.ok());
    QByteArray bytes;
    parsed.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
        bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
    });
    QVERIFY2(bytes == image, qPrintable(firstDifference(bytes, image)));
    // A single part, together with the whole image above, shows that the parts were dropped and
    // the text was read in order.
    QCOMPARE(result.parts, std::size_t(1));
}

// A real file decoded by threads, and what may happen to it after it was opened and measured; a pipe, which
// cannot be read at an offset, in one pass.
void tst_Obj2bin::fileInParts_data()
{
    QTest::addColumn<QString>("change"); // "" none, "no line end", "grown", "shrunk", "pipe"
    QTest::addColumn<int>("parts");

    // Four threads are allowed in every row. The file keeps four parts unless its text was
    // shortened, while a pipe leaves only the reading in order.
    QTest::newRow("a file") << "" << 4;
    QTest::newRow("last line without a line end") << "no line end" << 4;
    QTest::newRow("grown after it was measured") << "grown" << 4;
    QTest::newRow("shrunk after it was measured") << "shrunk" << 2;
    QTest::newRow("a pipe") << "pipe" << 1;
}

void tst_Obj2bin::fileInParts()
{
    QFETCH(QString, change);
    QFETCH(int, parts);

    QByteArray image;
    QByteArray input = manyRecords(qsizetype(obj2bin::FileSource::kPieceSize) * 24, image);
    // The upper half 0x20 puts these bytes at 0x200000, beyond the records made above, so they
    // cannot collide with them and a reading that misses them ends at a lower address.
    const QByteArray added = linear(0x20) + data(0, "C0FFEE");
    // The file that grows gets its end record later, together with the added lines. An end record
    // before them would make the reader ignore what was added.
    if (change != "grown")
        input += kEnd;
    if (change == "no line end")
        input.chop(1);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("in.hex");
    QVERIFY(writeFile(path, input));

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // A failed check returns from the function at once, so the descriptor is closed by a guard and
    // not by a line at the end.
    const auto closeInput = qScopeGuard([fd] { ::close(fd); });
    int ends[2] = { -1, -1 };
    std::thread writer;
    if (change == "pipe") {
        QCOMPARE(::pipe(ends), 0);
        // Writing needs a thread of its own: the text is larger than a pipe can hold, so a write
        // on the test's thread would wait for a reader that has not started yet.
        writer = std::thread([&] {
            // Far more than the pipe holds: the reader takes it as it comes.
            for (qsizetype at = 0; at < input.size();) {
                // A write to a pipe may take fewer bytes than offered, so the loop goes on from
                // where the last one stopped. The write end is closed afterwards, as the reader
                // sees the end of the input only then.
                const ssize_t n = ::write(ends[1], input.constData() + at, std::size_t(input.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(ends[1]);
        });
    }
    // Declared after the thread object, so it runs before that object is destroyed; destroying a
    // thread that can still be joined ends the process. The read end is closed only after the
    // writer is through.
    const auto joinWriter = qScopeGuard([&] {
        if (writer.joinable())
            writer.join();
        if (ends[0] >= 0)
            ::close(ends[0]);
    });
    // The source has to exist before the file is changed below, since the test is about a file
    // that differs from what was found when it was opened.
    obj2bin::FileSource source(change == "pipe" ? ends[0] : fd);
    if (change == "grown") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The QFile is local to this block, so leaving the block closes it and brings its buffered
        // bytes to the file before the parser starts.
        QCOMPARE(file.write(added + kEnd), added.size() + kEnd.size());
        input += added + kEnd;
    } else if (change == "shrunk") {
        // Keeps about four tenths of the text and ends it at a line end, so what is left is sound
        // except that it has no end record. Two parts are expected here in place of four.
        const qsizetype kept = input.indexOf('\n', input.size() * 4 / 10) + 1;
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(kept)), 0);
        input.truncate(kept);
    }

    obj2bin::Threads threads;
    threads.count = 4;
    threads.partSize = 1;
    obj2bin::SparseImage parsed;
    const obj2bin::ParseResult result = obj2bin::parseHex(source, parsed, {}, threads);

    obj2bin::SparseImage onePassImage;
    obj2bin::MemorySource onePassSource(std::string_view(input.constData(), std::size_t(input.size())));
    // The reference reads the text as it stands after the change, from memory and with one thread.
    // The file read in parts has to give what is in it now, not what was in it when it was opened.
    obj2bin::Threads oneThread;
    oneThread.count = 1;
    const obj2bin::ParseResult onePass = obj2bin::parseHex(onePassSource, onePassImage, {}, oneThread);
    QVERIFY(onePass.ok());
    QCOMPARE(onePass.parts, std::size_t(1));
    const auto bytesOf = [](const obj2bin::ParseResult &r, const obj2bin::SparseImage &from) {
        QByteArray bytes;
        if (r.ok())
            from.forEachRun(r.first, r.last, [&](const std::uint8_t *run, std::size_t count) {
                bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
            });
        return bytes;
    };
    QVERIFY2(result.ok(), result.error ? result.error->message.c_str() : "");
    QCOMPARE(result.first, onePass.first);
    QCOMPARE(result.last, onePass.last);
    // Compares only how many warnings there are. The shortened file has lost its end record, so
    // both readings must give the warning about that.
    QCOMPARE(result.warnings.size(), onePass.warnings.size());
    const QByteArray bytes = bytesOf(result, parsed);
    const QByteArray expected = bytesOf(onePass, onePassImage);
    QVERIFY2(bytes == expected, qPrintable(firstDifference(bytes, expected)));
    QCOMPARE(int(result.parts), parts);
}

// Under limits that leave no room or no leave for threads, a file large enough for parts converts as in one
// pass: an address space that one pass fits in, and a kernel that refuses new threads.
void tst_Obj2bin::partsUnderLimits_data()
{
    QTest::addColumn<int>("addressSpaceMiB"); // 0: no limit
    QTest::addColumn<bool>("refuseThreads");

    // The limits go from 16 to 48 MiB in steps of 4. Somewhere in this range the room is enough
    // for a reading in order but not for threads and their stacks; the result must be right on
    // both sides of that point.
    for (int mib = 16; mib <= 48; mib += 4)
        QTest::addRow("address space %d MiB", mib) << mib << false;
    QTest::newRow("no new thread") << 0 << true;
}

void tst_Obj2bin::partsUnderLimits()
{
    QFETCH(int, addressSpaceMiB);
    QFETCH(bool, refuseThreads);
#ifdef MCS52_SHADOW_MEMORY
    if (addressSpaceMiB > 0)
        QSKIP("built with a sanitizer, which reserves terabytes of address space: a limit on it cannot work");
#endif

    QByteArray image;
    // Text of 8 MiB, which is about 3 MiB of image, so that the program has a reason to use
    // threads at its own settings; unlike in the tests above, no cuts or thread counts are given
    // here.
    const QByteArray input = manyRecords(qsizetype(8) << 20, image) + kEnd;
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), input));

    QProcess process;
    // This runs in the child between fork and exec. Limits and filters last through exec, so they
    // hold for the converter and leave the test process alone.
    process.setChildProcessModifier([addressSpaceMiB, refuseThreads] {
        if (addressSpaceMiB > 0) {
            const rlimit limit { rlim_t(addressSpaceMiB) << 20, rlim_t(addressSpaceMiB) << 20 };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (refuseThreads) {
            // New threads fail as under a limit on processes: clone3, which threads are made with, says EAGAIN.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            // The filter answers clone3 with EAGAIN. The C library tries the older clone only when
            // clone3 is unknown to the kernel, that is on ENOSYS, so with EAGAIN the creation of a
            // thread fails for good.
            const sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                ::_exit(kNoFilter);
        }
    });
    process.start(programPath(), { "-q", dir.filePath("in.hex"), dir.filePath("out.bin") });
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Has to come before the check of the exit status, as the child that could not install its
    // filter has ended with kNoFilter and never became the converter.
    if (refuseThreads && process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoFilter)
        QSKIP("this kernel takes no system call filter: threads cannot be refused");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(QString("status %1, %2").arg(process.exitCode()).arg(err)));
    const QByteArray written = readFile(dir.filePath("out.bin"));
    QVERIFY2(written == image, qPrintable(firstDifference(written, image)));
}

void tst_Obj2bin::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const int usage = int(ExitCode::UsageError);
    // The names a and b in these rows are not files. A mistake in the options has to be found
    // before anything is opened, or the message would be about a file instead.
    QTest::newRow("no arguments") << QStringList {} << usage << ""
                                  << "a HEXFILE and a BINFILE are needed";
    QTest::newRow("one name") << QStringList { "in.hex" } << usage << ""
                              << "Usage: obj2bin [options] HEXFILE BINFILE";
    QTest::newRow("three names") << QStringList { "a", "b", "c" } << usage << ""
                                 << "too many file names";
    QTest::newRow("unknown option") << QStringList { "--frob", "a", "b" } << usage << ""
                                    << "unknown option '--frob'";
    QTest::newRow("short unknown option") << QStringList { "-x", "a", "b" } << usage << ""
                                          << "unknown option '-x'";
    QTest::newRow("fill not hex") << QStringList { "--fill", "ZZ", "a", "b" } << usage << ""
                                  << "--fill wants a byte";
    QTest::newRow("fill too wide") << QStringList { "--fill", "100", "a", "b" } << usage << ""
                                   << "--fill wants";
    // The option is the last argument, so there is nothing after it to take as its value.
    QTest::newRow("fill without value") << QStringList { "a", "b", "--fill" } << usage << ""
                                        << "option '--fill' needs a value";
    QTest::newRow("start beyond 4 GiB") << QStringList { "--start", "0x100000000", "a", "b" } << usage << ""
                                        << "--start wants an address";
    QTest::newRow("start not a number") << QStringList { "--start=12ab", "a", "b" } << usage << ""
                                        << "--start wants";
    QTest::newRow("max size zero") << QStringList { "--max-size", "0", "a", "b" } << usage << ""
                                   << "--max-size wants";
    QTest::newRow("max size over 4G") << QStringList { "--max-size", "5G", "a", "b" } << usage << ""
                                      << "--max-size";
    // Zero would leave out everything. The upper bound is one more than the highest address
    // because --end names the first address that is left out.
    QTest::newRow("end zero") << QStringList { "--end", "0", "a", "b" } << usage << ""
                              << "--end wants an address from 1 to 0x100000000, not '0'";
    QTest::newRow("end beyond 4 GiB") << QStringList { "--end=0x100000001", "a", "b" } << usage << ""
                                      << "--end wants an address";
    // Equal values leave no address between them, so the two options are wrong together although
    // each is allowed by itself.
    QTest::newRow("end not above the start")
        << QStringList { "--start", "0x100", "--end", "0x100", "a", "b" } << usage << ""
        << "--end must lie above --start";
    QTest::newRow("a flag given a value") << QStringList { "--quiet=yes", "a", "b" } << usage << ""
                                          << "unknown option '--quiet=yes'";
    QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: obj2bin [options] HEXFILE BINFILE"
                          << "";
    QTest::newRow("-h") << QStringList { "-h" } << 0 << "--max-size N"
                        << "";
    QTest::newRow("version") << QStringList { "--version" } << 0 << QString("obj2bin %1\n").arg(obj2bin::kVersion)
                             << "";
}

void tst_Obj2bin::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run run = convert(arguments);
    QCOMPARE(int(run.status), status);
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    // Every text contains the empty string, so the check above proves nothing for a row without an
    // expected message. Such rows ask here for a silent standard error.
    if (err.isEmpty())
        QVERIFY(run.err.isEmpty());
}

void tst_Obj2bin::optionsEnd()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("-q", data(0, "01") + kEnd));
    // After "--" both names are files although they look like options: -q is the input and
    // --max-size the output. The summary that appears shows that -q was not taken as the option.
    Run run = convert({ "--", "-q", "--max-size" });
    QCOMPARE(run.status, ExitCode::Success);
    QCOMPARE(readFile("--max-size"), QByteArray("\x01"));
    QCOMPARE(run.out, QString("--max-size: 1 byte, 0x0000-0x0000\n"));

    // The first -q stands before "--" and is the option, which silences the summary; the second
    // one is the input file again.
    run = convert({ "-q", "--", "-q", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readFile("out.bin"), QByteArray("\x01"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// The manual page's options are those of --help, by name and value name, in the same order.
void tst_Obj2bin::manualListsTheHelpOptions()
{
    // Only ctest sets this variable. Without the source tree there is no manual page to compare
    // with, so the test is skipped and does not fail.
    const QString source = qEnvironmentVariable("MCS52_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("MCS52_SOURCE_DIR is not set: run through ctest");
    const QByteArray manual = readFile(source + "/packaging/man/obj2bin.1");
    QVERIFY(manual != "<missing>");

    // In the help: each line of the options' block, up to the run of blanks before its text.
    const Run run = convert({ "--help" });
    QCOMPARE(run.status, ExitCode::Success);
    QStringList help;
    const QStringList helpLines = run.out.split('\n');
    // If there is no line "Options:", indexOf() gives -1 and i starts at 0, so the condition i > 0
    // ends the loop at once and the list stays empty. Otherwise the block ends at the first empty
    // line.
    for (qsizetype i = helpLines.indexOf("Options:") + 1; i > 0 && i < helpLines.size() && !helpLines[i].isEmpty(); ++i)
        help << helpLines[i].trimmed().section(QRegularExpression("\\s{2,}"), 0, 0);

    // In the manual: the line after each .TP of the OPTIONS section, its font macro and escapes taken out.
    QStringList listed;
    const QStringList lines = QString::fromUtf8(manual).split('\n');
    const qsizetype options = lines.indexOf(".SH OPTIONS");
    QVERIFY(options >= 0);
    // Each round also looks at the line after the current one, hence i + 1 in the condition. The
    // section ends at the next .SH line.
    for (qsizetype i = options + 1; i + 1 < lines.size() && !lines[i].startsWith(".SH"); ++i) {
        if (lines[i] != ".TP")
            continue;
        // .B and .I join their words with blanks, the alternating ones (.BI, .BR, ...) without.
        const QRegularExpression macro("^\\.([A-Z]+) (.*)$");
        // The first group is the name of the macro without its dot and the second is its
        // arguments. An option whose line is not made with a font macro fails the test with that
        // line in the message.
        const QRegularExpressionMatch line = macro.match(lines[i + 1]);
        QVERIFY2(line.hasMatch(), qPrintable(lines[i + 1]));
        QStringList words;
        // An argument is either in quotes, where blanks belong to it, or a run of characters
        // without blanks. Only one of the two groups is captured, which tells the cases apart.
        for (const QRegularExpressionMatch &word :
            QRegularExpression("\"([^\"]*)\"|(\\S+)").globalMatch(line.captured(2)))
            words << (word.hasCaptured(1) ? word.captured(1) : word.captured(2));
        // A macro of one letter sets its words apart with blanks, one of two letters joins them. A
        // line such as .BI "\-\-fill " HH thus becomes "--fill HH", as the help would print it.
        listed << words.join(line.captured(1).size() == 1 ? " " : "").replace("\\-", "-");
    }
    QCOMPARE(listed, help);
}

// The exit statuses a caller may rely on, each in the manual page and in --help.
void tst_Obj2bin::manualListsTheExitStatuses()
{
    const QString source = qEnvironmentVariable("MCS52_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("MCS52_SOURCE_DIR is not set: run through ctest");
    const QByteArray manual = readFile(source + "/packaging/man/obj2bin.1");
    QVERIFY(manual != "<missing>");
    const QList<int> statuses { int(ExitCode::Success), int(ExitCode::DataError), int(ExitCode::UsageError),
        int(ExitCode::TooLarge) };

    // In the manual: the ".B N" after each .TP of the EXIT STATUS section.
    QList<int> listed;
    const QStringList lines = QString::fromUtf8(manual).split('\n');
    for (qsizetype i = lines.indexOf(".SH EXIT STATUS") + 1;
         i > 0 && i + 1 < lines.size() && !lines[i].startsWith(".SH"); ++i) {
        if (lines[i] == ".TP" && lines[i + 1].startsWith(".B "))
            listed << lines[i + 1].mid(3).toInt();
    }
    QCOMPARE(listed, statuses);

    // In the help: each number after "Exit status:" that begins one of its items.
    const Run run = convert({ "--help" });
    const QString help = run.out.mid(run.out.indexOf("Exit status:")).simplified();
    QList<int> told;
    for (const QRegularExpressionMatch &item : QRegularExpression("(?:: |, )(\\d+) ").globalMatch(help))
        told << item.captured(1).toInt();
    QCOMPARE(told, statuses);
}

// A pipe is read on the caller's thread and cannot be read twice: a double write then names one line.
void tst_Obj2bin::pipedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("good") << data(0, "0102") + data(2, "03") + kEnd << int(ExitCode::Success)
                          << "out.bin: 3 bytes, 0x0000-0x0002";
    // An input that can be read again would also name the line that wrote 0x02. That needs a
    // second reading, which a pipe cannot give, so only the line at hand is named.
    QTest::newRow("written twice") << data(0, "0102") + data(1, "03") + kEnd << int(ExitCode::DataError)
                                   << ": 0x0001 written twice with different values: 0x02, 0x03 on line 2";
}

void tst_Obj2bin::pipedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // Everything is written before the converter starts, without a thread, because the few bytes
    // fit into the pipe. The write end is closed before the conversion, or the reader would wait
    // for more forever.
    QCOMPARE(::write(ends[1], input.constData(), std::size_t(input.size())), ssize_t(input.size()));
    ::close(ends[1]);
    // The pipe is given as a file name through /dev/fd, so the converter opens it like any other
    // input and has to find out by itself that it cannot go back.
    const Run run = convert({ QString("/dev/fd/%1").arg(ends[0]), "out.bin" });
    ::close(ends[0]);
    QCOMPARE(int(run.status), status);
    QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A name of - is the standard input or output (before "--"): the image goes out as it is, a message says how
// it went, and a failure to write it ends in status 1 with the reason.
void tst_Obj2bin::standardStreams_data()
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
    // The image takes the standard output, so the summary has to go to the standard error; in the
    // row above it is on the standard output. Mixed into the image it would spoil it.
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
    // A file named "-" with good records is in the directory, while the standard input holds a bad
    // one. Success proves that the file was read and not the stream.
    QTest::newRow("after --, a dash is a file of that name")
        << QStringList { "--", "-", "out.bin" } << "bad.hex"
        << "capture" << ok << QByteArray("out.bin: 2 bytes, 0x0000-0x0001\n") << ""
        << "out.bin";
    QTest::newRow("a full disk") << QStringList { "good.hex", "-" } << ""
                                 << "/dev/full" << bad << QByteArray()
                                 << "(standard output): cannot write: No space left on device"
                                 << "";
    // The output is opened for appending, so opening it does not empty the input and the program
    // itself has to see that both are the same file. The contents are compared after the run.
    QTest::newRow("the input itself") << QStringList { "good.hex", "-" } << ""
                                      << "appended to good.hex" << bad << QByteArray()
                                      << "(standard output): is the input file"
                                      << "";
    // A write to a pipe without a reader would normally end the program by SIGPIPE. Here it has to
    // end in the ordinary way, with a message and a status.
    QTest::newRow("a reader gone") << QStringList { "good.hex", "-" } << ""
                                   << "closed pipe" << bad << QByteArray()
                                   << "(standard output): cannot write: Broken pipe"
                                   << "";
}

void tst_Obj2bin::standardStreams()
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
    // The input is left as QProcess sets it up when the row names no file; those rows read
    // good.hex by name.
    if (!input.isEmpty())
        process.setStandardInputFile(dir.filePath(input));
    if (output == "/dev/full")
        process.setStandardOutputFile(output);
    if (output == "appended to good.hex")
        process.setStandardOutputFile(dir.filePath("good.hex"), QIODevice::Append);
    if (output == "closed pipe") {
        process.setChildProcessModifier([] {
            int ends[2];
            // The read end is closed in the child itself, so the standard output is a pipe that
            // nobody reads from the very start, whatever the timing. Only system calls are made
            // here, as the process has just forked.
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
    // Checked in every row, though it matters most where good.hex is also the standard output:
    // nothing may have been added to it.
    QCOMPARE(readFile(dir.filePath("good.hex")), data(0, "0102") + kEnd);
    QStringList files { "-", "bad.hex", "good.hex" };
    if (!written.isEmpty()) {
        QCOMPARE(readFile(dir.filePath(written)), QByteArray("\x01\x02"));
        files << written;
        files.sort();
    }
    QCOMPARE(entries(dir.path()), files);
}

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

// Started with standard descriptors closed, the program opens them on /dev/null before any file: no file it
// opens takes their numbers, so no message goes into the image or the input. A - naming a closed stream is an
// error that says so.
void tst_Obj2bin::closedStandardStreams_data()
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

void tst_Obj2bin::closedStandardStreams()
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

// In a directory that takes no new file, an existing output that may be written is written over in place, and
// only after the whole input was read; one that may not be written is refused as before.
void tst_Obj2bin::outputInPlace_data()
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
    // The directory takes no new file and the output may not be opened for writing, so neither way
    // is left. The message is the one about creating the file.
    QTest::newRow("an output that may not be written: refused")
        << good << 0444 << int(ExitCode::DataError) << kOldOutput << "out.bin: cannot create: Permission denied";
}

void tst_Obj2bin::outputInPlace()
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

void tst_Obj2bin::fileErrors_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing input") << "missing.hex"
                                   << "out.bin"
                                   << "missing.hex: cannot open: No such file or directory";
    // Opening a directory for reading works on Linux, and only the read fails, so the message says
    // "cannot read" where the row above says "cannot open".
    QTest::newRow("input is a directory") << "sub"
                                          << "out.bin"
                                          << "sub: cannot read: Is a directory";
    QTest::newRow("output directory missing") << "in.hex"
                                              << "nodir/out.bin"
                                              << "nodir/out.bin: cannot create: No such file or directory";
    QTest::newRow("output directory is a file") << "in.hex"
                                                << "in.hex/out.bin"
                                                << "in.hex/out.bin: cannot create: Not a directory";
    QTest::newRow("output is a directory") << "in.hex"
                                           << "sub"
                                           << "sub: cannot create: Is a directory";
    QTest::newRow("output is a directory with a slash") << "in.hex"
                                                        << "sub/"
                                                        << "sub/: cannot create: Is a directory";
    // Putting a finished file in place of the name, as is done for ordinary outputs, would replace
    // the device itself, so an output that exists and is not a regular file is refused.
    QTest::newRow("output is not a regular file") << "in.hex"
                                                  << "/dev/null"
                                                  << "/dev/null: cannot create: not a regular file";
    QTest::newRow("output name empty") << "in.hex"
                                       << ""
                                       << ": cannot create: not a file name";
}

void tst_Obj2bin::fileErrors()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "01") + kEnd));
    QVERIFY(writeFile("out.bin", kOldOutput));
    QVERIFY(QDir().mkdir("sub"));

    const Run run = convert({ input, output });
    QCOMPARE(run.status, ExitCode::DataError);
    // The message has to be at the very beginning of the standard error, so no other message may
    // come before it.
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    QCOMPARE(readFile("out.bin"), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin", "sub" }));
    // The temporary file is made in the directory of the output, and sub is named as the output in
    // two rows. Nothing may have been left there.
    QVERIFY(entries(dir.filePath("sub")).isEmpty());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_Obj2bin::outputIsInput_data()
{
    QTest::addColumn<QString>("output");

    QTest::newRow("same name") << "in.hex";
    // DIR stands for the temporary directory, whose name is not known while the rows are made; the
    // test puts it in.
    QTest::newRow("doubled separator") << "DIR//in.hex";
    QTest::newRow("dot component") << "DIR/./sub/../in.hex";
    QTest::newRow("symbolic link") << "link.hex";
    // A hard link is a second name with nothing in it that points to the first. Comparing or
    // resolving paths cannot find this case; the identity of the file itself has to be compared.
    QTest::newRow("hard link") << "hard.hex";
}

void tst_Obj2bin::outputIsInput()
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

    // The input is given by its full path and the output in other spellings, so in the first row
    // too the two names differ as text.
    const Run run = convert({ dir.filePath("in.hex"), output });
    QCOMPARE(run.status, ExitCode::DataError);
    QVERIFY2(run.err.contains(output + ": is the input file"), qPrintable(run.err));
    QCOMPARE(readFile("in.hex"), input);
    QVERIFY(QFileInfo("link.hex").isSymLink());
    QCOMPARE(entries(dir.path()), (QStringList { "hard.hex", "in.hex", "link.hex", "sub" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A link named as the output stays a link; the file it points at gets the image.
void tst_Obj2bin::outputThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "0102") + kEnd));
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(writeFile("sub/target.bin", kOldOutput));
    QVERIFY(QFile::link("sub/target.bin", "out.bin"));

    const Run run = convert({ "in.hex", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    // Renaming a finished file onto the name out.bin would replace the link with a file. The link
    // must therefore be followed first, and the new file put in place where it points.
    QVERIFY(QFileInfo("out.bin").isSymLink());
    QCOMPARE(readFile("sub/target.bin"), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.filePath("sub")), QStringList { "target.bin" });
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A dangling link named as the output is written through: the file it names is made, the link stays.
void tst_Obj2bin::outputThroughDanglingLink_data()
{
    // The list holds pairs of a name and a target, so two links take four entries. The test goes
    // through it in steps of two.
    QTest::addColumn<QStringList>("links"); // name, target: each link made in turn
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("made"); // the file that gets the image

    QTest::newRow("to a new file") << QStringList { "out.bin", "sub/target.bin" } << "out.bin"
                                   << "sub/target.bin";
    // The text of a link is taken relative to the directory that the link is in: sub/out.bin with
    // the target target.bin means sub/target.bin, not a file in the current directory.
    QTest::newRow("relative to the link's directory") << QStringList { "sub/out.bin", "target.bin" } << "sub/out.bin"
                                                      << "sub/target.bin";
    // The first link leads to the second, and the second has an absolute target. /DIR is replaced
    // when the links are made, as the directory has no name yet.
    QTest::newRow("through two links") << QStringList { "out.bin", "sub/next.bin", "sub/next.bin",
        "/DIR/sub/target.bin" } << "out.bin"
                                       << "sub/target.bin";
}

void tst_Obj2bin::outputThroughDanglingLink()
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
void tst_Obj2bin::outputOwnerKept_data()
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

void tst_Obj2bin::outputOwnerKept()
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
void tst_Obj2bin::namedTemporaryBornWithTheMode()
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
void tst_Obj2bin::namedTemporary()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("good.hex", data(0, "0102") + kEnd));
    // The checksum of the second record is one too low: 01 needs FF and FE is given. The error
    // therefore comes after a good line, when the conversion has already begun.
    QVERIFY(writeFile("bad.hex", data(0, "0102") + ":0100000000FE\n"));
    QVERIFY(writeFile("out.bin", kOldOutput));

    obj2bin::OutputFile probe;
    std::string error;
    // The last argument refuses unnamed files, which takes the path of a file system that has
    // none. probe.bin does not exist, and after abort() neither it nor the temporary file may be
    // there.
    QVERIFY(probe.create("probe.bin", nullptr, error, false));
    QCOMPARE(probe.kind(), obj2bin::OutputFile::Kind::Named);
    QVERIFY(QFileInfo::exists(QString::fromStdString(probe.temporaryName())));
    probe.abort();
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));

    // The same refusal through the whole converter, first with a bad input and then with a good
    // one. Both have to leave just the three files in the directory.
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

void tst_Obj2bin::sizeFormat_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("text");

    QTest::newRow("bytes") << quint64(1023) << "1023 bytes";
    QTest::newRow("one KiB") << quint64(1024) << "1 KiB";
    // 1025 / 1024 is slightly over 1, and the tenth is rounded up to 1.1. A size just over a limit
    // is thus never shown as the limit itself.
    QTest::newRow("a little over a KiB") << quint64(1025) << "1.1 KiB";
    QTest::newRow("16 MiB") << quint64(16 << 20) << "16 MiB";
    // This is the size of an image from 0 to 0xFFFF0000. In tenths it rounds up to 4.0, and a zero
    // after the point is left out.
    QTest::newRow("4 GiB less 64 KiB") << quint64(0xFFFF0001) << "4 GiB";
}

void tst_Obj2bin::sizeFormat()
{
    QFETCH(quint64, size);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(obj2bin::formatSize(size)), text);
}

// A write that fails half way (here at the file size limit) leaves the old output and no temporary file.
void tst_Obj2bin::writeFailureKeepsOutput()
{
    QTemporaryDir dir;
    // The image is 65537 bytes long, sixteen times the limit set below, so the write goes wrong
    // when part of it is already in the file.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(1) + data(0, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));

    QProcess process;
    process.setChildProcessModifier([] {
        // Going over this limit sends SIGXFSZ, which ends a program that does nothing about it.
        // The checks below ask for an ordinary exit and the message "File too large", the text of
        // the error that write() gives when the signal does not kill.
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
void tst_Obj2bin::killWhileWritingKeepsOutput()
{
    QTemporaryDir dir;
    // One byte at each end of 1 GiB: little to read, much to write.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(0x3FFF) + data(0xFFFF, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    // The links under /proc show resolved paths, so the directory has to be resolved as well, or
    // the comparison of the beginnings would fail where the temporary directory is reached through
    // a link.
    const QString directory = QFileInfo(dir.path()).canonicalFilePath();

    bool caught = false;
    // Whether the kill comes in time depends on the speed of the machine. A run that ended first
    // proves nothing, so there are up to three tries.
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        QProcess process;
        process.start(programPath(), { "--max-size", "1G", dir.filePath("in.hex"), dir.filePath("out.bin") });
        QVERIFY(process.waitForStarted());
        const QString fds = QString("/proc/%1/fd").arg(process.processId());
        // Poll for the temporary file of the output's directory to hold data, then kill at once.
        while (process.state() == QProcess::Running && !caught) {
            // Each entry is a link to a file the program has open. System is asked for because the
            // link of an unnamed file leads to no existing name and would not be listed as a file.
            for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
                const QByteArray path = QFile::encodeName(fds + "/" + fd);
                char target[4096];
                const ssize_t length = ::readlink(path.constData(), target, sizeof target);
                // readlink() writes no terminating zero, so the length it returns has to be used.
                // A descriptor closed in the meantime gives -1, which becomes an empty name and
                // matches nothing.
                const QString file = QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0))));
                struct stat info = {};
                // An unnamed file shows here as a path in its directory although no such entry
                // exists. stat() goes through the /proc link to the open file itself, so its size
                // can be had all the same; more than 0 means that writing has begun.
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
            // SIGKILL cannot be handled, so no code of the program can have tidied up. That the
            // directory is in order afterwards is due to the temporary file having no name: it
            // goes away with the process.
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
void tst_Obj2bin::stopAtTheRename_data()
{
    QTest::addColumn<bool>("named"); // a named temporary file from the start: no unnamed files
    QTest::addColumn<int>("call"); // the system call at which the signal comes
    QTest::addColumn<QByteArray>("output"); // the output afterwards

    const QByteArray image("\x01\x02");
    // The call is held before it is carried out, so a signal at the swap finds the old output
    // still under its name.
    QTest::newRow("unnamed file, at the swap") << false << int(__NR_renameat2) << kOldOutput;
    // At this call the swap is done: the image has the name of the output and the old file the
    // hidden name. That hidden file is what has to be removed before the program dies.
    QTest::newRow("unnamed file, at the removal of the old output") << false << int(__NR_unlinkat) << image;
    QTest::newRow("named file, at the swap") << true << int(__NR_renameat2) << kOldOutput;
    QTest::newRow("named file, at the removal of the old output") << true << int(__NR_unlinkat) << image;
}

void tst_Obj2bin::stopAtTheRename()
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
void tst_Obj2bin::stopWhileWritingNamed_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // ignored when the program starts, as nohup leaves a hang-up

    QTest::newRow("Ctrl+C") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("hang-up") << int(SIGHUP) << false;
    // A program that installs its handler without looking would undo what nohup has set. This row
    // expects the signal to have no effect and the image to be complete.
    QTest::newRow("hang-up under nohup: the conversion goes on") << int(SIGHUP) << true;
}

void tst_Obj2bin::stopWhileWritingNamed()
{
    QFETCH(int, signal);
    QFETCH(bool, ignored);
    if (kAuditArch == 0)
        QSKIP("no system call filter written for this processor");

    QTemporaryDir dir;
    // One byte at each end of 1 GiB: little to read, much to write.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(0x3FFF) + data(0xFFFF, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    // Without blocking, so that the loop that empties the queue ends when nothing is left to read.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // The watch begins after both files were written, so their own changes are not reported and
    // the first event comes from the program. Each event carries the name of the file in the
    // directory.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MODIFY) >= 0);

    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        QProcess process;
        // An ignored signal stays ignored through exec, while a handler would be reset; that is
        // how nohup works and how it is imitated here. The :: is needed because the variable has
        // the same name as the function.
        process.setChildProcessModifier([signal, ignored] {
            refuseUnnamedFiles();
            if (ignored)
                ::signal(signal, SIG_IGN);
        });
        process.start(programPath(), { "--max-size", "1G", dir.filePath("in.hex"), dir.filePath("out.bin") });
        QVERIFY(process.waitForStarted());
        // The first write into a file of the directory: the temporary file now holds part of the image.
        QString written;
        // waitForFinished(0) does not wait but lets QProcess notice the end, so the loop ends with
        // either a file name or a finished program.
        while (written.isEmpty() && !process.waitForFinished(0)) {
            pollfd ready { watch, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            // The buffer is read as inotify_event records, so it must have their alignment.
            alignas(inotify_event) char events[4096];
            const ssize_t length = ::read(watch, events, sizeof events);
            // The records have different lengths, since a name of event->len bytes follows each
            // fixed part. The next one starts after both.
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len > 0)
                    written = QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (!written.isEmpty()) {
            // Makes sure that the test is about the case it claims: without the filter an unnamed
            // file would be used and no file with such a name would be seen.
            QVERIFY2(written.startsWith(".out.bin.") && QFileInfo::exists(dir.filePath(written)),
                qPrintable("the image went into " + written + ", not a named temporary file"));
            stopped = ::kill(pid_t(process.processId()), signal) == 0;
        }
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        if (written.isEmpty() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoFilter)
            QSKIP("this kernel takes no system call filter: unnamed files cannot be refused");
        // The program has to finish whatever signal was sent, so a single run decides and no
        // further try is needed.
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
            // stopped is true at this point, so the loop ends and the checks after it look at what
            // the program left behind.
            continue;
        }
        QVERIFY2(process.exitCode() == 0,
            qPrintable(
                QString("exit status %1, not ended by signal %2: %3").arg(process.exitCode()).arg(signal).arg(err)));
        // Too quick this time: the conversion is whole; put the old output back and try again.
        QCOMPARE(QFileInfo(dir.filePath("out.bin")).size(), qint64(1) << 30);
        QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
        // kill() also succeeds on a process that has ended but has not been waited for yet, so its
        // result alone does not mean that the signal came in time.
        stopped = false;
        char drained[4096];
        // Putting the old output back has itself caused events, and some of the last run may be
        // left too. If they stayed in the queue, the next try would take out.bin for the temporary
        // file.
        while (::read(watch, drained, sizeof drained) > 0) { }
    }
    QVERIFY2(stopped, "the conversion always ended before the signal came");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
}

// This main function makes a QCoreApplication, which programPath() needs to find its own
// directory, but no graphical one, so the tests run without a display. The .moc file below is
// needed because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_Obj2bin)
#include "tst_obj2bin.moc"
