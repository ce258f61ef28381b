// SPDX-License-Identifier: MIT
#include "DevicePort.h"
#include "PortLock.h"
#include "PortMessages.h"
#include "Pty.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QtTest>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Plants lock files for a pseudo-terminal's line and checks whether DevicePort opens it, what
// PortMessages says of a refusal and what is left on disk. Every test gets a new pseudo-terminal,
// named as COM1 through the environment, and the lock path that PortLock gives for it. Child
// processes started once supply live, foreign and ended process numbers for the planted files. A
// fingerprint taken before and after opening shows whether a file was touched. Under root the
// planting and checking keep full rights, while the openings that depend on permissions run with
// lowered ones.
constexpr uid_t kNobody = 65534;
// Must outlast the whole run: a row that expects a live holder would otherwise meet an ended one.
constexpr int kSleepSeconds = 600;
// Used both ways by plant(): taken off to make a file old, added to date it ahead.
constexpr qint64 kLongAgoSeconds = 3600;
constexpr int kStartMs = 10000;

// Root passes over what stops an ordinary user: another user's files and signals, a sticky folder it
// owns, a device held exclusively. Under root the calling thread takes a user number of its own for
// files and goes without those rights, so that it meets the lock folder and the line as an ordinary
// user does; outside root nothing changes.
const uid_t kOrdinary = ::getuid() == 0 ? 4242 : ::getuid();

// A scope guard: the constructor lowers the rights and the destructor gives them back, so it
// should live just around open(). It changes the calling thread alone, so the open and the
// destruction must happen on the thread that made it.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        // Outside root the first test ends it here, with m_lowered still false, and the destructor
        // then has nothing to restore.
        if (::getuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved.data()) != 0)
            return;
        // The saved set stays as it was read, for the destructor; the copy alone is changed.
        auto lowered = m_saved;
        // The first two let root pass over file modes, CAP_FOWNER over a sticky folder, CAP_KILL
        // over the owner of a process and CAP_SYS_ADMIN over an exclusive hold on a terminal. Each
        // number picks a 32-bit word and a bit in it: CAP_SYS_ADMIN is 21, so word 0, bit 21.
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_KILL, CAP_SYS_ADMIN })
            lowered[size_t(capability / 32)].effective &= ~(1U << (capability % 32));
        // Lowers the effective set and leaves the permitted one, without which the destructor
        // could not raise the rights again.
        m_lowered = ::syscall(SYS_capset, &m_header, lowered.data()) == 0;
        ::syscall(SYS_setfsuid, kOrdinary); // the system call changes this thread alone
    }
    // The file user goes back first and the saved set is written last, because the kernel itself
    // adjusts the file capabilities when the file user changes to or from 0.
    ~AsOrdinaryUser()
    {
        if (!m_lowered)
            return;
        ::syscall(SYS_setfsuid, 0);
        ::syscall(SYS_capset, &m_header, m_saved.data());
    }
    // A copy's destructor would give the rights back while the first object's scope is still
    // running.
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;
    // setfsuid() reports no failure, so the result has to be read back: -1 is no valid user, which
    // makes the call change nothing and return the user now in force.
    bool isOrdinary() const { return ::getuid() != 0 || (m_lowered && ::syscall(SYS_setfsuid, -1) == long(kOrdinary)); }

private:
    // Version 3 of this interface spreads the capabilities over two 32-bit words, hence the array
    // of two below; process 0 means the calling thread.
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    std::array<__user_cap_data_struct, 2> m_saved {};
    bool m_lowered = false;
};

// Who the planted lock file names.
enum Holder { AnotherProgram, AnotherUsersProgram, EndedProcess, ThisProgram, NoOne };
// What stands at the lock file's place.
enum Shape { File, FileJustMade, FileFromTheFuture, LinkToLiveLock, Folder };
// Who owns it.
enum Owner { Us, Nobody }; // Us: the user the line is opened as

// What a file looks like from outside, to tell that no one wrote, replaced or removed it.
QByteArray fingerprint(const QString &path)
{
    // lstat() does not follow a link, so a symbolic link is described as itself and not as its
    // target.
    struct stat status = {};
    // A path that is missing both times compares equal, which is what the link target gives in
    // rows that plant no link.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "gone";
    QFile file(path);
    const QByteArray bytes = S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The inode number tells a file replaced by one with the same bytes, and the nanoseconds tell
    // one rewritten in place.
    return QByteArray::number(quint64(status.st_ino)) + ' ' + QByteArray::number(status.st_mode) + ' '
        + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(status.st_mtim.tv_nsec))
        + ' ' + bytes.toHex();
}

