// SPDX-License-Identifier: MIT
#include "Arrival.h"
#include "BoardProcess.h"
#include "HexRecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// For what is not bytes on the line (a process's state). Generous: it normally takes milliseconds.
constexpr int kAnswerTimeoutMs = 10000;
// Bounds the wait for a hang-up to reach the line and for the launcher to end after its parent.
// `waitHangUp` applies it to each poll, so bytes that keep coming start the wait again.
constexpr int kHangUpTimeoutMs = 10000;
constexpr int kReadChunk = 4096;
// The trailing blank is part of the prompt. `readUntil(kPrompt)` stops at the first "> " it meets,
// so text holding those two bytes earlier would cut an answer short.
const QByteArray kPrompt = QByteArrayLiteral("> ");
const QByteArray kBanner = QByteArrayLiteral("MCS-52 monitor");
constexpr char kBell = '\a';

// The user's side of the board's line: the pseudo-terminal opened raw, as a terminal program would.
class Line
{
public:
    Line() = default;
    // The object owns its descriptor and closes it in the destructor; a copy would close the same
    // number a second time.
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() { close(); }

    // Drops an earlier opening first, with its unread bytes. When a step after `::open` fails the
    // descriptor is still held, and `close()` or the destructor releases it.
    bool open(const QString &device)
    {
        close();
        // `O_NOCTTY` keeps the pseudo-terminal from becoming the test's controlling terminal.
        // `O_NONBLOCK` moves all waiting into `poll`, where it has a limit: a read or write that
        // finds nothing to do returns `EAGAIN` instead of hanging the test.
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        // Raw mode turns off the terminal's own echo, line editing, signal characters and CR/LF
        // translation. Without it the kernel would alter the bytes, and the checks of exact echoes
        // and of all 256 values would judge the terminal rather than the board.
        termios settings {};
        if (::tcgetattr(m_fd, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        return ::tcsetattr(m_fd, TCSANOW, &settings) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // The -1 makes a second `close()` harmless, which `open()` and the destructor rely on.
        // Pending bytes go too, so that a reopened line never matches what an earlier opening
        // received.
        m_fd = -1;
        m_pending.clear();
    }

    // Writes every byte, reading meanwhile so that the board is never stuck on a full line.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // `POLLIN` is asked for as well: the board echoes while it is written to, and an echo
            // nobody takes would fill the way back until neither side could move.
            pollfd p { m_fd, POLLOUT | POLLIN, 0 };
            // The limit counts from each poll, not from the start of the call, so a long write may
            // take any time as long as something moves within every interval.
            if (::poll(&p, 1, Arrival::silenceLimitMs()) <= 0) {
                Arrival::noteSilence();
                return false;
            }
            if (p.revents & POLLIN)
                readSome();
            if (p.revents & POLLOUT) {
                // The kernel may take only part of what is offered. If it takes 4095 bytes of
                // 16384, `done` becomes 4095 and the next round offers the remaining 12289.
                // `EAGAIN` only means the room was gone again, so the loop polls once more.
                const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
                if (n < 0 && errno != EAGAIN)
                    return false;
                if (n > 0)
                    done += n;
            }
            // Looked at last, so that bytes arriving together with a hang-up have already been
            // moved to `m_pending`.
            if (p.revents & (POLLHUP | POLLERR))
                return false;
        }
        return true;
    }

    // Everything up to and including the first `end`, or all that came when it never does.
    QByteArray readUntil(const QByteArray &end)
    {
        qsizetype at = -1;
        // The search comes before the wait, so bytes already pending answer at once. Searching the
        // whole buffer each round also finds an `end` that was split between two reads.
        while ((at = m_pending.indexOf(end)) < 0 && waitReadable() && readSome()) { }
        if (at < 0) {
            // The caller can't tell a timeout from the return type, so it has to look whether the
            // answer ends with `end`. The buffer is emptied here so that the partial answer isn't
            // handed out twice.
            const QByteArray all = m_pending;
            m_pending.clear();
            return all;
        }
        // Only the answer is taken; what follows stays for the next call. With "OK\r\n> x" pending
        // and "> " wanted, `at` is 4, six bytes are returned and "x" remains.
        const QByteArray answer = m_pending.left(at + end.size());
        m_pending.remove(0, at + end.size());
        return answer;
    }

