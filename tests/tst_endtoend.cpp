// SPDX-License-Identifier: MIT
#include "BoardProcess.h"
#include "BoardWindow.h"
#include "ConverterLauncher.h"
#include "ConverterWindow.h"
#include "ConverterWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace EndToEnd;

namespace {

// The echo of a file with the board's answer where the board gave it: once the line it answers had
// reached it, and before a tenth of a second more of the file had gone (the answer takes a while on the
// line). The terminal shows the file as it leaves, so the answer to a bad record shows amid the file.
QByteArrayList answeredAt(const QByteArray &file, int line, const QByteArray &answer)
{
    constexpr qsizetype kSlack = 96; // bytes, a tenth of a second at 9600 baud
    const QByteArray echo = shownEcho(file);
    // Where a line of the file starts in its echo; each byte of the file shows the same in any prefix.
    const auto startOf = [&](int number) {
        qsizetype at = 0;
        for (int i = 1; i < number && at >= 0; ++i)
            at = file.indexOf('\n', at) < 0 ? -1 : file.indexOf('\n', at) + 1;
        return at < 0 ? echo.size() : shownEcho(file.first(at)).size();
    };
    QByteArrayList texts;
    for (qsizetype at = startOf(line); at <= std::min(echo.size(), startOf(line + 1) + kSlack); ++at)
        texts << echo.first(at) + answer + echo.sliced(at);
    return texts;
}

// The number of the file's last line that holds a record.
int lastLine(const QByteArray &file)
{
    return int(file.trimmed().count('\n')) + 1;
}

// A copy of a hex file with one record changed.
QByteArray withRecord(const QByteArray &hex, int line, const std::function<QByteArray(QByteArray)> &change)
{
    QByteArrayList lines = hex.split('\n');
    lines[line - 1] = change(lines[line - 1]);
    return lines.join('\n');
}

} // namespace

// The main window against the simulated board, driven as a user would: the board's own answers in
// the terminal, its bell, a file sent through the SEND BINARY FILE frame, and the converter's image
// against what the board stored.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bannerAndPrompt();
    void typedCommandsAnswered_data();
    void typedCommandsAnswered();
    void downloadAnswered_data();
    void downloadAnswered();
    void convertedImageEqualsBoardMemory_data();
    void convertedImageEqualsBoardMemory();

private:
    QString workFile(const QString &name, const QByteArray &bytes);
    QString loadIntoBoard(const QString &path);
    bool pickInFileList(const QString &name);

    BoardProcess m_board;
    QTemporaryDir m_work;
    std::unique_ptr<BoardWindow> m_user;
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The frame's lists start in the working directory.
    QVERIFY(QDir::setCurrent(m_work.path()));
    for (const char *hex : { MCS52_BOARD_SAMPLE_HEX, MCS52_BOARD_SAMPLE_HEX_4000 })
        QVERIFY2(!readFile(QLatin1String(hex)).isEmpty(), hex);
    // At a real line's pace, as `make demo` runs it: the terminal shows a file as the board takes it.
    QVERIFY2(m_board.start(BoardProcess::Options { 9600, false }), qPrintable(m_board.errorString()));
}

void tst_EndToEnd::cleanupTestCase()
{
    QVERIFY(m_board.stop());
}

void tst_EndToEnd::init()
{
    m_user = std::make_unique<BoardWindow>(m_board.devicePath());
    QVERIFY(m_user->show());
}

void tst_EndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        m_user->drain();
    m_user.reset();
}

QString tst_EndToEnd::workFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(m_work.path()).filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

// Sent through the SEND BINARY FILE frame, as a user loads the board; empty once the board said OK.
QString tst_EndToEnd::loadIntoBoard(const QString &path)
{
    const QByteArray file = readFile(path);
    if (const QString settled = m_user->talkAndSettle(); !settled.isEmpty())
        return settled;
    if (!m_user->download(path))
        return QStringLiteral("no SEND BINARY FILE frame");
    // The frame's Download empties the terminal before the file goes out.
    return m_user->awaitShown(answeredAt(file, lastLine(file), shownOk(parseHex(file))));
}

