// SPDX-License-Identifier: MIT
#include "Arrival.h"

namespace Arrival {

namespace {

// Judges received bytes by the longest prefix they share with each acceptable text, and words the
// verdict for a test's log. A check ends as done, as wrong, or with neither set, which means keep
// waiting; a caller that sees no more bytes come then asks for the stall message. Both messages
// are built around the text that agrees longest. The silence limit hangs on one flag shared by the
// whole process, which starts out false and is only ever set here.
constexpr int kFirstSilenceMs = 10000;
constexpr int kLaterSilenceMs = 500;
constexpr qsizetype kContextBefore = 24;
constexpr qsizetype kContextAfter = 8;

bool silenceSeen = false;

qsizetype commonPrefix(QByteArrayView a, QByteArrayView b)
{
    const qsizetype most = qMin(a.size(), b.size());
    qsizetype i = 0;
    while (i < most && a[i] == b[i])
        ++i;
    return i;
}

// The expected text that agrees longest with what came, and how long.
std::pair<qsizetype, qsizetype> closest(QByteArrayView seen, const QByteArrayList &expected)
{
    qsizetype best = 0;
    // Starting below zero lets the first text win even when no byte agrees. An empty list gives {
    // 0, -1 }, whose index points at nothing, so both callers deal with an empty list first.
    qsizetype length = -1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const qsizetype common = commonPrefix(seen, expected.at(i));
        // Strictly greater, so that the earliest of equally close texts is kept.
        if (common > length) {
            best = i;
            length = common;
        }
    }
    return { best, length };
}

} // namespace

int silenceLimitMs()
{
    return silenceSeen ? kLaterSilenceMs : kFirstSilenceMs;
}

void noteSilence()
{
    silenceSeen = true;
}

QString describeByte(char byte)
{
    // Plain char may be signed; without the cast a byte such as 0x9b could turn negative and miss
    // the ranges below.
    const auto value = quint8(byte);
    const QString hex = QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
    const char *name = nullptr;
    switch (value) {
    case 7:
        name = "BEL";
        break;
    case 8:
        name = "BS";
        break;
    case 10:
        name = "LF";
        break;
    case 13:
        name = "CR";
        break;
    default:
        break;
    }
    if (name)
        return QStringLiteral("%1 (%2)").arg(hex, QLatin1String(name));
    if (value >= 0x20 && value < 0x7f)
        return QStringLiteral("%1 '%2'").arg(hex, QString(QLatin1Char(byte)));
    return hex;
}

QString around(QByteArrayView bytes, qsizetype at)
{
    // The window is cut to the bytes there are: for at = 30 in 100 bytes it runs from 6 up to, not
    // including, 38, with dots at both ends.
    const qsizetype from = qMax<qsizetype>(0, at - kContextBefore);
    const qsizetype to = qMin(bytes.size(), at + kContextAfter);
    QString text = from > 0 ? QStringLiteral("...") : QString();
    for (qsizetype i = from; i < to; ++i) {
        if (i == at)
            text += QLatin1Char('[');
        const auto c = quint8(bytes[i]);
        // A backslash falls through to the hex form, \x5c, so that it can't be taken for the start
        // of an escape.
        if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (c >= 0x20 && c < 0x7f && c != '\\')
            text += QLatin1Char(char(c));
        else
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        if (i == at)
            text += QLatin1Char(']');
    }
    if (to < bytes.size())
        text += QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

Check check(QByteArrayView seen, const QByteArrayList &expected, Rest rest)
{
    Check result;
    bool agrees = false;
    for (const QByteArray &text : expected) {
        const qsizetype common = commonPrefix(seen, text);
        // Without MayFollow the lengths must match too, so a complete text with extra bytes behind
        // it is not done.
        if (common == text.size() && (seen.size() == text.size() || rest == Rest::MayFollow)) {
            result.done = true;
            return result;
        }
        // All that came is the start of this text, which also holds when nothing has come yet. The
        // loop goes on, as a later text may be complete already.
        if (common == seen.size())
            agrees = true;
    }
    if (agrees || expected.isEmpty())
        return result;

    // No text contains all of seen as its start at this point, so at is below seen.size() and
    // seen[at] exists. For "OK 2" against "OK 1" it is 3.
    const auto [best, at] = closest(seen, expected);
    const QByteArray &text = expected.at(best);
    if (at == text.size()) {
        result.wrong = QStringLiteral("at offset %1: expected nothing more, saw %2; seen %3")
                           .arg(at)
                           .arg(describeByte(seen[at]), around(seen, at));
    } else {
        // The four strings go in with a single arg call, so that a percent sign and digit among
        // the shown bytes isn't filled in as a placeholder.
        result.wrong = QStringLiteral("at offset %1: expected %2, saw %3; expected %4, seen %5")
                           .arg(at)
                           .arg(describeByte(text.at(at)), describeByte(seen[at]), around(text, at), around(seen, at));
    }
    if (expected.size() > 1)
        result.wrong += QStringLiteral(" (closest of %1 possible texts)").arg(expected.size());
    return result;
}

QString stalled(QByteArrayView seen, const QByteArrayList &expected, qint64 ms)
{
    if (expected.isEmpty())
        return QStringLiteral("nothing to wait for");
    const auto [best, at] = closest(seen, expected);
    const QByteArray &text = expected.at(best);
    // The closest text came whole, so there is no next byte to name, and text.at(at) would be out
    // of range.
    if (at >= text.size())
        return QStringLiteral("after %1 bytes as expected, nothing more came for %2 ms").arg(at).arg(ms);
    // The first arg fills both places marked %1. The excerpt goes in last, so that no later arg
    // can replace a marker inside it.
    return QStringLiteral("after %1 bytes as expected, nothing more came for %2 ms: expected %3 at offset %1, "
                          "%4 bytes missing; expected %5")
        .arg(at)
        .arg(ms)
        .arg(describeByte(text.at(at)))
        .arg(text.size() - at)
        .arg(around(text, at));
}

} // namespace Arrival