    // Reads until the bytes are `expected`, checking each piece as it comes: empty when they are,
    // else the first wrong byte or where the bytes stopped coming. What came is used up either way.
    QString expect(const QByteArray &expected)
    {
        QString verdict;
        for (;;) {
            // Taken anew in each round because the append in `readSome` may move the buffer. It is
            // still valid for `stalled` below, since that branch is reached only when nothing was
            // appended.
            const QByteArrayView seen(m_pending);
            const Arrival::Check check = Arrival::check(seen, { expected }, Arrival::Rest::MayFollow);
            if (check.done || !check.wrong.isEmpty()) {
                verdict = check.wrong;
                break;
            }
            // Started in each round, so the time reported for a stall is that of the last wait
            // alone, not of the whole comparison.
            QElapsedTimer waited;
            waited.start();
            if (!waitReadable() || !readSome()) {
                verdict = Arrival::stalled(seen, { expected }, waited.elapsed());
                break;
            }
        }
        // On success only the expected bytes go and any surplus stays pending, which lets a test
        // check an answer in several steps. On failure everything goes, because the position in
        // the stream is no longer known.
        m_pending.remove(0, verdict.isEmpty() ? expected.size() : m_pending.size());
        return verdict;
    }

    // After a failure: takes what is still coming until the line is quiet, so that the next test
    // starts on a quiet line.
    void drain()
    {
        // Two limits work together: a gap of `kQuietMs` ends the drain normally, and
        // `kLongestDrainMs` ends it when a board never stops sending.
        QElapsedTimer draining;
        draining.start();
        pollfd p { m_fd, POLLIN, 0 };
        while (draining.elapsed() < Arrival::kLongestDrainMs && ::poll(&p, 1, Arrival::kQuietMs) > 0
            && (p.revents & POLLIN) && readSome()) { }
        m_pending.clear();
    }

    // True once the other side has gone: a hang-up, or a read that fails for good.
    bool waitHangUp(int timeoutMs)
    {
        // Bytes that still arrive are read into a local buffer and thrown away, not added to
        // `m_pending`; they have to be taken so that `poll` can go back to waiting.
        for (;;) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            if (p.revents & (POLLHUP | POLLERR))
                return true;
            char buffer[kReadChunk];
            // End of file and `EIO` both mean that the far end is closed. Any other failure, such
            // as `EAGAIN`, leads to another poll.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
    }

private:
    // False once the line has been silent for longer than a wait allows.
    bool waitReadable()
    {
        // A hang-up with nothing left to read also gives false, because `POLLIN` itself has to be
        // set. Both `readUntil` and `expect` end their loops on that.
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, Arrival::silenceLimitMs()) > 0 && (p.revents & POLLIN))
            return true;
        Arrival::noteSilence();
        return false;
    }

public:
    // Takes what has come, if anything, without waiting; false when the line has failed.
    bool readSome()
    {
        // Takes at most one chunk, so callers loop. `EAGAIN` counts as success with nothing read,
        // while end of file (0) and other errors count as a failed line. `lineHoldsAFewKiB` calls
        // it from a poll loop of its own.
        char buffer[kReadChunk];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            m_pending.append(buffer, n);
        return n > 0 || (n < 0 && errno == EAGAIN);
    }

public:
    int fd() const { return m_fd; }
    // Everything received and not yet used up. `lineHoldsAFewKiB` measures the echo by its size,
    // which works only as long as nothing else consumes from it meanwhile.
    QByteArray &pending() { return m_pending; }

private:
    int m_fd = -1;
    QByteArray m_pending;
};

// How much the kernel holds in a pseudo-terminal that nobody reads: what a program can write
// into the board's line before the relay takes a byte.
qsizetype kernelQueueBytes()
{
    // Opens a pair of its own and writes to the slave side, as a program on the board's line
    // would, while nobody reads the master. A result of -1 means that no pair could be opened.
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    // The same raw settings as in `Line::open`, so that the figure applies to the line the tests
    // use. The slave is made non-blocking as well: with no reader, a blocking write to a full
    // queue would never return.
    termios settings {};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
    const QByteArray chunk(kReadChunk, 'x');
    qsizetype held = 0;
    // Adds up partial writes until one fails because the queue is full; that failed write is what
    // ends the loop.
    for (ssize_t n = 0; (n = ::write(slave, chunk.constData(), size_t(chunk.size()))) > 0;)
        held += n;
    ::close(slave);
    ::close(master);
    return held;
}

// The load command's answer for an image: the count in decimal, the sum as at least four hex
// digits in capitals. For 5 bytes adding up to 0x108 it is "OK 5 0108", CR LF and the prompt.
QByteArray okAnswer(const HexImage &image)
{
    return QStringLiteral("OK %1 %2\r\n").arg(image.count).arg(image.sum, 4, 16, QLatin1Char('0')).toUpper().toLatin1()
        + kPrompt;
}

QByteArray errAnswer(int line)
{
    return "ERR line " + QByteArray::number(line) + "\r\n" + kPrompt;
}

// One record: ":LLAAAATT<data>CC", the data given in hex digits.
QByteArray record(int address, int type, const QByteArray &hexData)
{
    // The arguments change places here: `hexRecord` takes the type first, while the tests read
    // better with the address first. In Intel HEX, `record(0x2000, 0, "0102")` is
    // ":022000000102DB", since 02+20+00+00+01+02 is 0x25 and 0x25+0xDB is 0x100.
    return hexRecord(type, address, hexData);
}

