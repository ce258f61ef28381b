// SPDX-License-Identifier: MIT
#include "DevicePort.h"
#include "FewDescriptors.h"
#include "LineEngine.h"
#include "LineLoss.h"
#include "PortMessages.h"
#include "Pty.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kQuietMs = 1000; // how long the process is watched after a loss
constexpr int kCycles = 100;

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / qint64(sizeof(quint32)));
    return bytes;
}

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Collects what the port receives, as the terminal does on each receive event.
class Collector : public QObject
{
public:
    explicit Collector(SerialPort *port)
        : m_port(port)
    {
        connect(port, &SerialPort::received, this, [this] { bytes += m_port->readAll(); });
    }
    bool waitFor(qint64 count, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < count && !deadline.hasExpired()) {
            QSignalSpy events(m_port, &SerialPort::received);
            bytes += m_port->readAll();
            if (bytes.size() < count && events.isEmpty())
                events.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return bytes.size() >= count;
    }
    QByteArray bytes;

private:
    SerialPort *m_port;
};

// What the process does over a stretch of event loop: signals of the port, and how often the loop woke up.
struct Quiet
{
    int lineLost = 0;
    int events = 0;
    int wakeUps = 0;
    double cpu = 0;
};

Quiet watch(DevicePort &port, int ms)
{
    QSignalSpy lost(&port, &SerialPort::lineLost);
    QSignalSpy received(&port, &SerialPort::received);
    int wakeUps = 0;
    QObject counter;
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counter, [&] { ++wakeUps; });
    const double cpuBefore = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return { int(lost.size()), int(received.size()), wakeUps, cpuSeconds() - cpuBefore };
}