// isDir() follows links, so a link to a folder needs the second test to be removed as a link. A
// missing path is no error: the results are ignored, since init() and cleanup() call this whether
// or not anything is there.
void removeAnything(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir().rmdir(path);
    else
        QFile::remove(path);
}

bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace

// Lock files planted where the real port looks for them, on a real pseudo-terminal: which keep the line
// closed, untouched, and what the user is told; which are stale and give way.
class tst_PortLock : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once for the whole run, but init() and
    // cleanup() around each data row, so no row of plantedLock() sees the files of the one before.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void parse_data();
    void parse();
    void pathIsTheSerialPortsOwn();
    void plantedLock_data();
    void plantedLock();
    void lineHeldByThisProgram();
    void deviceHeldExclusively();

private:
    qint64 holderPid(Holder holder) const;
    QString plant(Shape shape, const QByteArray &content, Owner owner, int mode);

    QProcess m_sleeper; // another program, of this user
    QProcess m_otherUsers; // another program, of user nobody (started when root)
    // Kept apart from the process object because outside root no such process is started and
    // another number stands in for it.
    qint64 m_otherUsersPid = 0;
    qint64 m_endedPid = 0;
    std::unique_ptr<Pty> m_pty;
    QString m_lockPath;
    QString m_linkTarget;
};

void tst_PortLock::initTestCase()
{
    // The program's name matters: the expected messages say "in use by sleep" where the lock file
    // gives no name.
    m_sleeper.start(QStringLiteral("sleep"), { QString::number(kSleepSeconds) });
    QVERIFY(m_sleeper.waitForStarted(kStartMs));

    if (::getuid() == 0) {
        // Runs in the child before sleep is executed. The groups must go before the user: once the
        // user is nobody, the child has no right to change them. _exit() keeps a child that could
        // not change fully from going on to run sleep as root.
        m_otherUsers.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(1);
        });
        m_otherUsers.start(QStringLiteral("sleep"), { QString::number(kSleepSeconds) });
        QVERIFY(m_otherUsers.waitForStarted(kStartMs));
        m_otherUsersPid = m_otherUsers.processId();
    } else {
        m_otherUsersPid = 1; // the system's first process is root's
    }

    QProcess ended;
    ended.start(QStringLiteral("sleep"), { QString::number(kSleepSeconds) });
    QVERIFY(ended.waitForStarted(kStartMs));
    // Read before the kill, since processId() gives 0 once the process is no longer running.
    m_endedPid = ended.processId();
    ended.kill();
    // Waiting also collects the child. Until then a killed process keeps its number and would
    // still pass for a live one.
    QVERIFY(ended.waitForFinished(kStartMs));
}

// The order matters: the variable and the lock path both come from the name of the new
// pseudo-terminal, and the leftover at that path must be gone before a test plants its own file.
void tst_PortLock::init()
{
    m_pty = std::make_unique<Pty>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    // Makes the pseudo-terminal COM1, which is why the expected messages begin with "COM1 (path)".
    qputenv("MCS52_COM1", m_pty->slavePath().toLocal8Bit());
    // The line is opened as the ordinary user.
    QVERIFY(::getuid() != 0 || ::fchown(m_pty->slaveFd(), kOrdinary, gid_t(-1)) == 0);
    m_lockPath = PortLock::path(m_pty->slavePath());
    QVERIFY2(!m_lockPath.isEmpty(), "no lock folder can be used");
    removeAnything(m_lockPath); // a pseudo-terminal's name is used again; a killed run leaves its lock
    m_linkTarget = m_lockPath + QStringLiteral(".target");
}

// Runs after a failed test too, so it takes whatever stands at the path. The lock goes before the
// pseudo-terminal: once that is closed, its name may be given to another program, whose lock would
// have the same path.
void tst_PortLock::cleanup()
{
    removeAnything(m_lockPath);
    QFile::remove(m_linkTarget);
    m_pty.reset();
}

void tst_PortLock::cleanupTestCase()
{
    for (QProcess *process : { &m_sleeper, &m_otherUsers }) {
        process->kill();
        process->waitForFinished(kStartMs);
    }
}