const QByteArray kEndRecord = QByteArrayLiteral(":00000001FF");

// The last record gets a line end too, so the board sees every line finished.
QByteArray hexFile(const QByteArrayList &records, const QByteArray &lineEnd = "\n")
{
    return records.join(lineEnd) + lineEnd;
}

// Parses the dump command's lines "AAAA: XX XX ..." into address -> byte.
QMap<int, int> parseDump(const QByteArray &answer)
{
    // The CR is optional because splitting at LF leaves it on each line. The echoed command and
    // the prompt don't fit the pattern, so a whole answer can be passed in unprepared.
    static const QRegularExpression dumpLine(QStringLiteral("^([0-9A-F]{4}):((?: [0-9A-F]{2})+)\\r?$"));
    QMap<int, int> bytes;
    for (const QByteArray &line : answer.split('\n')) {
        const QRegularExpressionMatch m = dumpLine.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        // Only the first address of a line is read, the others are counted up from it: "1000: 12
        // AB 00" gives 0x1000 -> 0x12, 0x1001 -> 0xAB and 0x1002 -> 0x00.
        int address = m.captured(1).toInt(nullptr, 16);
        for (const QString &b : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            bytes[address++] = b.toInt(nullptr, 16);
    }
    return bytes;
}

// The state letter of /proc/PID/stat: R running, S sleeping, T stopped, Z zombie.
char processState(qint64 pid)
{
    // Returns 0 when the file can't be opened, as for a process that no longer exists;
    // `processGone` builds on that.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses before the state and may itself hold blanks and
    // parentheses, so the last ')' is looked for. In "7 (a) b) S 1" the state is two characters
    // after it.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : char(0);
}

// A zombie nobody reaps yet is gone as far as CPU and devices go.
bool processGone(qint64 pid)
{
    const char state = processState(pid);
    return state == 0 || state == 'Z';
}

QList<qint64> childrenOf(qint64 pid)
{
    // The kernel lists the ids separated by blanks, with one after the last, hence the check for
    // empty words. An unreadable file gives an empty list, so callers compare the size before they
    // use an entry.
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> children;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &word : file.readAll().split(' ')) {
            if (!word.trimmed().isEmpty())
                children << word.trimmed().toLongLong();
        }
    }
    return children;
}

} // namespace

class tst_Board : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before all tests. The board and line opened here are shared, so each
    // test using them has to leave the board at a fresh prompt with nothing pending.
    void initTestCase();
    // Runs after every test function and after every row of its data.
    void cleanup();
    void bannerAndPrompt();
    void commands_data();
    void commands();
    void lineEditing_data();
    void lineEditing();
    void hexLoad_data();
    void hexLoad();
    void hexErrors_data();
    void hexErrors();
    void dumpReadsBackStoredBytes();
    void dumpFormat_data();
    void dumpFormat();
    void allByteValues();
    void reopenKeepsTheLine();
    void relayLoopback();
    void pacedLine();
    void lineHoldsAFewKiB_data();
    void lineHoldsAFewKiB();
    void idleBoardStopsAndWakes();
    void hangUpEndsTheLine();
    void closingInputStopsEverything();
    void parentGoingStopsEverything();

private:
    // Sends a command line and returns the board's answer up to its next prompt.
    QByteArray command(const QByteArray &text);
    QByteArray sampleHex() const;

    // Declared before `m_line`, so the line is destroyed, and with it closed, before the board's
    // process object goes.
    BoardProcess m_board;
    Line m_line;
    // Kept because the banner is read once, in `initTestCase`, and is gone from the line by the
    // time `bannerAndPrompt` looks at it.
    QByteArray m_banner;
};

void tst_Board::initTestCase()
{
    QVERIFY2(m_board.start(), qPrintable(m_board.errorString()));
    QVERIFY2(m_line.open(m_board.devicePath()), qPrintable(m_board.devicePath()));
    // Reading up to the prompt also shows that the firmware has started; the first test then
    // begins with an empty buffer.
    m_banner = m_line.readUntil(kPrompt);
}

void tst_Board::cleanup()
{
    // Passing tests have used up their answers exactly. After a failure the rest of an answer may
    // still be on its way, and the next test would take it for its own.
    if (QTest::currentTestFailed())
        m_line.drain();
}

QByteArray tst_Board::command(const QByteArray &text)
{
    if (!m_line.write(text + '\r'))
        return {};
    // The echoed line first: an answer may hold "> " only after it.
    const QByteArray echoed = m_line.readUntil("\r\n");
    // When the echo never ended, the second wait is skipped: no prompt can be expected then, and
    // the caller gets what did come.
    return echoed.endsWith("\r\n") ? echoed + m_line.readUntil(kPrompt) : echoed;
}