// Reads the master straight, without the event loop, as the board would while the window's thread
// is busy elsewhere; what came, up to count bytes.
QByteArray readMasterWithoutLoop(Pty &pty, qint64 count, int timeoutMs = 20000)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[65536];
    while (got.size() < count && !deadline.hasExpired()) {
        pollfd master { pty.masterFd(), POLLIN, 0 };
        if (::poll(&master, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

// Reads up to count bytes that are waiting on a non-blocking descriptor.
qint64 readSome(int fd, qint64 count)
{
    QByteArray buffer(count, Qt::Uninitialized);
    qint64 got = 0;
    for (ssize_t n = 0; got < count && (n = ::read(fd, buffer.data() + got, size_t(count - got))) > 0;)
        got += n;
    return got;
}

// Waits for a state that another thread brings about while the event loop must not run (it would take
// the port's report): no signal can be awaited, so the state is looked at every millisecond.
template <typename State> bool holdsWithoutLoop(State state, int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!state()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// The real port over a pseudo-terminal pair: bytes both ways, the rate on the line, a line without
// modem lines, large writes, output and input while the window is busy, failures to open, and the
// line going away while open.
class tst_SerialPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void allByteValuesBothWays();
    void openOnLineWithoutModemLines();
    void rateReachesLine_data();
    void rateReachesLine();
    void onlyTheRateIsSet();
    void largeWriteArrivesExactly();
    void outputFlowsWhileWindowBusy();
    void rateChangedWhileWriting();
    void pendingEndsOnceAFastBoardHasAll_data();
    void pendingEndsOnceAFastBoardHasAll();
    void ptyHoldsNoMoreThanMeasured_data();
    void ptyHoldsNoMoreThanMeasured();
    void ptyEstimateBoundedForSpacedWrites();
    void kernelQueueIsTheDriversCount();
    void closeWhileLineFullDropsTheRest_data();
    void closeWhileLineFullDropsTheRest();
    void inputKeptWhileWindowBusy();
    void receivedToldOnceUntilRead();
    void trickleTakenAtFramesToldOnce();
    void openFailure_data();
    void openFailure();
    void deviceInUse();
    void deviceNameFollowsEnvironment();

    void hangUp_data();
    void hangUp();
    void writeFailsWhileReadingWorks();
    void receivedBeforeALossStaysReadable();
    void lossHasOneReasonPerKind_data();
    void lossHasOneReasonPerKind();
    void hangUpWaitsForTheNode_data();
    void hangUpWaitsForTheNode();
    void openFailsWhenTheEngineCannotStart();
    void openCloseCyclesLeaveNoDescriptor();

private:
    void usePty(Pty &pty) { qputenv("MCS52_COM1", pty.slavePath().toLocal8Bit()); }

    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<DevicePort> m_port;
};

void tst_SerialPort::initTestCase()
{
    for (const char *name : { "MCS52_COM2", "MCS52_COM3", "MCS52_COM4" })
        qputenv(name, "/nonexistent/mcs52-test-port");
}

void tst_SerialPort::init()
{
    m_pty = std::make_unique<Pty>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    usePty(*m_pty);
    m_port = std::make_unique<DevicePort>();
}

void tst_SerialPort::cleanup()
{
    m_port.reset();
    m_pty.reset();
}

void tst_SerialPort::allByteValuesBothWays()
{
    QVERIFY(m_port->open());
    Collector collector(m_port.get());
    const QByteArray bytes = allByteValues();

    QVERIFY(m_port->write(bytes));
    QVERIFY(m_pty->waitForReceived(bytes.size()));
    QCOMPARE(m_pty->received(), bytes);

    QCOMPARE(m_pty->writeNow(bytes), qint64(bytes.size()));
    QVERIFY(collector.waitFor(bytes.size()));
    QCOMPARE(collector.bytes, bytes);
}

void tst_SerialPort::openOnLineWithoutModemLines()
{
    // A pseudo-terminal has no modem lines: raising RTS is refused, the open still stands.
    int modemLines = 0;
    QCOMPARE(::ioctl(m_pty->slaveFd(), TIOCMGET, &modemLines), -1);
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    QVERIFY(m_port->open());
    QVERIFY(m_port->isOpen());

    QVERIFY(m_port->write("ok"));
    QVERIFY(m_pty->waitForReceived(2));
    QCOMPARE(m_pty->received(), QByteArray("ok"));
    QVERIFY(m_port->isOpen());
    QCOMPARE(lost.size(), 0);
}

void tst_SerialPort::rateReachesLine_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<long>("speed");
    QTest::addColumn<bool>("whileOpen");
    const std::pair<const char *, long> rates[]
        = { { "1200", long(B1200) }, { "2400", long(B2400) }, { "4800", long(B4800) }, { "9600", long(B9600) } };
    for (const auto &[settings, speed] : rates) {
        QTest::addRow("%s while open", settings) << QString::fromLatin1(settings) << speed << true;
        QTest::addRow("%s then open", settings) << QString::fromLatin1(settings) << speed << false;
    }
}

void tst_SerialPort::rateReachesLine()
{
    QFETCH(QString, settings);
    QFETCH(long, speed);
    QFETCH(bool, whileOpen);
    // Start from another rate, so that the line really changes.
    QVERIFY(m_port->setSettings(settings == QLatin1String("2400") ? QStringLiteral("4800") : QStringLiteral("2400")));
    if (whileOpen)
        QVERIFY(m_port->open());
    QVERIFY(m_port->setSettings(settings));
    if (!whileOpen)
        QVERIFY(m_port->open());
    QCOMPARE(m_pty->slaveOutputSpeed(), speed);
}

void tst_SerialPort::onlyTheRateIsSet()
{
    QVERIFY(m_port->open());
    QVERIFY(m_port->setSettings(QStringLiteral("1200")));
    termios line {};
    QCOMPARE(tcgetattr(m_pty->slaveFd(), &line), 0);
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void tst_SerialPort::largeWriteArrivesExactly()
{
    QVERIFY(m_port->open());
    const QByteArray bytes = randomBytes(3 * kMiB + 17, 52);

    QVERIFY(m_port->write(bytes)); // all of it queued at once
    QVERIFY(m_port->pendingOutput() > 0);
    QVERIFY(m_pty->waitForReceived(bytes.size(), 60000));
    QCOMPARE(m_pty->received().size(), bytes.size());
    QVERIFY(m_pty->received() == bytes);
    QTRY_COMPARE(m_port->pendingOutput(), 0); // the kernel's queue is counted as it drains
    QVERIFY(m_port->isOpen());
}

void tst_SerialPort::outputFlowsWhileWindowBusy()
{
    QVERIFY(m_port->open());
    m_pty->setReading(false); // this test reads the master itself
    QSignalSpy received(m_port.get(), &SerialPort::received);
    const QByteArray bytes = randomBytes(kMiB + 5, 11);

    // The event loop does not run until all of it has gone out.
    QVERIFY(m_port->write(bytes));
    const QByteArray got = readMasterWithoutLoop(*m_pty, bytes.size());
    QCOMPARE(got.size(), bytes.size());
    QVERIFY(got == bytes);
    // The writer counts its last write a moment after the board has the bytes.
    QVERIFY(holdsWithoutLoop([&] { return m_port->programQueue() == 0; }));

    // Back in the loop, the engine's report of it tells of no received bytes.
    QCoreApplication::processEvents();
    QCOMPARE(received.size(), 0);
}

void tst_SerialPort::rateChangedWhileWriting()
{
    QVERIFY(m_port->open());
    const QByteArray bytes = randomBytes(2 * kMiB, 21);
    QVERIFY(m_port->write(bytes));
    const QString rates[] = { QStringLiteral("1200"), QStringLiteral("9600") };
    for (int change = 0; m_port->pendingOutput() > 0 && change < 200; ++change) {
        QVERIFY(m_port->setSettings(rates[change % 2]));
        QCoreApplication::processEvents();
    }
    QVERIFY(m_pty->waitForReceived(bytes.size()));
    QCOMPARE(m_pty->received().size(), bytes.size());
    QVERIFY(m_pty->received() == bytes);
    QVERIFY(m_port->isOpen());
}

void tst_SerialPort::pendingEndsOnceAFastBoardHasAll_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceSize");
    // The line may take it in one call while the board reads, never refusing a byte.
    QTest::newRow("64 KiB at once") << 1 << 64 * 1024 + 1;
    // Each piece fits the line: it never refuses one, yet it cannot hold them all.
    QTest::newRow("16 pieces of 4 KiB, each read before the next") << 16 << 4096;
}

// A pseudo-terminal counts no queue of its own: once a board at memory speed has read everything,
// nothing may stay pending for the time the line's rate would take.
void tst_SerialPort::pendingEndsOnceAFastBoardHasAll()
{
    QFETCH(int, pieces);
    QFETCH(int, pieceSize);
    QVERIFY(m_port->open()); // 9600 baud: 64 KiB would take the line 68 s
    const QByteArray piece = randomBytes(pieceSize, quint32(pieceSize));
    for (int i = 1; i <= pieces; ++i) {
        QVERIFY(m_port->write(piece));
        QVERIFY(m_pty->waitForReceived(qint64(i) * pieceSize));
    }
    QCOMPARE(m_pty->received().size(), qint64(pieces) * pieceSize);
    const qint64 pendingThen = m_port->pendingOutput();
    QTRY_COMPARE(m_port->pendingOutput(), 0);
    qInfo("%d x %d bytes read by the board; %lld then pending", pieces, pieceSize, pendingThen);
}

void tst_SerialPort::ptyHoldsNoMoreThanMeasured_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("readsBetween"); // small reads by the board once the line is full
    QTest::addColumn<int>("readSize");
    for (const int size : { 1, 16, 100, 4096, 65536 })
        QTest::addRow("pieces of %d bytes", size) << size << 0 << 0;
    QTest::newRow("pieces of 16, the board reading 7 at a time") << 16 << 80 << 7;
    QTest::newRow("pieces of 3601, the board reading 1913 at a time") << 3601 << 80 << 1913;
}

// What the port's estimate of a pseudo-terminal's queue rests on: however it is written, the
// pseudo-terminal never holds more than the capacity measured.
void tst_SerialPort::ptyHoldsNoMoreThanMeasured()
{
    QFETCH(int, pieceSize);
    QFETCH(int, readsBetween);
    QFETCH(int, readSize);
    const qint64 capacity = LineEngine::ptyCapacity();
    QVERIFY(capacity > 0);
    m_pty->setReading(false);
    const int slave = m_pty->slaveFd();
    QCOMPARE(::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
    const QByteArray piece(pieceSize, 'h');
    qint64 held = 0;
    qint64 most = 0;
    for (int round = 0; round <= readsBetween; ++round) {
        ssize_t n = 0;
        while ((n = ::write(slave, piece.constData(), size_t(pieceSize))) > 0)
            held += n;
        QCOMPARE(errno, EAGAIN);
        most = std::max(most, held);
        if (round < readsBetween) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the kernel moves what it holds
            QByteArray board(readSize, Qt::Uninitialized);
            held -= std::max<ssize_t>(::read(m_pty->masterFd(), board.data(), size_t(readSize)), 0);
        }
    }
    qInfo("pieces of %d: the line held at most %lld bytes; measured capacity %lld", pieceSize, most, capacity);
    QVERIFY2(most <= capacity,
        qPrintable(QStringLiteral("the line held %1 bytes, more than the %2 measured").arg(most).arg(capacity)));
}

// Typed lines to a board that reads at once: each fits the line and none is refused, yet together they
// are more than it can hold; what the kernel is thought to hold never exceeds that.
void tst_SerialPort::ptyEstimateBoundedForSpacedWrites()
{
    const qint64 capacity = LineEngine::ptyCapacity();
    QVERIFY(capacity > 0);
    QVERIFY(m_port->open()); // 9600 baud: 960 bytes leave the line's queue in a second
    const QByteArray piece = randomBytes(4096, 17);
    qint64 most = 0;
    for (int i = 1; i <= 17; ++i) {
        QVERIFY(m_port->write(piece));
        QVERIFY(m_pty->waitForReceived(qint64(i) * piece.size()));
        QVERIFY(holdsWithoutLoop([&] { return m_port->programQueue() == 0; }));
        most = std::max(most, m_port->pendingOutput());
        QTest::qWait(100); // the spacing of the writes, not a wait for a state
    }
    qInfo("17 writes of 4 KiB 100 ms apart: at most %lld bytes thought held, capacity %lld", most, capacity);
    QVERIFY2(most <= capacity,
        qPrintable(
            QStringLiteral("%1 bytes thought held, more than the %2 the line can hold").arg(most).arg(capacity)));
}

// Where the driver counts its queue (a socket's TIOCOUTQ here), that count is the figure.
void tst_SerialPort::kernelQueueIsTheDriversCount()
{
    std::array<int, 2> pair {};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()), 0);
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : pair)
            ::close(fd);
    });
    const qint64 sent = 100 * 1024;
    {
        LineEngine writer(pair[0], LineLoss::Origin(), 960);
        QVERIFY(writer.start());
        writer.write(randomBytes(sent, 5));
        QVERIFY(holdsWithoutLoop([&] { return writer.pending() == 0; }));
        // The far end reads part of it; the rest stays in the kernel.
        QCOMPARE(readSome(pair[1], 50000), qint64(50000));
        int counted = 0;
        QCOMPARE(::ioctl(pair[0], TIOCOUTQ, &counted), 0);
        QVERIFY(counted > 0);
        QCOMPARE(writer.lineQueue(), qint64(counted));
        qInfo("%lld bytes written, 50000 read: the kernel counts %d", sent, counted);
    }
}

