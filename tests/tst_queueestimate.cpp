// SPDX-License-Identifier: MIT
#include "QueueEstimate.h"

#include <QtTest>
#include <algorithm>

namespace {

constexpr qint64 kNsPerMs = 1'000'000;
constexpr double kPtyCapacity = 40960; // what this machine's pseudo-terminals were measured to hold, doubled
constexpr qint64 kRate = 960; // 9600 baud

// A write that began at atMs and returned tookMs later: the line was offered `asked` bytes, all that
// the program had queued, and took `taken` of them.
struct Write
{
    qint64 atMs;
    qint64 tookMs;
    qint64 asked;
    qint64 taken;
};

// At atMs the estimate lies between low and high.
struct Check
{
    qint64 atMs;
    double low;
    double high;
};

} // namespace

Q_DECLARE_METATYPE(QList<Write>)
Q_DECLARE_METATYPE(QList<Check>)

// The pseudo-terminal queue estimate as arithmetic: writes at given times, what the line took of each,
// and the figure it gives between them.
class tst_QueueEstimate : public QObject
{
    Q_OBJECT

private slots:
    void followsTheLine_data();
    void followsTheLine();
};

void tst_QueueEstimate::followsTheLine_data()
{
    QTest::addColumn<double>("capacity");
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QList<Check>>("checks");

    // A typed line now and then to a board that reads at once: each write fits, none is refused, yet
    // together they are more than the line can hold.
    QList<Write> spaced;
    for (qint64 i = 0; i < 17; ++i)
        spaced << Write { i * 200, 1, 4096, 4096 };
    QTest::newRow("spaced writes to a fast far end")
        << kPtyCapacity << spaced << QList<Check> { { 3201, 20000, kPtyCapacity }, { 9000, 0, 0 } };

    // The line took 64 KiB in one call while the board read beside it.
    QTest::newRow("one large write taken at once by a fast far end")
        << kPtyCapacity << QList<Write> { { 0, 2, 65537, 65537 } }
        << QList<Check> { { 2, 0, kPtyCapacity }, { 12, 0, 0 } };

    // The board stopped reading: the line holds what filled it, however long.
    QTest::newRow("a stalled far end") << kPtyCapacity << QList<Write> { { 0, 1, 65537, 17680 } }
                                       << QList<Check> { { 1000, 17680, 17680 }, { 60000, 17680, 17680 } };

    // A board that reads at the line's rate: full until the program's queue is empty, then draining.
    QList<Write> paced { { 0, 1, 20000, 17680 } };
    qint64 left = 20000 - 17680;
    for (qint64 t = 100; left > 0; t += 100) {
        const qint64 taken = std::min<qint64>(96, left);
        paced << Write { t, 1, left, taken };
        left -= taken;
    }
    const qint64 emptiedMs = paced.last().atMs + 1;
    QTest::newRow("a far end at the line's pace")
        << kPtyCapacity << paced
        << QList<Check> { { emptiedMs - 50, 17680, 17680 }, { emptiedMs + 9200, 8000, 9700 },
               { emptiedMs + 18600, 0, 0 } };

    // Where nothing bounds the line, what it took leaves at its rate.
    QTest::newRow("no capacity known") << QueueEstimate::kUnbounded << QList<Write> { { 0, 1, 960, 960 } }
                                       << QList<Check> { { 501, 470, 490 }, { 1100, 0, 0 } };
}

void tst_QueueEstimate::followsTheLine()
{
    QFETCH(double, capacity);
    QFETCH(QList<Write>, writes);
    QFETCH(QList<Check>, checks);
    QueueEstimate estimate(capacity);
    estimate.setRate(kRate, 0);
    double most = 0;
    auto check = checks.cbegin();
    const auto checkUpTo = [&](qint64 ms) {
        for (; check != checks.cend() && check->atMs <= ms; ++check) {
            const double held = estimate.at(check->atMs * kNsPerMs);
            QVERIFY2(held >= check->low && held <= check->high,
                qPrintable(QStringLiteral("%1 bytes at %2 ms, expected %3 to %4")
                               .arg(held)
                               .arg(check->atMs)
                               .arg(check->low)
                               .arg(check->high)));
        }
    };
    for (const Write &write : writes) {
        checkUpTo(write.atMs);
        const qint64 end = write.atMs + write.tookMs;
        estimate.handed(
            write.taken, write.taken < write.asked, write.taken == write.asked, write.atMs * kNsPerMs, end * kNsPerMs);
        most = std::max(most, estimate.at(end * kNsPerMs));
    }
    checkUpTo(std::numeric_limits<qint64>::max());
    QVERIFY2(most <= capacity,
        qPrintable(QStringLiteral("%1 bytes estimated, more than the %2 the line can hold").arg(most).arg(capacity)));
}

QTEST_GUILESS_MAIN(tst_QueueEstimate)
#include "tst_queueestimate.moc"