// A number of 0 stands for "no usable holder" and is expected wherever the bytes do not give a
// positive process number.
void tst_PortLock::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("program");
    // 13896 is 0x3648, so on a little-endian machine its bytes are 48 36 00 00, which do not read
    // as decimal digits.
    const qint32 binary = 13896;
    const qint32 negative = -7;
    QTest::newRow("ten characters") << QByteArray("     13896\n") << qint64(13896) << QString();
    QTest::newRow("plain") << QByteArray("13896\n") << qint64(13896) << QString();
    QTest::newRow("no line end") << QByteArray("13896") << qint64(13896) << QString();
    QTest::newRow("a name line and more")
        << QByteArray("13896\nmcs52\nhost\n") << qint64(13896) << QStringLiteral("mcs52");
    QTest::newRow("four bytes") << QByteArray(reinterpret_cast<const char *>(&binary), 4) << qint64(13896) << QString();
    // Also four bytes long, so the length alone cannot choose the binary reading: bytes that are
    // all digits are read as text.
    QTest::newRow("four digits are text") << QByteArray("1234") << qint64(1234) << QString();
    QTest::newRow("four bytes, negative")
        << QByteArray(reinterpret_cast<const char *>(&negative), 4) << qint64(0) << QString();
    QTest::newRow("empty") << QByteArray() << qint64(0) << QString();
    QTest::newRow("words") << QByteArray("hello\n") << qint64(0) << QString();
    QTest::newRow("a number run into words") << QByteArray("123abc\n") << qint64(0) << QString();
    QTest::newRow("zero, the caller's own group to kill()") << QByteArray("0\n") << qint64(0) << QString();
    QTest::newRow("negative") << QByteArray("-5\n") << qint64(0) << QString();
    // Above 2147483647, the largest signed 32-bit value, so it must be refused and not cut down to
    // some other process's number.
    QTest::newRow("beyond any process number") << QByteArray("99999999999\n") << qint64(0) << QString();
    // The angle brackets, the tab and the control character are dropped and the rest closes up, so
    // "x" and "cu" end as "xcu".
    QTest::newRow("a name with markup and control characters")
        << QByteArray("42\n<img src=x>\tcu\x07\n") << qint64(42) << QStringLiteral("img src=xcu");
    // Cut to 32 characters, since the name goes into a message.
    QTest::newRow("a name too long") << QByteArray("42\n" + QByteArray(100, 'n') + "\n") << qint64(42)
                                     << QString(32, QLatin1Char('n'));
}

void tst_PortLock::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pid);
    QFETCH(QString, program);
    const PortLock::Contents contents = PortLock::parse(bytes);
    QCOMPARE(contents.pid, pid);
    QCOMPARE(contents.program, program);
}

