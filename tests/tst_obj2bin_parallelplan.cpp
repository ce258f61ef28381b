// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "FileSource.h"
#include "HexParser.h"
#include "HexText.h"
#include "MemorySource.h"
#include "Sanitizers.h"
#include "SystemCalls.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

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

// Hex text that reads short, as a file cut after its parts were found: reads of a part from offset shortFrom on
// find the end; the pass in order reads it whole.
class CutShortSource final : public obj2bin::ByteSource
{
public:
    CutShortSource(std::string_view text, std::uint64_t shortFrom)
        : m_text(text)
        , m_whole(text)
        , m_shortFrom(shortFrom)
    { }
    std::optional<std::string_view> next(std::string &error) override { return m_whole.next(error); }
    bool rewind(std::string &error) override { return m_whole.rewind(error); }
    std::optional<std::uint64_t> size() const override { return m_text.size(); }
    std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const override
    {
        // A part reads at most 64 KiB at a time; the search for the cuts reads more.
        if (count <= obj2bin::FileSource::kPieceSize) {
            if (offset >= m_shortFrom)
                return 0;
            count = std::min<std::size_t>(count, m_shortFrom - offset);
        }
        return m_whole.readAt(offset, to, count, error);
    }

private:
    std::string_view m_text;
    obj2bin::MemorySource m_whole;
    std::uint64_t m_shortFrom = 0;
};

// Full records from address 0 with an extended linear address record at each 64 KiB, at least size bytes, no
// end record; image gets the bytes.
QByteArray manyRecords(qsizetype size, QByteArray &image)
{
    QByteArray input;
    while (input.size() < size) {
        if (image.size() % 0x10000 == 0)
            input += linear(int(image.size() >> 16));
        const QByteArray bytes = counting(16, int(image.size() / 16 * 7));
        input += data(int(image.size() & 0xFFFF), bytes);
        image += QByteArray::fromHex(bytes);
    }
    return input;
}

// The image as a file would hold it; empty on an error.
QByteArray imageBytes(const obj2bin::ParseResult &result, const obj2bin::SparseImage &image)
{
    QByteArray bytes;
    if (result.ok())
        image.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
            bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
        });
    return bytes;
}

// What parseHex gives when it decodes straight into a window of memory, as into a mapped output: the result
// described, and what the window holds of the image once filled, where the image starts at the window's base as
// the program needs it to (else empty). The memory starts out holding other bytes, as a window that earlier parts
// wrote into would, so that only what the image puts there can pass.
struct WindowRun
{
    QString described;
    QByteArray window;
    std::size_t parts = 0;
    // Memory handed back by the parts that lay outside the window.
    int strayReleases = 0;
};

// The window of the run in hand, for the release to check what the parts hand back: a mapping's page table
// entries dropped outside it would be those of other memory.
const std::uint8_t *gWindowBegin = nullptr;
const std::uint8_t *gWindowEnd = nullptr;
std::atomic<int> gStrayReleases { 0 };

void checkRelease(std::uint8_t *begin, std::size_t size)
{
    if (size == 0 || begin < gWindowBegin || begin + size > gWindowEnd)
        ++gStrayReleases;
}

WindowRun readIntoWindow(std::string_view text, const obj2bin::ImageOptions &options, const obj2bin::Threads &threads)
{
    obj2bin::MemorySource source(text);
    const std::optional<std::uint64_t> base = obj2bin::likelyFirstAddress(source, options);
    const std::uint64_t size = base ? std::min(options.maxSize, obj2bin::SparseImage::kAddressSpace - *base) : 0;
    std::vector<std::uint8_t> memory(std::size_t(size), 0x5A);
    gWindowBegin = memory.data();
    gWindowEnd = memory.data() + memory.size();
    gStrayReleases = 0;
    obj2bin::SparseImage image(options.fill, { memory.data(), base.value_or(0), size, checkRelease });
    const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options, threads);
    WindowRun run { describe(result, image), {}, result.parts, gStrayReleases };
    if (result.ok() && base && result.first == *base) {
        image.fillWindow(result.last);
        run.window = QByteArray(reinterpret_cast<const char *>(memory.data()), qsizetype(result.size()));
    }
    return run;
}

} // namespace

// A large input decoded in parts on threads: the parts joined give what one pass gives, whatever the cuts, the
// file's changes and the limits the program runs under.
class tst_Obj2binParallelPlan : public QObject
{
    Q_OBJECT

private slots:
    void partsAgree_data();
    void partsAgree();
    void fullPages_data();
    void fullPages();
    void partReadShort();
    void fileInParts_data();
    void fileInParts();
    void partsUnderLimits_data();
    void partsUnderLimits();
};