QByteArray tst_Board::sampleHex() const
{
    // The path comes from the build. An empty result stands for an unreadable file, which
    // `hexLoad_data` turns into a failure with the path as its message.
    QFile file(QStringLiteral(MCS52_BOARD_SAMPLE_HEX));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void tst_Board::bannerAndPrompt()
{
    QVERIFY2(m_banner.contains(kBanner), m_banner.constData());
    // The expected ending "\r\n> " is four bytes long, so the failure message shows the banner
    // from where that ending should start.
    QVERIFY2(m_banner.endsWith("\r\n" + kPrompt), qPrintable(Arrival::around(m_banner, m_banner.size() - 4)));
}

void tst_Board::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    // The exact number of bells in the answer, so a row fails both when an error stays silent and
    // when it rings twice.
    QTest::addColumn<int>("bells");

    QTest::newRow("help") << QByteArray("help") << QByteArray("d ADDR [LEN]") << 0;
    QTest::newRow("help in capitals") << QByteArray("HELP") << QByteArray("raw LEN") << 0;
    QTest::newRow("bell") << QByteArray("bell") << QByteArray("\a") << 1;
    QTest::newRow("unknown command") << QByteArray("frob 12") << QByteArray("\aUnknown command") << 1;
    QTest::newRow("a command's prefix is unknown") << QByteArray("hel") << QByteArray("Unknown command") << 1;
    QTest::newRow("dump without address") << QByteArray("d") << QByteArray("\aUsage: d ADDR [LEN]") << 1;
    // Addresses are hex with at most four digits; 12345 needs a fifth and is refused rather than
    // shortened.
    QTest::newRow("dump with a long address") << QByteArray("d 12345") << QByteArray("Usage: d") << 1;
    QTest::newRow("dump with a zero length") << QByteArray("d 0 0") << QByteArray("Usage: d") << 1;
    QTest::newRow("dump with too many words") << QByteArray("d 0 1 2") << QByteArray("Usage: d") << 1;
    QTest::newRow("raw without length") << QByteArray("raw") << QByteArray("\aUsage: raw LEN") << 1;
    // Leading, doubled and trailing blanks at once. The address is read as hex and shown padded to
    // four digits, so 100 comes back as "0100".
    QTest::newRow("blanks around words") << QByteArray("  d   100  2 ") << QByteArray("0100: ") << 0;
}

void tst_Board::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QFETCH(int, bells);

    QVERIFY(m_line.write(line + '\r'));
    // The line comes back as typed, then CR LF, the answer and a new prompt.
    VERIFY_ARRIVED(m_line.expect(line + "\r\n"));
    const QByteArray answer = m_line.readUntil(kPrompt);
    QVERIFY2(answer.contains(expected), answer.constData());
    // The echo was used up by `expect` above, so only bells in the answer itself are counted.
    QCOMPARE(answer.count(kBell), bells);
    QVERIFY(answer.endsWith(kPrompt));
}

void tst_Board::lineEditing_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("echoed");

    // A character is erased on the screen by "\b \b": one step back, a blank over it, one step
    // back again. The line left is "bell", and the bell that follows proves that the stored text
    // was corrected too, not just the display.
    QTest::newRow("backspace takes back a character") << QByteArray("belx\bl\r") << QByteArray("belx\b \bl\r\n\a> ");
    QTest::newRow("delete does the same") << QByteArray("belx\x7fl\r") << QByteArray("belx\b \bl\r\n\a> ");
    QTest::newRow("backspace on an empty line") << QByteArray("\bbell\r") << QByteArray("bell\r\n\a> ");
    // If the LF counted as a line of its own, an additional empty line and prompt would appear
    // between the two answers.
    QTest::newRow("CR LF is one line end") << QByteArray("bell\r\nbell\r") << QByteArray("bell\r\n\a> bell\r\n\a> ");
    QTest::newRow("LF alone ends a line") << QByteArray("bell\nbell\n") << QByteArray("bell\r\n\a> bell\r\n\a> ");
    QTest::newRow("empty line gives a prompt") << QByteArray("\r") << QByteArray("\r\n> ");
    QTest::newRow("control characters are dropped") << QByteArray("be\x01l\x1bl\r") << QByteArray("bell\r\n\a> ");
    // The line buffer takes 48 characters. "b" and "c" are neither stored nor echoed, each only
    // rings; the third bell belongs to the unknown command that the 48 letters make.
    QTest::newRow("a full line rings at each extra character")
        << QByteArray(48, 'a') + "bc\r" << QByteArray(48, 'a') + "\a\a\r\n\aUnknown command, try help\r\n> ";
}