// The file list shows the working directory, which is the test's work directory; typing a pattern
// lists it afresh, then a click on the name puts the path into Choose.
bool tst_EndToEnd::pickInFileList(const QString &name)
{
    auto *pattern = m_user->control<QLineEdit>("txtSearchSpec");
    auto *files = m_user->control<QListWidget>("filList");
    if (!pattern || !files)
        return false;
    pattern->selectAll();
    QTest::keyClicks(pattern, QStringLiteral("*.hex"));
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchFixedString);
    if (found.size() != 1)
        return false;
    files->scrollToItem(found.first());
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
    return true;
}

void tst_EndToEnd::bannerAndPrompt()
{
    // The board greets once, at reset; the greeting waits in the line for the first user.
    QVERIFY(m_user->click("talk"));
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    QVERIFY(m_user->port().isOpen());
    VERIFY_ARRIVED(m_user->awaitShown({ kShownBanner }));
    QCOMPARE(m_user->beeper.count, 0);
    QCOMPARE(m_user->messages.count(), 0);
}

void tst_EndToEnd::typedCommandsAnswered_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QByteArray>("shown"); // the typed line shown locally, then the board's echo and answer
    QTest::addColumn<int>("beeps");

    // Each CR LF of the board shows as two line breaks; the typed line's Enter as one.
    QTestEventList help;
    help.addKeyClicks(QStringLiteral("help"));
    help.addKeyClick(Qt::Key_Return);
    QTest::newRow("help") << help
                          << QByteArray(
                                 "help\r\nhelp\r\n\r\n"
                                 "help              this list\r\n\r\n"
                                 "d ADDR [LEN]      dump LEN (default 10) bytes of XDATA from ADDR, in hex\r\n\r\n"
                                 "bell              ring the bell\r\n\r\n"
                                 "raw LEN           echo the next LEN bytes unchanged\r\n\r\n"
                                 ":...              Intel HEX records load XDATA; the end record answers\r\n\r\n"
                                 "                  OK COUNT SUM (bytes in decimal, their 16-bit sum in hex)\r\n\r\n"
                                 "                  or ERR line N (the first bad record)\r\n\r\n"
                                 "Numbers are hex.")
            + kShownPrompt << 0;

    QTestEventList bell;
    bell.addKeyClicks(QStringLiteral("bell"));
    bell.addKeyClick(Qt::Key_Return);
    QTest::newRow("bell rings once") << bell << QByteArray("bell\r\nbell") + kShownPrompt << 1;

    // The terminal sends Backspace down the line; the board takes the character back, and its
    // echo BS blank BS shows as it comes.
    QTestEventList corrected;
    corrected.addKeyClicks(QStringLiteral("bexx"));
    corrected.addKeyClick(Qt::Key_Backspace);
    corrected.addKeyClick(Qt::Key_Backspace);
    corrected.addKeyClicks(QStringLiteral("ll"));
    corrected.addKeyClick(Qt::Key_Return);
    QTest::newRow("corrected with Backspace")
        << corrected << QByteArray("bell\r\nbexx\b \b\b \bll") + kShownPrompt << 1;

    QTestEventList unknown;
    unknown.addKeyClicks(QStringLiteral("xyz"));
    unknown.addKeyClick(Qt::Key_Return);
    QTest::newRow("unknown command") << unknown
                                     << QByteArray("xyz\r\nxyz\r\n\r\nUnknown command, try help") + kShownPrompt << 1;

    QTestEventList badDump;
    badDump.addKeyClicks(QStringLiteral("d zz"));
    badDump.addKeyClick(Qt::Key_Return);
    QTest::newRow("bad argument") << badDump << QByteArray("d zz\r\nd zz\r\n\r\nUsage: d ADDR [LEN]") + kShownPrompt
                                  << 1;
}