void tst_SerialPort::closeWhileLineFullDropsTheRest_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed") << false;
    QTest::newRow("port destroyed while open") << true;
}

void tst_SerialPort::closeWhileLineFullDropsTheRest()
{
    QFETCH(bool, destroy);
    QVERIFY(m_port->open());
    m_pty->setReading(false);
    const QByteArray bytes = randomBytes(4 * kMiB, 31);
    QVERIFY(m_port->write(bytes));
    QTRY_VERIFY(m_port->programQueue() < bytes.size()); // the line is full and the rest waits
    // What reached the board's side stays; the kernel's queue in front of it is dropped too.
    qint64 reached = -1;
    QTRY_VERIFY(std::exchange(reached, m_pty->unread()) == m_pty->unread() && reached > 0);
    if (destroy) {
        m_port = std::make_unique<DevicePort>();
    } else {
        m_port->close();
        QVERIFY(!m_port->isOpen());
        QCOMPARE(m_port->pendingOutput(), 0);
    }

    // The next line carries what had reached the board before the close, then only what is written to it.
    QVERIFY(m_port->open());
    QVERIFY(m_port->write("next"));
    m_pty->setReading(true);
    QTRY_VERIFY(m_pty->received().endsWith("next"));
    const QByteArray taken = m_pty->received().chopped(4);
    QVERIFY(bytes.startsWith(taken));
    QCOMPARE(taken.size(), reached);
    m_port->close();
}