// The file judged is the one QSerialPort writes, so that no other can be overlooked.
void tst_PortLock::pathIsTheSerialPortsOwn()
{
    // Opens with QSerialPort itself, not DevicePort, so the lock file is made by the library. If
    // PortLock::path() named another folder or file, the open below would fail.
    QSerialPort port(m_pty->slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QFile lock(m_lockPath);
    QVERIFY2(lock.open(QIODevice::ReadOnly), qPrintable(m_lockPath + QStringLiteral(": ") + lock.errorString()));
    QCOMPARE(PortLock::parse(lock.readAll()).pid, qint64(::getpid()));
    port.close();
    QVERIFY(!QFile::exists(m_lockPath));
}

// Gives 0 for NoOne; the rows with that holder have no {pid} in their content or message, so the 0
// is not written anywhere.
qint64 tst_PortLock::holderPid(Holder holder) const
{
    switch (holder) {
    case AnotherProgram:
        return m_sleeper.processId();
    case AnotherUsersProgram:
        return m_otherUsersPid;
    case EndedProcess:
        return m_endedPid;
    case ThisProgram:
        return ::getpid();
    case NoOne:
        break;
    }
    return 0;
}

// Returns an empty string on success and the reason otherwise, which the caller checks. The steps
// run in a fixed order: content, link, date, mode, owner.
QString tst_PortLock::plant(Shape shape, const QByteArray &content, Owner owner, int mode)
{
    if (shape == Folder) {
        // A folder takes neither content, date, mode nor owner from the row.
        if (!QDir().mkdir(m_lockPath))
            return QStringLiteral("cannot make the folder");
        return {};
    }
    // For a link the content, date and mode go to the target, and the lock path holds just the
    // link.
    const QString file = shape == LinkToLiveLock ? m_linkTarget : m_lockPath;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return out.errorString();
    // Closing writes out what is still buffered; done after the dating below, it would set the
    // time to now again.
    out.close();
    const uid_t uid = owner == Nobody ? kNobody : kOrdinary;
    // The link is given its own owner with lchown(), which does not follow it. In a sticky folder
    // the owner of the link decides who may remove it.
    if (shape == LinkToLiveLock
        && (!QFile::link(m_linkTarget, m_lockPath)
            || (uid != ::getuid() && ::lchown(QFile::encodeName(m_lockPath).constData(), uid, uid) != 0)))
        return QStringLiteral("cannot make the link");
    const QByteArray name = QFile::encodeName(file);
    // FileJustMade keeps the time of its writing. At 10:00 the other files are dated 09:00, or
    // 11:00 for FileFromTheFuture.
    if (shape != FileJustMade) {
        const timespec when { ::time(nullptr) + (shape == FileFromTheFuture ? kLongAgoSeconds : -kLongAgoSeconds), 0 };
        const std::array times { when, when };
        if (::utimensat(AT_FDCWD, name.constData(), times.data(), 0) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (::chmod(name.constData(), mode_t(mode)) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (uid != ::getuid() && ::lchown(name.constData(), uid, uid) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// The rows up to "empty, just made" must refuse and leave the file alone; those from "an ended
// process" on must open.
void tst_PortLock::plantedLock_data()
{
    // The enums travel as int and are cast back in plantedLock().
    QTest::addColumn<int>("shape");
    QTest::addColumn<QByteArray>("content"); // {pid} as text, {pid10} in ten characters, {pid4} in four bytes
    QTest::addColumn<int>("holder");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message"); // {port}, {path}, {pid}, {since}; empty where the line opens

    const QString kept = QStringLiteral("{port} is in use by sleep, process {pid}, since {since}. Close it in that "
                                        "program, or choose another port with Port and PORT.");
    QTest::newRow("another program, ten characters")
        << int(File) << QByteArray("{pid10}") << int(AnotherProgram) << int(Us) << 0644 << false << kept;
    QTest::newRow("another program, plain number")
        << int(File) << QByteArray("{pid}\n") << int(AnotherProgram) << int(Us) << 0644 << false << kept;
    QTest::newRow("another program, four bytes")
        << int(File) << QByteArray("{pid4}") << int(AnotherProgram) << int(Us) << 0644 << false << kept;
    // The live process is sleep, but the name in the file is the one the user is told.
    QTest::newRow("another program, with its name")
        << int(File) << QByteArray("{pid}\nminicom\n") << int(AnotherProgram) << int(Us) << 0644 << false
        << QStringLiteral("{port} is in use by minicom, process {pid}, since {since}. Close it in that program, or "
                          "choose another port with Port and PORT.");
    // The file belongs to the opening user and the process does not, so it is the owner of the
    // process that changes the wording.
    QTest::newRow("a program of another user")
        << int(File) << QByteArray("{pid10}") << int(AnotherUsersProgram) << int(Us) << 0644 << false
        << QStringLiteral("{port} is in use by a program of another user ({name}), process {pid}, since {since}. Ask "
                          "that user to close it, or choose another port with Port and PORT.");
    // Two refusals meet here: mode 0600 stops the reading, and the sticky folder stops the removal
    // of another user's file.
    QTest::newRow("not readable, of another user")
        << int(File) << QByteArray("{pid10}") << int(AnotherUsersProgram) << int(Nobody) << 0600 << false
        << QStringLiteral("{port} is kept closed by its lock file {path}, which cannot be read (Permission denied) "
                          "and cannot be removed (Operation not permitted). Remove it (an administrator may have "
                          "to), or choose another port with Port and PORT.");
    QTest::newRow("an ended process's, of another user")
        << int(File) << QByteArray("{pid10}") << int(EndedProcess) << int(Nobody) << 0644 << false
        << QStringLiteral("{port} is kept closed by its lock file {path}, which names process {pid}, which has ended "
                          "and cannot be removed (Operation not permitted). Remove it (an administrator may have "
                          "to), or choose another port with Port and PORT.");
    QTest::newRow("a folder") << int(Folder) << QByteArray() << int(NoOne) << int(Us) << 0755 << false
                              << QStringLiteral("{port} is kept closed by its lock file {path}, which is a folder, "
                                                "not a lock file. Remove it (an administrator may have to), or "
                                                "choose another port with Port and PORT.");
    // Empty and new may mean that its writer has not got to the number yet; the row "empty" has
    // the same content, an hour old, and opens.
    QTest::newRow("empty, just made")
        << int(FileJustMade) << QByteArray() << int(NoOne) << int(Us) << 0644 << false
        << QStringLiteral("{port} is being taken by another program just now: its lock file {path} is being "
                          "written. Try again in a moment, or choose another port with Port and PORT.");

    QTest::newRow("an ended process") << int(File) << QByteArray("{pid10}") << int(EndedProcess) << int(Us) << 0644
                                      << true << QString();
    // The process is alive, being this one, yet the line opens: the number alone does not make the
    // lock live. lineHeldByThisProgram() covers the case where the line really is held.
    QTest::newRow("this program's number, the line not held")
        << int(File) << QByteArray("{pid}\nmcs52\n") << int(ThisProgram) << int(Us) << 0644 << true << QString();
    QTest::newRow("empty") << int(File) << QByteArray() << int(NoOne) << int(Us) << 0644 << true << QString();
    // An age reckoned from this date is negative, which must not pass for "just made", or the line
    // would stay closed for an hour.
    QTest::newRow("empty, dated an hour ahead")
        << int(FileFromTheFuture) << QByteArray() << int(NoOne) << int(Us) << 0644 << true << QString();
    QTest::newRow("words") << int(File) << QByteArray("hello\n") << int(NoOne) << int(Us) << 0644 << true << QString();
    QTest::newRow("number 0") << int(File) << QByteArray("0\n") << int(NoOne) << int(Us) << 0644 << true << QString();
    // Followed, the link would lead to a live holder's number; it must give way all the same, and
    // its target must stay.
    QTest::newRow("a symbolic link to a live lock")
        << int(LinkToLiveLock) << QByteArray("{pid10}") << int(AnotherProgram) << int(Us) << 0644 << true << QString();
    // Its holder is alive, but the number cannot be read, and the user owns the file and can
    // remove it.
    QTest::newRow("not readable, of this user")
        << int(File) << QByteArray("{pid10}") << int(AnotherProgram) << int(Us) << 0 << true << QString();
}

void tst_PortLock::plantedLock()
{
    QFETCH(int, shape);
    QFETCH(QByteArray, content);
    QFETCH(int, holder);
    QFETCH(int, owner);
    QFETCH(int, mode);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    // A row planted for user nobody needs root to change the owner. In CI a missing root fails the
    // run, so that these rows cannot drop out unnoticed; elsewhere they are skipped.
    if (owner == Nobody && ::getuid() != 0) {
        if (inCi())
            QFAIL("another user's lock file can be planted only as root");
        QSKIP("another user's lock file can be planted only as root");
    }

    const qint64 pid = holderPid(Holder(holder));
    const qint32 pid4 = qint32(pid);
    // Process 4321 becomes six spaces, "4321" and a line end for {pid10}, four bytes in the
    // machine's order for {pid4}, and "4321" for {pid}.
    content.replace("{pid10}", QString::asprintf("%10lld\n", pid).toLatin1())
        .replace("{pid4}", QByteArray(reinterpret_cast<const char *>(&pid4), sizeof pid4))
        .replace("{pid}", QByteArray::number(pid));
    const QString planted = plant(Shape(shape), content, Owner(owner), mode);
    QVERIFY2(planted.isEmpty(), qPrintable(planted));
    // Taken with full rights, so under root the bytes of an unreadable file are compared as well.
    const QByteArray before = fingerprint(m_lockPath);
    const QByteArray targetBefore = fingerprint(m_linkTarget);
    const QDateTime since = QFileInfo(shape == LinkToLiveLock ? m_linkTarget : m_lockPath).lastModified();

    DevicePort port;
    bool opened = false;
    {
        AsOrdinaryUser ordinary;
        // Checked before opening: with root's rights left in place, the rows that must refuse for
        // want of permission would say nothing.
        QVERIFY(ordinary.isOrdinary());
        opened = port.open();
    }
    const QString said = opened ? QString() : PortMessages::explainOpenFailure(port.lastError());
    QVERIFY2(opened == opens, qPrintable(QStringLiteral("open() gave %1: %2").arg(opened).arg(said)));

    if (!opens) {
        // Advice about the dialout group concerns access to the device and would mislead here,
        // where the lock file is what stands in the way.
        QVERIFY2(!said.contains(QLatin1String("dialout")), qPrintable(said));
        QString name;
        // Takes the name from the kernel, as the process may be the system's first one, whose name
        // differs between machines. With no such process the name stays empty.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromUtf8(comm.readAll()).trimmed();
        message.replace(QLatin1String("{port}"), QStringLiteral("COM1 (%1)").arg(m_pty->slavePath()))
            .replace(QLatin1String("{path}"), m_lockPath)
            .replace(QLatin1String("{pid}"), QString::number(pid))
            .replace(QLatin1String("{name}"), name)
            .replace(QLatin1String("{since}"), since.toString(QStringLiteral("HH:mm")));
        QCOMPARE(said, message);
        QCOMPARE(fingerprint(m_lockPath), before);
        return;
    }

    // A stale lock gave way to the port's own, which goes with the line.
    QFile lock(m_lockPath);
    QVERIFY2(lock.open(QIODevice::ReadOnly), qPrintable(lock.errorString()));
    QCOMPARE(PortLock::parse(lock.readAll()).pid, qint64(::getpid()));
    QCOMPARE(fingerprint(m_linkTarget), targetBefore); // a link is removed, never what it points to
    port.close();
    QVERIFY2(!QFile::exists(m_lockPath), "the port's lock file is left behind");
}

// Two ports of one program on one line: the second is told who holds it, the first keeps it.
void tst_PortLock::lineHeldByThisProgram()
{
    // Opened without lowering any rights, as both ports belong to the same process and the outcome
    // does not turn on permissions.
    DevicePort first;
    QVERIFY(first.open());
    const QByteArray before = fingerprint(m_lockPath);
    const QDateTime since = QFileInfo(m_lockPath).lastModified();

    DevicePort second;
    QVERIFY(!second.open());
    QCOMPARE(PortMessages::explainOpenFailure(second.lastError()),
        QStringLiteral("COM1 (%1) is in use by %2, process %3, since %4. Close it in that program, or choose another "
                       "port with Port and PORT.")
            .arg(m_pty->slavePath(), QCoreApplication::applicationName(), QString::number(::getpid()),
                since.toString(QStringLiteral("HH:mm"))));
    // The lock names this very process, so a second port that took it for a stale one would remove
    // it under the first; the file and the first port must both come through.
    QCOMPARE(fingerprint(m_lockPath), before);
    QVERIFY(first.isOpen());

    first.close();
    // The same object that was refused opens once the first has let go, so a refusal leaves
    // nothing behind that blocks a retry.
    QVERIFY(second.open());
}

// A program that holds the device exclusively and leaves no lock file.
void tst_PortLock::deviceHeldExclusively()
{
    // From here on, further opens of the terminal fail as busy, except for a holder of
    // CAP_SYS_ADMIN; hence the lowered rights below.
    QCOMPARE(::ioctl(m_pty->slaveFd(), TIOCEXCL), 0);
    DevicePort port;
    bool opened = false;
    {
        AsOrdinaryUser ordinary;
        QVERIFY(ordinary.isOrdinary());
        opened = port.open();
    }
    ::ioctl(m_pty->slaveFd(), TIOCNXCL);
    // Checked after the exclusive hold is lifted, because the last open in this test needs the
    // device free.
    QVERIFY(!opened);
    QCOMPARE(PortMessages::explainOpenFailure(port.lastError()),
        QStringLiteral("COM1 (%1) is in use by another program that holds it exclusively. Close it in that program, "
                       "or choose another port with Port and PORT.")
            .arg(m_pty->slavePath()));
    // The lock file must not outlive an open that failed at the device, or it would keep the line
    // closed to others.
    QVERIFY2(!QFile::exists(m_lockPath), "the port's lock file is left behind");
    QVERIFY(port.open());
}

QTEST_GUILESS_MAIN(tst_PortLock)
#include "tst_portlock.moc"