void tst_EndToEnd::typedCommandsAnswered()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QByteArray, shown);
    QFETCH(int, beeps);

    VERIFY_ARRIVED(m_user->talkAndSettle());
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    QCOMPARE(m_user->text(), QByteArray());
    keys.simulate(m_user->control("buffer"));
    VERIFY_ARRIVED(m_user->awaitShown({ shown }));
    QCOMPARE(m_user->beeper.count, beeps);
    QCOMPARE(m_user->messages.count(), 0);
}

void tst_EndToEnd::downloadAnswered_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("answer"); // as the terminal shows it, amid the echo of the file
    QTest::addColumn<int>("line"); // the line that the board answers
    QTest::addColumn<bool>("picked"); // picked in the frame's file list, else typed into Choose

    const QByteArray sample = readFile(QStringLiteral(MCS52_BOARD_SAMPLE_HEX));
    const QByteArray sample4000 = readFile(QStringLiteral(MCS52_BOARD_SAMPLE_HEX_4000));
    QTest::newRow("sdcc's image") << sample << shownOk(parseHex(sample)) << lastLine(sample) << false;
    QTest::newRow("sdcc's image picked in the list") << sample << shownOk(parseHex(sample)) << lastLine(sample) << true;
    QTest::newRow("sdcc's image at 4000")
        << sample4000 << shownOk(parseHex(sample4000)) << lastLine(sample4000) << false;
    QByteArray crlf = sample;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF line ends") << crlf << shownOk(parseHex(sample)) << lastLine(sample) << false;

    QTest::newRow("checksum wrong in line 4") << withRecord(sample, 4, [](QByteArray r) {
        return r.replace(r.size() - 2, 2, r.endsWith("00") ? "01" : "00");
    }) << shownErr(4) << 4 << false;
    QTest::newRow("not a hex digit in line 7")
        << withRecord(sample, 7, [](QByteArray r) { return r.replace(11, 1, "G"); }) << shownErr(7) << 7 << false;
    QTest::newRow("record a byte short in line 10")
        << withRecord(sample, 10, [](QByteArray r) { return r.remove(9, 2); }) << shownErr(10) << 10 << false;
    QTest::newRow("end record missing its checksum")
        << withRecord(sample, int(sample.count('\n')), [](QByteArray r) { return r.chopped(2); })
        << shownErr(int(sample.count('\n'))) << int(sample.count('\n')) << false;
}

void tst_EndToEnd::downloadAnswered()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, answer);
    QFETCH(int, line);
    QFETCH(bool, picked);
    QVERIFY(m_user->hasSendFrame());

    // A blank in the name: the path must reach the file system as one name.
    const QString path = workFile(QStringLiteral("send me.hex"), file);
    QVERIFY(!path.isEmpty());
    VERIFY_ARRIVED(m_user->talkAndSettle());
    if (picked) {
        QVERIFY(m_user->click("send"));
        QVERIFY(pickInFileList(QFileInfo(path).fileName()));
        QCOMPARE(QFileInfo(m_user->control<QLineEdit>("Choose")->text()), QFileInfo(path));
        QVERIFY(m_user->click("Download"));
    } else {
        QVERIFY(m_user->download(path));
    }
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    VERIFY_ARRIVED(m_user->awaitShown(answeredAt(file, line, answer)));
    QCOMPARE(m_user->messages.count(), 0);
    QCOMPARE(m_user->beeper.count, 0);
}

void tst_EndToEnd::convertedImageEqualsBoardMemory_data()
{
    QTest::addColumn<QByteArray>("hex");
    // The converter starts its image at the lowest address with data, the board stores at the
    // addresses themselves: an image away from 0 shows whether the two are lined up.
    const QByteArray sample = readFile(QStringLiteral(MCS52_BOARD_SAMPLE_HEX));
    QTest::newRow("sdcc's image") << sample;
    QTest::newRow("sdcc's image at 4000") << readFile(QStringLiteral(MCS52_BOARD_SAMPLE_HEX_4000));
    // sdcc leaves no gap; a record further up leaves one, which the converter fills and the
    // records after it must still land at their addresses.
    QByteArray gap = sample;
    gap.insert(gap.lastIndexOf(":00000001FF"), ":040180001234567867\n");
    QTest::newRow("a gap before the last record") << gap;
}