void tst_SerialPort::inputKeptWhileWindowBusy()
{
    QVERIFY(m_port->open());
    const QByteArray bytes = randomBytes(64 * 1024, 9);

    // A handler that runs long: the board sends as much as the line takes, and the event loop
    // does not run meanwhile.
    const qint64 whileBusy = m_pty->writeNow(bytes);
    QVERIFY2(whileBusy >= 8192, qPrintable(QString::number(whileBusy)));
    QCOMPARE(m_port->readAll(), QByteArray()); // nothing read yet: it waits

    // Back in the loop, the rest follows as the port takes it.
    Collector collector(m_port.get());
    m_pty->send(bytes.mid(whileBusy));
    QVERIFY(collector.waitFor(bytes.size()));
    QCOMPARE(collector.bytes.size(), bytes.size());
    QVERIFY(collector.bytes == bytes);
    qInfo("held while busy: %lld bytes; received in all: %lld", whileBusy, qint64(collector.bytes.size()));
}

// The window hears of received bytes once, and again only after it has read them: a window that reads
// at its frames wakes once a frame, not once a byte. Meanwhile the rest of a trickle waits in the
// kernel, so that the port's thread too wakes about once a read, and comes with the next read.
void tst_SerialPort::receivedToldOnceUntilRead()
{
    QVERIFY(m_port->open());
    QSignalSpy events(m_port.get(), &SerialPort::received);
    QCOMPARE(m_pty->writeNow("a"), qint64(1));
    QVERIFY(events.wait());
    for (const char byte : QByteArray("bcdef"))
        QCOMPARE(m_pty->writeNow(QByteArray(1, byte)), qint64(1));
    QTest::qWait(50); // any event for them would have come by now
    QCOMPARE(events.size(), 1);
    QCOMPARE(m_pty->waitingForPort(), qint64(5));
    QCOMPARE(m_port->readAll(), QByteArray("abcdef"));
    QCOMPARE(m_pty->waitingForPort(), qint64(0));

    QCOMPARE(m_pty->writeNow("g"), qint64(1));
    QVERIFY(events.wait());
    QCOMPARE(events.size(), 2);
    QCOMPARE(m_port->readAll(), QByteArray("g"));
}