void tst_Board::lineEditing()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, echoed);

    QVERIFY(m_line.write(typed));
    VERIFY_ARRIVED(m_line.expect(echoed));
}

void tst_Board::hexLoad_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("answer");

    const QByteArray sample = sampleHex();
    QVERIFY2(!sample.isEmpty(), MCS52_BOARD_SAMPLE_HEX);
    // Count and sum are worked out on this side by `parseHex`, so the board's answer is compared
    // with an independent reading of the same file.
    const HexImage image = parseHex(sample);
    QVERIFY(image.count > 0);

    QTest::newRow("sdcc's image") << sample << okAnswer(image);
    QTest::newRow("CR LF line ends") << hexFile(image.records, "\r\n") << okAnswer(image);
    // The second file follows with no pause for the first answer, so the board has to go on
    // receiving while it replies.
    QTest::newRow("two files back to back") << sample + sample << okAnswer(image) + okAnswer(image);
    QTest::newRow("lower-case digits") << sample.toLower() << okAnswer(image);
    QTest::newRow("blank lines between records") << image.records.join("\n\n\r\n") + "\n" << okAnswer(image);
    QTest::newRow("only the end record") << kEndRecord + "\n" << QByteArray("OK 0 0000\r\n> ");
    // Only the record of type 0 adds to the result: two bytes, 01+02 = 3, thus "OK 2 0003". The
    // others have to be accepted without being counted.
    QTest::newRow("other record types count no bytes") << hexFile({ record(0x2000, 0, "0102"), record(0, 4, "0000"),
        record(0, 5, "00002000"), record(0, 2, "0000"), record(0, 3, "00002000"), kEndRecord })
                                                       << QByteArray("OK 2 0003\r\n> ");
}

void tst_Board::hexLoad()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, answer);

    QVERIFY(m_line.write(file));
    // The records are not echoed: the answer is expected as the very first bytes after the file.
    VERIFY_ARRIVED(m_line.expect(answer));
}

void tst_Board::hexErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("badLine");

    const HexImage image = parseHex(sampleHex());
    // The rows below change records by fixed line numbers up to 6, and the last one, so a shorter
    // sample would be indexed out of range.
    QVERIFY(image.records.size() > 8);
    // Works on a copy of the records, so rows don't affect each other. `line` counts from 1 as in
    // the board's message, hence the index `line - 1`.
    const auto changed = [&image](int line, const std::function<void(QByteArray &)> &change) {
        QByteArrayList records = image.records;
        change(records[line - 1]);
        return hexFile(records);
    };

    // The replacement always differs from the last digit and is always a hex digit, so the
    // checksum is the only thing wrong with the record.
    QTest::newRow("bad checksum") << changed(5, [](QByteArray &r) { r[r.size() - 1] = r.endsWith('0') ? '1' : '0'; })
                                  << 5;
    // Index 3 is the first address digit, after the colon and the two length digits. The record
    // stays well formed, but its bytes no longer agree with the checksum.
    QTest::newRow("first record bad") << changed(1, [](QByteArray &r) { r[3] = r[3] == '9' ? '8' : '9'; }) << 1;
    QTest::newRow("not a hex digit") << changed(4, [](QByteArray &r) { r[11] = 'G'; }) << 4;
    // The length byte says 3 while two data bytes follow; the next row has the opposite, a length
    // of 1 with two bytes.
    QTest::newRow("shorter than its length")
        << hexFile({ record(0x100, 0, "11"), hexLine(QByteArray::fromHex("03010000AABB")), kEndRecord }) << 2;
    QTest::newRow("longer than its length")
        << hexFile({ record(0x100, 0, "11"), hexLine(QByteArray::fromHex("01010000AABB")), kEndRecord }) << 2;
    // Four digits are two whole bytes, so the number of digits stays even and it is the length
    // that fails. The next row drops a single digit to get an odd number.
    QTest::newRow("cut short") << changed(6, [](QByteArray &r) { r.chop(4); }) << 6;
    QTest::newRow("odd number of digits") << changed(3, [](QByteArray &r) { r.chop(1); }) << 3;
    QTest::newRow("trailing blank") << changed(2, [](QByteArray &r) { r.append(' '); }) << 2;
    QTest::newRow("broken end record") << changed(int(image.records.size()), [](QByteArray &r) { r = ":00000001FE"; })
                                       << int(image.records.size());
    QTest::newRow("unknown record type") << hexFile({ record(0x100, 0, "11"), record(0, 6, ""), kEndRecord }) << 2;
    // A type 4 record gives the upper 16 bits of the address: 0001 puts the base at 0x10000, the
    // first address beyond 64 KiB. In the next row segment 1000 times 16 gives the same base.
    QTest::newRow("address past 64 KiB") << hexFile({ record(0, 4, "0001"), kEndRecord }) << 1;
    QTest::newRow("segment past 64 KiB") << hexFile({ record(0, 2, "1000"), kEndRecord }) << 1;
    // The start address is valid, but the bytes go to 0xFFFE, 0xFFFF and 0x10000, and the third is
    // outside.
    QTest::newRow("data past the top of memory") << hexFile({ record(0xFFFE, 0, "010203"), kEndRecord }) << 1;
    QTest::newRow("end record with data") << hexFile({ record(0, 1, "00") }) << 1;
    QTest::newRow("only a colon") << hexFile({ ":", kEndRecord }) << 1;
}