// Cuts for the threads near and on the lines that set the upper address: the parts joined give what one pass
// gives, faults included, each named as one pass names it.
void tst_Obj2binParallelPlan::partsAgree_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint64>>("cuts");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<quint64>("maxSize");
    // Decoded in so many parts, into memory of their own and into a window of memory; 1: read again in one pass.
    QTest::addColumn<int>("parts");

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
    // Past the first piece, which the window's base is taken from.
    const QByteArray high = recordsOver(0x80000, 0x8000);
    QTest::newRow("data below the first piece's in a later part")
        << high + linear(0) + full(0x800, 0x01) + linear(2) + full(0, 0x11) + kEnd << QList<qint64> { high.size() }
        << none << large << 2;
    const QByteArray overEnd = linear(0) + full(0, 0x01) + kEnd + linear(0) + full(0, 0x77);
    QTest::newRow("data after the end record over the data before it")
        << overEnd << QList<qint64> { overEnd.lastIndexOf(linear(0)) } << none << large << 1;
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

void tst_Obj2binParallelPlan::partsAgree()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<qint64>, cuts);
    QFETCH(qint64, start);
    QFETCH(quint64, maxSize);
    QFETCH(int, parts);

    const obj2bin::ImageOptions options = imageOptions(start, maxSize);
    const std::string_view text(input.constData(), std::size_t(input.size()));
    const QString onePass = readCarefully(text, options);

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

    const WindowRun windowed = readIntoWindow(text, options, threads);
    QCOMPARE(windowed.described, onePass);
    QCOMPARE(int(windowed.parts), parts);
    QCOMPARE(windowed.strayReleases, 0);
    const QByteArray bytes = imageBytes(result, image);
    QVERIFY2(
        windowed.window.isEmpty() || windowed.window == bytes, qPrintable(firstDifference(windowed.window, bytes)));
}

// Pages written whole, written again, and met by two parts: the image is the one the records give, and a byte
// written again with another value is refused.
void tst_Obj2binParallelPlan::fullPages_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint64>>("cuts"); // for the threads; none: one pass
    QTest::addColumn<int>("parts"); // into memory of their own and into a window of memory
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

void tst_Obj2binParallelPlan::fullPages()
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
    const std::string_view text(input.constData(), std::size_t(input.size()));
    const WindowRun windowed = readIntoWindow(text, {}, threads);
    QCOMPARE(windowed.described, describe(result, parsed));
    QCOMPARE(int(windowed.parts), parts);
    QCOMPARE(windowed.strayReleases, 0);
    if (image.isEmpty()) {
        QVERIFY2(!result.ok(), "accepted");
        QVERIFY2(QString::fromStdString(result.error->message).contains(message), result.error->message.c_str());
        return;
    }
    QVERIFY2(result.ok(), result.ok() ? "" : result.error->message.c_str());
    const QByteArray bytes = imageBytes(result, parsed);
    QVERIFY2(bytes == image, qPrintable(firstDifference(bytes, image)));
    QVERIFY2(windowed.window == image, qPrintable(firstDifference(windowed.window, image)));
}

// A part that reads short was cut by a change of the file: the input is read again in one pass.
void tst_Obj2binParallelPlan::partReadShort()
{
    QByteArray image;
    const QByteArray input = manyRecords(qsizetype(obj2bin::FileSource::kPieceSize) * 8, image) + kEnd;
    const std::string_view text(input.constData(), std::size_t(input.size()));
    obj2bin::Threads threads;
    threads.count = 4;
    threads.partSize = 1;
    obj2bin::SparseImage parsed;
    // At a line start, so that the part ends with a whole line and looks sound by itself.
    CutShortSource source(text, std::uint64_t(input.indexOf('\n', input.size() / 2) + 1));
    const obj2bin::ParseResult result = obj2bin::parseHex(source, parsed, {}, threads);
    QVERIFY(result.ok());
    const QByteArray bytes = imageBytes(result, parsed);
    QVERIFY2(bytes == image, qPrintable(firstDifference(bytes, image)));
    QCOMPARE(result.parts, std::size_t(1));
}

// A real file decoded by threads, and what may happen to it after it was opened and measured; a pipe, which
// cannot be read at an offset, in one pass.
void tst_Obj2binParallelPlan::fileInParts_data()
{
    QTest::addColumn<QString>("change"); // "" none, "no line end", "grown", "shrunk", "pipe"
    QTest::addColumn<int>("perThread"); // parts for each of the 4 threads
    QTest::addColumn<int>("parts");

    QTest::newRow("a file") << "" << 1 << 4;
    QTest::newRow("more parts than threads, taken in turns") << "" << 3 << 9;
    QTest::newRow("last line without a line end") << "no line end" << 1 << 4;
    QTest::newRow("grown after it was measured") << "grown" << 1 << 4;
    QTest::newRow("shrunk after it was measured") << "shrunk" << 1 << 2;
    QTest::newRow("a pipe") << "pipe" << 1 << 1;
}