// A window that takes a trickle at its frames, without waiting to be told, is told of it once: the
// port leaves each frame's bytes in the kernel for the next take and never wakes meanwhile.
void tst_SerialPort::trickleTakenAtFramesToldOnce()
{
    constexpr int kCount = 300;
    constexpr int kGapUs = 1000;
    constexpr int kFrameMs = 16;
    QVERIFY(m_port->open());
    QSignalSpy events(m_port.get(), &SerialPort::received);
    QByteArray bytes(kCount, Qt::Uninitialized);
    for (int i = 0; i < kCount; ++i)
        bytes[i] = char('a' + i % 26);
    std::thread board([&] {
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i) {
            std::this_thread::sleep_until(due);
            while (::write(m_pty->masterFd(), bytes.constData() + i, 1) != 1 && errno == EINTR) { }
            due += std::chrono::microseconds(kGapUs);
        }
    });
    QByteArray taken;
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    connect(&frames, &QTimer::timeout, this, [&] { taken += m_port->readAll(); });
    connect(m_port.get(), &SerialPort::received, this, [&] {
        taken += m_port->readAll();
        frames.start(kFrameMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(taken.size() >= kCount, 20000); // a hang check
    board.join();
    QCOMPARE(taken, bytes);
    // The first byte is told of; a take late by more than half a frame is told once more. A port that
    // watched the line again after each take would tell of every frame's first byte.
    const int framesTaken = kCount * kGapUs / 1000 / kFrameMs;
    qInfo("%d bytes in about %d frames: %d receive events", kCount, framesTaken, int(events.size()));
    QVERIFY2(events.size() <= framesTaken / 2,
        qPrintable(QStringLiteral("%1 events for %2 frames").arg(events.size()).arg(framesTaken)));
}

void tst_SerialPort::openFailure_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("noSuchPort");
    QTest::newRow("missing") << QStringLiteral("/dev/mcs52-no-such-device") << QString::fromLocal8Bit(strerror(ENOENT))
                             << true;
    QTest::newRow("a directory") << QDir::tempPath() << QString() << false;
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null") << QString() << false;
}

void tst_SerialPort::openFailure()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    QFETCH(bool, noSuchPort);
    qputenv("MCS52_COM1", device.toLocal8Bit());

    QVERIFY(!m_port->open());
    QVERIFY(!m_port->isOpen());
    const PortError error = m_port->lastError();
    QCOMPARE(error.device, device);
    QCOMPARE(error.noSuchPort, noSuchPort);
    QVERIFY(!error.permissionDenied); // root here; a refused group membership is told by the system's reason
    if (reason.isEmpty())
        QVERIFY(!error.reason.isEmpty());
    else
        QCOMPARE(error.reason, reason);
    QVERIFY(!m_port->write("x"));
}