void tst_Board::hexErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(int, badLine);

    QVERIFY(m_line.write(file));
    VERIFY_ARRIVED(m_line.expect(errAnswer(badLine)));

    // The rest of the broken file is passed over; the next file loads as usual.
    const QByteArray sample = sampleHex();
    QVERIFY(m_line.write(sample));
    // The complete count and sum also show that nothing from the failed file was carried over into
    // this one.
    const QByteArray ok = okAnswer(parseHex(sample));
    VERIFY_ARRIVED(m_line.expect(ok));
}

void tst_Board::dumpReadsBackStoredBytes()
{
    const QByteArray sample = sampleHex();
    const HexImage image = parseHex(sample);
    QVERIFY(m_line.write(sample));
    VERIFY_ARRIVED(m_line.expect(okAnswer(image)));

    const int first = image.bytes.firstKey();
    // The span from the lowest to the highest address, gaps included; `QMap` keeps its keys
    // sorted.
    const int length = image.bytes.lastKey() - first + 1;
    // The command takes both numbers in hex, hence base 16 for the length as well.
    const QByteArray answer = command(QStringLiteral("d %1 %2").arg(first, 0, 16).arg(length, 0, 16).toLatin1());
    const QMap<int, int> dumped = parseDump(answer);
    QCOMPARE(dumped.size(), length);
    // Only addresses the file sets are compared, as the content of the gaps is not known. The
    // default of -1 can't equal a byte, so a missing address fails.
    for (auto it = image.bytes.cbegin(); it != image.bytes.cend(); ++it)
        QCOMPARE(dumped.value(it.key(), -1), it.value());
}

void tst_Board::dumpFormat_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("a few bytes") << hexFile({ record(0x1000, 0, "12AB00"), kEndRecord }) << QByteArray("d 1000 3")
                                 << QByteArray("d 1000 3\r\n1000: 12 AB 00\r\n> ");
    // The length 12 is hex, so 18 bytes: sixteen on the first line and two on a second one that
    // starts at 2010.
    QTest::newRow("sixteen a line")
        << hexFile({ record(0x2000, 0, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1"), kEndRecord }) << QByteArray("d 2000 12")
        << QByteArray("d 2000 12\r\n2000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\r\n2010: B0 B1\r\n> ");
    QTest::newRow("one byte") << hexFile({ record(0x30, 0, "7F"), kEndRecord }) << QByteArray("d 30 1")
                              << QByteArray("d 30 1\r\n0030: 7F\r\n> ");
    // Sixteen bytes are asked for, but only FFFE and FFFF exist. The dump ends there and doesn't
    // go on at 0000.
    QTest::newRow("stops at the top of memory")
        << hexFile({ record(0xFFFE, 0, "1122"), kEndRecord }) << QByteArray("d fffe 10")
        << QByteArray("d fffe 10\r\nFFFE: 11 22\r\n> ");
}

void tst_Board::dumpFormat()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, dump);
    QFETCH(QByteArray, answer);

    QVERIFY(m_line.write(file));
    // Takes the load's answer including its prompt, so that the exact comparison below starts at
    // the echo of the dump command.
    QVERIFY(m_line.readUntil(kPrompt).startsWith("OK "));
    QVERIFY(m_line.write(dump + '\r'));
    VERIFY_ARRIVED(m_line.expect(answer));
}

void tst_Board::allByteValues()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The length is hex: 100 means 256 bytes, one of each value. Fewer sent bytes would leave the
    // board in raw mode and spoil the tests that follow.
    QVERIFY(m_line.write("raw 100\r"));
    VERIFY_ARRIVED(m_line.expect(QByteArray("raw 100\r\n")));
    QVERIFY(m_line.write(all));
    // CR, backspace, delete and the control characters have to come back untouched here, unlike in
    // the line editor. The prompt checked next shows that the board left raw mode after exactly
    // 256 bytes.
    VERIFY_ARRIVED(m_line.expect(all));
    VERIFY_ARRIVED(m_line.expect("\r\n" + kPrompt));
}