void tst_Obj2binParallelPlan::fileInParts()
{
    QFETCH(QString, change);
    QFETCH(int, perThread);
    QFETCH(int, parts);

    QByteArray image;
    QByteArray input = manyRecords(qsizetype(obj2bin::FileSource::kPieceSize) * 24, image);
    const QByteArray added = linear(0x20) + data(0, "C0FFEE");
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
    const auto closeInput = qScopeGuard([fd] { ::close(fd); });
    int ends[2] = { -1, -1 };
    std::thread writer;
    if (change == "pipe") {
        QCOMPARE(::pipe(ends), 0);
        writer = std::thread([&] {
            // Far more than the pipe holds: the reader takes it as it comes.
            for (qsizetype at = 0; at < input.size();) {
                const ssize_t n = ::write(ends[1], input.constData() + at, std::size_t(input.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(ends[1]);
        });
    }
    const auto joinWriter = qScopeGuard([&] {
        if (writer.joinable())
            writer.join();
        if (ends[0] >= 0)
            ::close(ends[0]);
    });
    obj2bin::FileSource source(change == "pipe" ? ends[0] : fd);
    if (change == "grown") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(added + kEnd), added.size() + kEnd.size());
        input += added + kEnd;
    } else if (change == "shrunk") {
        const qsizetype kept = input.indexOf('\n', input.size() * 4 / 10) + 1;
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(kept)), 0);
        input.truncate(kept);
    }

    obj2bin::Threads threads;
    threads.count = 4;
    threads.partsPerThread = unsigned(perThread);
    threads.partSize = 1;
    obj2bin::SparseImage parsed;
    const obj2bin::ParseResult result = obj2bin::parseHex(source, parsed, {}, threads);

    obj2bin::SparseImage onePassImage;
    obj2bin::MemorySource onePassSource(std::string_view(input.constData(), std::size_t(input.size())));
    obj2bin::Threads oneThread;
    oneThread.count = 1;
    const obj2bin::ParseResult onePass = obj2bin::parseHex(onePassSource, onePassImage, {}, oneThread);
    QVERIFY(onePass.ok());
    QCOMPARE(onePass.parts, std::size_t(1));
    QVERIFY2(result.ok(), result.error ? result.error->message.c_str() : "");
    QCOMPARE(result.first, onePass.first);
    QCOMPARE(result.last, onePass.last);
    QCOMPARE(result.warnings.size(), onePass.warnings.size());
    const QByteArray bytes = imageBytes(result, parsed);
    const QByteArray expected = imageBytes(onePass, onePassImage);
    QVERIFY2(bytes == expected, qPrintable(firstDifference(bytes, expected)));
    QCOMPARE(int(result.parts), parts);
}

// Under limits that leave no room or no leave for threads, a file large enough for parts converts as in one
// pass: an address space that one pass fits in, and a kernel that refuses new threads.
void tst_Obj2binParallelPlan::partsUnderLimits_data()
{
    QTest::addColumn<int>("addressSpaceMiB"); // 0: no limit
    QTest::addColumn<bool>("refuseThreads");

    for (int mib = 16; mib <= 48; mib += 4)
        QTest::addRow("address space %d MiB", mib) << mib << false;
    QTest::newRow("no new thread") << 0 << true;
}

void tst_Obj2binParallelPlan::partsUnderLimits()
{
    QFETCH(int, addressSpaceMiB);
    QFETCH(bool, refuseThreads);
#ifdef MCS52_SHADOW_MEMORY
    if (addressSpaceMiB > 0)
        QSKIP("built with a sanitizer, which reserves terabytes of address space: a limit on it cannot work");
#endif

    QByteArray image;
    const QByteArray input = manyRecords(qsizetype(8) << 20, image) + kEnd;
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), input));

    QProcess process;
    process.setChildProcessModifier([addressSpaceMiB, refuseThreads] {
        if (addressSpaceMiB > 0) {
            const rlimit limit { rlim_t(addressSpaceMiB) << 20, rlim_t(addressSpaceMiB) << 20 };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (refuseThreads) {
            // New threads fail as under a limit on processes: clone3, which threads are made with, says EAGAIN.
            refuseSystemCall(__NR_clone3, EAGAIN);
        }
    });
    process.start(programPath(), { "-q", dir.filePath("in.hex"), dir.filePath("out.bin") });
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (refuseThreads && process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoFilter)
        QSKIP("this kernel takes no system call filter: threads cannot be refused");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(QString("status %1, %2").arg(process.exitCode()).arg(err)));
    const QByteArray written = readFile(dir.filePath("out.bin"));
    QVERIFY2(written == image, qPrintable(firstDifference(written, image)));
}

QTEST_GUILESS_MAIN(tst_Obj2binParallelPlan)
#include "tst_obj2bin_parallelplan.moc"