void tst_SerialPort::deviceInUse()
{
    QVERIFY(m_port->open());
    DevicePort second;
    QVERIFY(!second.open());
    QCOMPARE(second.lastError().device, m_pty->slavePath());
    QVERIFY(!second.lastError().permissionDenied); // nothing a group membership would cure
    QVERIFY(!second.lastError().noSuchPort);
    QVERIFY2(second.lastError().reason.contains(QLatin1String("in use")), qPrintable(second.lastError().reason));
    QVERIFY(m_port->isOpen());
}

void tst_SerialPort::deviceNameFollowsEnvironment()
{
    QCOMPARE(m_port->deviceName(), m_pty->slavePath());
    QVERIFY(m_port->setPortNumber(2));
    QCOMPARE(m_port->deviceName(), QStringLiteral("/nonexistent/mcs52-test-port"));
    QVERIFY(!m_port->open());
    QVERIFY(m_port->lastError().noSuchPort);
    QCOMPARE(m_port->lastError().device, QStringLiteral("/nonexistent/mcs52-test-port"));
}

void tst_SerialPort::hangUp_data()
{
    QTest::addColumn<QString>("during");
    QTest::newRow("idle") << QStringLiteral("idle");
    QTest::newRow("flood of received bytes") << QStringLiteral("flood");
    QTest::newRow("a byte just before the hang-up") << QStringLiteral("trickle");
    QTest::newRow("large write") << QStringLiteral("write");
}