void tst_Board::reopenKeepsTheLine()
{
    m_line.close();
    QVERIFY(m_line.open(m_board.devicePath()));
    QVERIFY(m_line.write("bell\r"));
    // The echo has to be the first thing to arrive, so a board that started again and sent its
    // banner would fail here.
    VERIFY_ARRIVED(m_line.expect("bell\r\n\a> "));
}

void tst_Board::relayLoopback()
{
    BoardProcess loopback;
    BoardProcess::Options options;
    options.loopback = true;
    QVERIFY2(loopback.start(options), qPrintable(loopback.errorString()));
    Line line;
    QVERIFY(line.open(loopback.devicePath()));
    QByteArray bytes;
    // Each round starts one value later than the one before, 16384 bytes in all. With identical
    // rounds, a lost or swapped block of 256 bytes could not be located by its content.
    for (int round = 0; round < 64; ++round) {
        for (int i = 0; i < 256; ++i)
            bytes.append(char((i + round) & 0xFF));
    }
    QVERIFY(line.write(bytes));
    VERIFY_ARRIVED(line.expect(bytes));
}

void tst_Board::pacedLine()
{
    BoardProcess paced;
    BoardProcess::Options options;
    options.baud = 9600;
    QVERIFY2(paced.start(options), qPrintable(paced.errorString()));
    Line line;
    QVERIFY(line.open(paced.devicePath()));
    QVERIFY(line.readUntil(kPrompt).contains(kBanner));

    const QByteArray file = hexFile({ record(0x4000, 0, "01020304"), record(0x4004, 0, "FE"), kEndRecord });
    // The dump command is sent right behind the file without waiting for the answer, so on the
    // slow line nothing typed ahead may be lost. The five bytes add up to 0x108.
    QVERIFY(line.write(file + "d 4000 5\r"));
    VERIFY_ARRIVED(line.expect(QByteArray("OK 5 0108\r\n> ")));
    VERIFY_ARRIVED(line.expect(QByteArray("d 4000 5\r\n4000: 01 02 03 04 FE\r\n> ")));
}

void tst_Board::lineHoldsAFewKiB_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("loopback");
    // At full speed the firmware's raw echo of a long stream with no gaps loses a byte now and
    // then, so there only the amount is looked at.
    QTest::addColumn<bool>("echoExact");
    QTest::newRow("board at 9600 baud") << 9600 << false << true;
    QTest::newRow("board at the simulator's speed") << 0 << false << false;
    QTest::newRow("loopback at 9600 baud") << 9600 << true << true;
}

// A user writing far more than the line carries meets a full line after a few KiB, as with a UART:
// the rest waits on the user's side, where a program sees its own queue fill. What the line holds
// is what has been written less what has come back: the board echoes every byte with `raw`.
void tst_Board::lineHoldsAFewKiB()
{
    QFETCH(int, baud);
    QFETCH(bool, loopback);
    QFETCH(bool, echoExact);
    // What the relay holds (4 KiB), the board's FIFO (4 KiB) and the simulator's own buffer (about
    // 1 KiB), the echo on its way back, and the kernel holding more than an unread pty shows when its
    // reader takes bytes in pieces.
    constexpr qsizetype kLineAllowance = 24 * 1024;
    // Long enough for the line to fill many times over at either speed; the line is not drained.
    constexpr int kLookMs = 2000;
    // The hex length has to agree with `kRawBytes`. The loop below never writes more than that, so
    // no test byte is taken as a command.
    const QByteArray raw = QByteArrayLiteral("raw FFFF\r");
    constexpr qsizetype kRawBytes = 0xFFFF;

    const qsizetype kernelQueue = kernelQueueBytes();
    QVERIFY(kernelQueue > 0);
    BoardProcess board;
    QVERIFY2(board.start(BoardProcess::Options { baud, loopback }), qPrintable(board.errorString()));
    Line line;
    QVERIFY(line.open(board.devicePath()));
    // In loopback there is no banner to wait for and no `raw` command to send.
    if (!loopback) {
        QVERIFY(line.readUntil(kPrompt).contains(kBanner));
        QVERIFY(line.write(raw));
        // `raw` ends in CR, and the board answers the line end with CR LF, so just the LF is
        // added.
        VERIFY_ARRIVED(line.expect(raw + '\n'));
    }

    QByteArray bytes(kRawBytes, Qt::Uninitialized);
    // A fixed seed gives the same stream in every run. Irregular content makes a lost byte show up
    // close to where it happened.
    std::mt19937 random(1);
    for (char &b : bytes)
        b = char(random() & 0xFF);
    qsizetype written = 0;
    qsizetype mostHeld = 0;
    QElapsedTimer looking;
    looking.start();
    while (looking.elapsed() < kLookMs) {
        // Room for writing is asked for only while bytes are left. Otherwise `poll` would return
        // at once every time and the loop would spin until the end.
        pollfd p { line.fd(), short(POLLIN | (written < bytes.size() ? POLLOUT : 0)), 0 };
        QVERIFY(::poll(&p, 1, kLookMs) >= 0);
        if (p.revents & POLLIN)
            QVERIFY(line.readSome());
        if (p.revents & POLLOUT) {
            const ssize_t n = ::write(line.fd(), bytes.constData() + written, size_t(bytes.size() - written));
            QVERIFY(n > 0 || errno == EAGAIN);
            // A write that met `EAGAIN` returns -1 and must count as 0 bytes.
            written += qMax<ssize_t>(n, 0);
        }
        if (echoExact) {
            const Arrival::Check echo = Arrival::check(line.pending(), { bytes }, Arrival::Rest::None);
            QVERIFY2(echo.wrong.isEmpty(), qPrintable(echo.wrong));
        }
        // Nothing is taken out of `pending()` in this loop, so its size is the total that came
        // back. With 20000 bytes written and 1500 returned, 18500 are in the line.
        mostHeld = qMax(mostHeld, written - line.pending().size());
    }
    qInfo("written %lld, echoed %lld, at most %lld in the line at once (the kernel's queue is %lld)",
        qlonglong(written), qlonglong(line.pending().size()), qlonglong(mostHeld), qlonglong(kernelQueue));
    // The kernel's share is measured at run time because it depends on the system. With a queue of
    // 4096 bytes the limit would be 4096 + 24576 = 28672.
    QVERIFY2(mostHeld <= kernelQueue + kLineAllowance,
        qPrintable(QStringLiteral("the line took %1 bytes ahead of the far side; a UART line holds its kernel's "
                                  "queue (%2) and a few KiB")
                       .arg(mostHeld)
                       .arg(kernelQueue)));
    // The line still moves.
    QVERIFY(!line.pending().isEmpty());
}

