// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

// Bytes from the board checked against what is expected while they arrive, so that a wait ends at
// the first wrong byte and names it (offset, byte expected, byte seen) instead of running into its
// time limit with no word on what was wrong.
namespace Arrival {

// The longest a wait lets bytes trickle in as expected without completing.
constexpr int kLongestWaitMs = 20000;
// After a failure the rest of an answer is let go: until the line has been quiet this long, or at most
// the longest drain.
constexpr int kQuietMs = 300;
constexpr int kLongestDrainMs = 3000;

// How long a wait lets the line stay silent. The first silence of a run is given plenty, as a loaded
// machine may need it; once one wait has found the line silent the rest give up soon, so that a dead
// line fails each remaining test within half a second instead of each one after the long limit.
int silenceLimitMs();
void noteSilence();

// Whether bytes past the expected ones may follow (a long answer whose start is all that is known).
enum class Rest { None, MayFollow };

struct Check
{
    bool done = false; // what came is one of the expected texts (or starts with it, when more may follow)
    QString wrong; // set at the first byte where what came leaves every expected text
};

// Compares what has come so far with each of the expected texts (any one of them may be the right one).
Check check(QByteArrayView seen, const QByteArrayList &expected, Rest rest = Rest::None);

// Says how far the bytes got when they stopped coming, and what was expected next.
QString stalled(QByteArrayView seen, const QByteArrayList &expected, qint64 ms);

// A byte as a person reads it: 0x0d (CR), 0x41 'A'.
QString describeByte(char byte);
// Up to a few bytes around `at`, printable, with the others as escapes.
QString around(QByteArrayView bytes, qsizetype at);

} // namespace Arrival

// Fails the test with the wait's own words when the bytes did not come as expected.
#define VERIFY_ARRIVED(verdict)                                                                                        \
    do {                                                                                                               \
        const QString arrivalVerdict_ = (verdict);                                                                     \
        QVERIFY2(arrivalVerdict_.isEmpty(), qPrintable(arrivalVerdict_));                                              \
    } while (false)