void tst_SerialPort::hangUp()
{
    QFETCH(QString, during);
    const QString device = m_pty->slavePath();
    const int descriptorsClosed = openFileDescriptors();
    QVERIFY(m_port->open());
    Collector collector(m_port.get());
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    bool openWhenLost = true;
    connect(m_port.get(), &SerialPort::lineLost, this, [&] { openWhenLost = m_port->isOpen(); });

    if (during == QLatin1String("flood")) {
        m_pty->send(randomBytes(16 * kMiB, 3));
        QVERIFY(collector.waitFor(256 * 1024));
    } else if (during == QLatin1String("trickle")) {
        // The first byte is read; the next may still wait on the line when it hangs up.
        QCOMPARE(m_pty->writeNow("a"), qint64(1));
        QVERIFY(collector.waitFor(1));
        QCOMPARE(m_pty->writeNow("b"), qint64(1));
    } else if (during == QLatin1String("write")) {
        m_pty->setReading(false);
        QVERIFY(m_port->write(randomBytes(4 * kMiB, 4)));
        QTRY_VERIFY(m_port->programQueue() < 4 * kMiB); // under way
        QVERIFY(m_port->pendingOutput() > 0);
    }

    m_pty->closeMaster();
    QVERIFY(lost.wait(5000));
    QVERIFY(!m_port->isOpen());
    QVERIFY(!openWhenLost);
    QCOMPARE(lost.size(), 1);
    const auto error = lost.first().first().value<PortError>();
    QCOMPARE(error.device, device);
    QVERIFY(!error.reason.isEmpty());
    QCOMPARE(m_port->pendingOutput(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openFileDescriptors(), descriptorsClosed - 1); // the port's gone, and the master

    // Afterwards the process is idle: no error, no event, no further loss, the loop asleep.
    const Quiet quiet = watch(*m_port, kQuietMs);
    qInfo("over %d ms after the loss (%s): %d losses, %d events, %d wake-ups, %.3f s CPU", kQuietMs, qPrintable(during),
        quiet.lineLost, quiet.events, quiet.wakeUps, quiet.cpu);
    QCOMPARE(quiet.lineLost, 0);
    QCOMPARE(quiet.events, 0);
    QVERIFY2(quiet.wakeUps < 50, qPrintable(QString::number(quiet.wakeUps)));
    QCOMPARE(lost.size(), 1);

    // The device is back: the port opens again and works.
    Pty again;
    QVERIFY(again.isValid());
    usePty(again);
    QVERIFY(m_port->open());
    QVERIFY(m_port->write("back"));
    QVERIFY(again.waitForReceived(4));
    QCOMPARE(again.received(), QByteArray("back"));
    m_port->close();
}

void tst_SerialPort::writeFailsWhileReadingWorks()
{
    QVERIFY(m_port->open());
    Collector collector(m_port.get());
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    QVERIFY(m_pty->refuseWritesOn(m_port->lineDescriptor()));
    QCOMPARE(m_pty->writeNow("still reading"), qint64(13));
    QVERIFY(collector.waitFor(13));
    QCOMPARE(collector.bytes, QByteArray("still reading"));
    QVERIFY(m_port->isOpen());
    QCOMPARE(lost.size(), 0);

    // The first write the line refuses closes it, and the loss is told once, as for a hang-up.
    QVERIFY(m_port->write("refused"));
    QVERIFY2(lost.wait(5000), "the line refused a write and the port did not report it lost");
    QVERIFY(!m_port->isOpen());
    const auto error = lost.first().first().value<PortError>();
    QCOMPARE(error.device, m_pty->slavePath());
    QCOMPARE(error.reason, QString::fromLocal8Bit(strerror(EBADF)));
    QCOMPARE(m_port->lastError().reason, error.reason);
    const Quiet quiet = watch(*m_port, kQuietMs);
    QCOMPARE(quiet.lineLost, 0);
    QCOMPARE(lost.size(), 1);

    // The line itself is sound: it opens again and carries bytes.
    QVERIFY(m_port->open());
    QVERIFY(m_port->write("back"));
    QVERIFY(m_pty->waitForReceived(4));
    QCOMPARE(m_pty->received(), QByteArray("back"));
}

// A window that takes received bytes at its next frame still finds those that came before the line
// was lost; a close drops them, and so does the next open.
void tst_SerialPort::receivedBeforeALossStaysReadable()
{
    QVERIFY(m_port->open());
    QSignalSpy events(m_port.get(), &SerialPort::received);
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    QCOMPARE(m_pty->writeNow("last words"), qint64(10));
    QVERIFY(events.wait());
    m_pty->closeMaster();
    QVERIFY(lost.wait(5000));
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_port->readAll(), QByteArray("last words"));
    QCOMPARE(m_port->readAll(), QByteArray());
}

void tst_SerialPort::lossHasOneReasonPerKind_data()
{
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the far end hung up") << QStringLiteral("hang-up") << LineLoss::kHungUp;
    // An adapter unplugged: its node goes and its line hangs up.
    QTest::newRow("the device's node removed") << QStringLiteral("unplug") << LineLoss::kDeviceGone;
    QTest::newRow("the line refused a write") << QStringLiteral("error") << QString::fromLocal8Bit(strerror(EBADF));
}