void tst_Board::idleBoardStopsAndWakes()
{
    BoardProcess board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Line line;
    QVERIFY(line.open(board.devicePath()));
    QVERIFY(line.readUntil(kPrompt).contains(kBanner));
    const QList<qint64> children = childrenOf(board.processId());
    // The simulator has to be the only child, or the state checked next might belong to another
    // process.
    QCOMPARE(children.size(), 1);
    // With nothing on the line the simulator is stopped rather than left spinning...
    QTRY_COMPARE_WITH_TIMEOUT(processState(children.first()), 'T', kAnswerTimeoutMs);
    // ...and the next byte wakes it.
    QVERIFY(line.write("bell\r"));
    VERIFY_ARRIVED(line.expect(QByteArray("bell\r\n\a> ")));
}

void tst_Board::hangUpEndsTheLine()
{
    BoardProcess board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Line line;
    QVERIFY(line.open(board.devicePath()));
    QVERIFY(line.readUntil(kPrompt).contains(kBanner));
    board.hangUp();
    QVERIFY(line.waitHangUp(kHangUpTimeoutMs));
    // The hang-up ends the line only; the launcher itself has to go on running.
    QVERIFY(board.isRunning());
}

void tst_Board::closingInputStopsEverything()
{
    BoardProcess board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    // Asked for before the stop: afterwards the launcher has no entry in /proc to read its
    // children from.
    const QList<qint64> children = childrenOf(board.processId());
    QCOMPARE(children.size(), 1); // the simulator
    QVERIFY(board.stop());
    // Looked at once, without retries, so the simulator has to be gone by the time `stop()`
    // returns.
    for (const qint64 child : children)
        QVERIFY2(processGone(child), qPrintable(QString::number(child)));
}

void tst_Board::parentGoingStopsEverything()
{
    // A go-between starts the launcher, reports its process id and device, and ends at once.
    QProcess parent;
    parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script's `readline` waits until the launcher has announced its device, so the parent
    // doesn't end before the launcher is up.
    parent.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import subprocess, sys\n"
                           "p = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)\n"
                           "print(p.pid)\n"
                           "print(p.stdout.readline().decode().strip(), flush=True)\n"),
            BoardProcess::launcherPath() });
    QVERIFY(parent.waitForFinished(kAnswerTimeoutMs));
    const QList<QByteArray> lines = parent.readAllStandardOutput().split('\n');
    QVERIFY(lines.size() >= 2);
    const qint64 launcher = lines.at(0).toLongLong();
    QVERIFY(launcher > 0);
    // Proves that the launcher really started. One that had failed early would be gone as well and
    // would pass the last check for the wrong reason.
    QVERIFY2(lines.at(1).startsWith("/dev/"), lines.at(1).constData());
    // The launcher is not a child of this test, so it can't be waited for; its state is polled
    // through /proc instead.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(launcher), kHangUpTimeoutMs);
}

QTEST_GUILESS_MAIN(tst_Board)
#include "tst_board.moc"