void tst_EndToEnd::convertedImageEqualsBoardMemory()
{
    QFETCH(QByteArray, hex);
    const QString binDir = qEnvironmentVariable("MCS52_BIN_DIR");
    QVERIFY2(QFileInfo(QDir(binDir).filePath(ConverterProgram::kName)).isExecutable(), qPrintable(binDir));
    const HexImage image = parseHex(hex);
    QVERIFY(image.count > 0);
    // A blank in each name: each must reach the converter as one argument.
    const QString hexPath = workFile(QStringLiteral("convert me.hex"), hex);
    QVERIFY(!hexPath.isEmpty());

    VERIFY_ARRIVED(loadIntoBoard(hexPath));
    QVERIFY(m_user->click("Clear"));
    const int length = image.last() - image.first() + 1;
    const QString dump
        = QStringLiteral("d %1 %2").arg(image.first(), 4, 16, QLatin1Char('0')).arg(length, 0, 16).toUpper();
    m_user->typeLine(dump);
    // What the board holds where the image has gaps is not known; the echo and the first address are.
    VERIFY_ARRIVED(m_user->awaitShown(
        { shownTyped(dump.toLatin1()) + dump.mid(2, 4).toLatin1() + ":" }, Arrival::Rest::MayFollow));
    // Sixteen bytes a line from the first address.
    const int lastLineAddress = image.first() + (length - 1) / 16 * 16;
    const QByteArray lastLine
        = QStringLiteral("%1:").arg(lastLineAddress, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_user->text().contains(lastLine) && m_user->text().endsWith(kShownPrompt), kAnswerTimeoutMs);
    const QMap<int, quint8> stored = parseDump(m_user->text());
    QCOMPARE(stored.size(), length);
    QCOMPARE(stored.firstKey(), image.first());
    for (auto it = image.bytes.cbegin(); it != image.bytes.cend(); ++it)
        QCOMPARE(stored.value(it.key()), it.value());

    QVERIFY(m_user->click("hexbin"));
    ConverterWindow *converter = m_user->window()->converter()->window();
    QVERIFY(converter);
    QVERIFY(QTest::qWaitForWindowExposed(converter));
    m_user->window()->converter()->launcher()->setSearchPlaces(binDir, QString());
    const QString binPath = QDir(m_work.path()).filePath(QStringLiteral("converted image.bin"));
    QFile::remove(binPath);
    auto *hexfile = converter->findChild<QLineEdit *>(QStringLiteral("hexfile"));
    auto *binfile = converter->findChild<QLineEdit *>(QStringLiteral("binfile"));
    QVERIFY(hexfile && binfile);
    QTest::keyClicks(hexfile, hexPath);
    QTest::keyClicks(binfile, binPath);
    QTest::mouseClick(converter->findChild<QWidget *>(QStringLiteral("Command3D3")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_user->starter.ended, 1, kAnswerTimeoutMs);
    // The converter's process is deleted once it has reported.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QByteArray binary = readFile(binPath);
    QCOMPARE(binary.size(), length);
    for (int i = 0; i < length; ++i) {
        const int address = image.first() + i;
        // Gaps hold the converter's fill; the board's memory there is whatever it held before.
        const quint8 expected = image.bytes.contains(address) ? stored.value(address) : quint8(0xFF);
        QVERIFY2(quint8(binary.at(i)) == expected, qPrintable(QStringLiteral("at %1").arg(address, 4, 16)));
    }
    qInfo("%d bytes of the image checked: %d equal to the board's memory, %d gaps filled", length,
        int(image.bytes.size()), int(length - image.bytes.size()));
    QCOMPARE(m_user->messages.count(), 0);
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