// One reason for one kind of loss, whatever the timing, in the message the user reads.
void tst_SerialPort::lossHasOneReasonPerKind()
{
    QFETCH(QString, loss);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString device = m_pty->slavePath();
    if (loss == QLatin1String("unplug")) {
        // The name the user gave, as udev's names under /dev/serial are: a link to the device.
        device = dir.filePath(QStringLiteral("board"));
        QVERIFY(QFile::link(m_pty->slavePath(), device));
        qputenv("MCS52_COM1", QFile::encodeName(device));
    }
    QVERIFY(m_port->open());
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    if (loss == QLatin1String("error")) {
        QVERIFY(m_pty->refuseWritesOn(m_port->lineDescriptor()));
        QVERIFY(m_port->write("refused"));
    } else {
        if (loss == QLatin1String("unplug"))
            QVERIFY(QFile::remove(device));
        m_pty->closeMaster();
    }
    QVERIFY(lost.wait(5000));
    QCOMPARE(lost.size(), 1);
    const auto error = lost.first().first().value<PortError>();
    QCOMPARE(error.device, device);
    QCOMPARE(error.reason, reason);
    const QString message = PortMessages::explainLineLost(error);
    qInfo("%s", qPrintable(message));
    // Inside the sentence the system's reason loses its capital.
    QVERIFY2(message.contains(device) && message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
}

void tst_SerialPort::hangUpWaitsForTheNode_data()
{
    QTest::addColumn<bool>("hungUp");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("removedAfter"); // pauses before the node goes; 0 gone already, -1 stays
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("pauses");
    const int grace = LineLoss::kNodeGraceMs / LineLoss::kNodeStepMs;
    QTest::newRow("a hang-up, the node stays") << true << 0 << -1 << LineLoss::kHungUp << grace;
    QTest::newRow("a hang-up, the node gone a moment later") << true << 0 << 3 << LineLoss::kDeviceGone << 3;
    QTest::newRow("a hang-up, the node gone already") << true << 0 << 0 << LineLoss::kDeviceGone << 0;
    QTest::newRow("EIO, the node gone a moment later") << false << EIO << 3 << LineLoss::kDeviceGone << 3;
    QTest::newRow("EIO, the node stays") << false << EIO << -1 << QString::fromLocal8Bit(strerror(EIO)) << grace;
    QTest::newRow("no such device") << false << ENODEV << -1 << LineLoss::kDeviceGone << 0;
    QTest::newRow("a write refused") << false << EBADF << -1 << QString::fromLocal8Bit(strerror(EBADF)) << 0;
}

// An unplugged adapter's line hangs up a moment before its node goes: the reason waits for the node.
void tst_SerialPort::hangUpWaitsForTheNode()
{
    QFETCH(bool, hungUp);
    QFETCH(int, error);
    QFETCH(int, removedAfter);
    QFETCH(QString, reason);
    QFETCH(int, pauses);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile file(node);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const LineLoss::Origin origin(node, file.handle());
    if (removedAfter == 0)
        QVERIFY(QFile::remove(node));
    int paused = 0;
    const QString told = LineLoss::reason(origin, hungUp, error, [&](int) {
        if (++paused == removedAfter)
            QFile::remove(node);
        return true;
    });
    QCOMPARE(told, reason);
    QCOMPARE(paused, pauses);
}

// Opening needs the line's thread and its descriptors; without them the line stays closed and says why.
void tst_SerialPort::openFailsWhenTheEngineCannotStart()
{
    const int before = openFileDescriptors();
    // The engine's descriptors are the last an open makes: the attempt before the one that opens fails there.
    QString lastReason;
    QString lastMessage;
    int leaked = 0;
    const bool opened = succeedsWithFewDescriptors([&] {
        if (m_port->open())
            return true;
        lastReason = m_port->lastError().reason;
        lastMessage = PortMessages::explainOpenFailure(m_port->lastError());
        leaked = std::max(leaked, openFileDescriptors() - before);
        return false;
    });
    QCOMPARE(leaked, 0);
    QVERIFY(opened);
    qInfo("the last refusal: %s", qPrintable(lastMessage));
    QVERIFY2(lastReason.contains(QLatin1String("could not be started")), qPrintable(lastReason));
    QVERIFY2(lastReason.contains(QString::fromLocal8Bit(strerror(EMFILE))), qPrintable(lastReason));
    QVERIFY2(lastMessage.contains(m_pty->slavePath()) && lastMessage.contains(lastReason), qPrintable(lastMessage));
    // The line itself is sound: it carries bytes once opened.
    QVERIFY(m_port->write("ok"));
    QVERIFY(m_pty->waitForReceived(2));
}

void tst_SerialPort::openCloseCyclesLeaveNoDescriptor()
{
    // Settle what the first open creates once (the lock directory, notifier machinery).
    QVERIFY(m_port->open());
    m_port->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = openFileDescriptors();

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        QVERIFY(m_port->open());
        QVERIFY(m_port->write("x"));
        m_port->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int after = openFileDescriptors();
    qInfo("descriptors before %d cycles: %d, after: %d", kCycles, before, after);
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
