// SPDX-License-Identifier: MIT
#include "TerminalDocument.h"

#include "TerminalRules.h"

#include <algorithm>
#include <cstring>

namespace {

// The gap between the end of a line's text and the start of the next line.
constexpr qsizetype kBreak = TerminalRules::kLineBreak.size();

// The next CR LF from a position, or -1.
qsizetype nextBreak(QByteArrayView text, qsizetype from)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    for (const char *p = begin + from; p < end;) {
        const auto *cr = static_cast<const char *>(std::memchr(p, TerminalRules::kCr, size_t(end - p)));
        // A CR in the last byte is no break: the LF would have to be in the same text. The test
        // also keeps cr[1] inside the text.
        if (!cr || cr + 1 >= end)
            return -1;
        if (cr[1] == TerminalRules::kLf)
            return cr - begin;
        // A lone CR is ordinary text. In "a CR b CR LF" the CR at 1 is passed over and 3 is
        // returned.
        p = cr + 1;
    }
    return -1;
}

} // namespace

// Sets up what the other methods rely on: there is at least one chunk and one line, m_chunkStarts
// runs parallel to m_chunks, and m_widths has one entry fewer than m_starts, as the last line's
// width is in m_lastWidth. Until setAdvances is called each byte is 1 wide.
TerminalDocument::TerminalDocument(qsizetype chunkSize)
    : m_chunkSize(std::max<qsizetype>(1, chunkSize))
{
    m_advances.fill(1);
    clear();
}

void TerminalDocument::setAdvances(const Advances &advances)
{
    m_advances = advances;
    // measure() can only raise the maximum; narrower characters may lower it, so it is marked
    // stale afterwards.
    measure(0, lineCount() - 1);
    m_maxWidthStale = true;
}

double TerminalDocument::widthOf(QByteArrayView bytes) const
{
    // Four sums side by side, so that each add need not wait for the one before. The widths of
    // characters are whole 64ths of a pixel, which add up exactly in any order.
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    for (; end - p >= 4; p += 4) {
        a += m_advances[p[0]];
        b += m_advances[p[1]];
        c += m_advances[p[2]];
        d += m_advances[p[3]];
    }
    for (; p < end; ++p)
        a += m_advances[*p];
    return (a + b) + (c + d);
}

// The starts must be right and m_widths must have its entries before this is called. m_maxWidth
// only grows here; a caller that may have made the widest line shorter marks it stale.
void TerminalDocument::measure(qsizetype first, qsizetype last)
{
    for (qsizetype i = first; i <= last; ++i) {
        const double width = widthOf(line(i));
        if (i + 1 < lineCount())
            m_widths[i] = float(width);
        else
            m_lastWidth = width;
        m_maxWidth = std::max(m_maxWidth, width);
    }
}

qsizetype TerminalDocument::chunkAt(qsizetype offset) const
{
    // The last chunk that starts at or before the offset: with starts 0, 10 and 25, offset 10
    // gives chunk 1 and offset 30 chunk 2.
    const auto after = std::upper_bound(m_chunkStarts.cbegin(), m_chunkStarts.cend(), offset);
    return std::max<qsizetype>(0, after - m_chunkStarts.cbegin() - 1);
}

void TerminalDocument::appendToLastChunk(QByteArrayView bytes)
{
    QByteArray &chunk = m_chunks.last();
    // Room for a whole chunk at once, so that filling it never moves it.
    if (chunk.capacity() < m_chunkSize && chunk.size() + bytes.size() <= m_chunkSize)
        chunk.reserve(m_chunkSize);
    chunk.append(bytes);
    m_size += bytes.size();
}

void TerminalDocument::append(QByteArrayView text)
{
    // A chunk is full when a sixteenth of it is left: lines up to that length then fit in its room.
    const qsizetype full = m_chunkSize - m_chunkSize / 16;
    // Text that leaves the last chunk short of full goes in with one copy.
    const qsizetype base = m_size;
    // With the default chunk size full is 983040 bytes. Text that reaches it is copied line by
    // line instead, so that a new chunk can begin after a line break.
    const bool atOnce = m_chunks.last().size() + text.size() < full;
    if (atOnce)
        appendToLastChunk(text);
    qsizetype start = 0;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, start)) {
        // The first piece continues the last line, whose width so far is kept. With widths of 1,
        // "ab" followed by "c CR LF d" makes 2 + 1 = 3 for the finished line and leaves 1 for the
        // new last one.
        m_lastWidth += widthOf(text.sliced(start, cr - start));
        m_maxWidth = std::max(m_maxWidth, m_lastWidth);
        m_widths.append(float(m_lastWidth));
        m_lastWidth = 0;
        if (!atOnce)
            appendToLastChunk(text.sliced(start, cr + kBreak - start));
        start = cr + kBreak;
        // Counted from the size before this call, as m_size may already include the whole text. In
        // the example above, 2 + 3 puts the new line at 5.
        m_starts.append(base + start);
        // The new line starts a new chunk once this one is full.
        if (!atOnce && m_chunks.last().size() >= full) {
            // m_size now includes the line just copied with its break, so it is where the new
            // chunk starts.
            m_chunks.append(QByteArray());
            m_chunkStarts.append(m_size);
        }
    }
    if (start < text.size()) {
        m_lastWidth += widthOf(text.sliced(start));
        m_maxWidth = std::max(m_maxWidth, m_lastWidth);
        if (!atOnce)
            appendToLastChunk(text.sliced(start));
    }
}

TextPos TerminalDocument::insert(TextPos at, QByteArrayView text)
{
    at = clamp(at);
    if (at == end()) {
        append(text);
        return end();
    }
    const qsizetype offset = m_starts[at.line] + at.column;
    // Looked up by the start of the line, since a line lies whole in one chunk. The chunk takes
    // all of the inserted text and may outgrow the chunk size; it is not split.
    const qsizetype chunk = chunkAt(m_starts[at.line]);
    m_chunks[chunk].insert(offset - m_chunkStarts[chunk], text);
    m_size += text.size();
    for (qsizetype i = chunk + 1; i < m_chunkStarts.size(); ++i)
        m_chunkStarts[i] += text.size();
    // Old starts move before the new ones go in, because those are already final offsets.
    for (qsizetype i = at.line + 1; i < lineCount(); ++i)
        m_starts[i] += text.size();
    QList<qsizetype> starts;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, cr + kBreak))
        starts.append(offset + cr + kBreak);
    if (!starts.isEmpty()) {
        m_starts.insert(at.line + 1, starts.size(), 0);
        std::copy(starts.cbegin(), starts.cend(), m_starts.begin() + at.line + 1);
        // Placeholders that measure() overwrites. They go in at the cut line itself, which also
        // works when it is the last line and has no entry yet.
        m_widths.insert(at.line, starts.size(), 0);
        // The line that was cut may have been the widest.
        m_maxWidthStale = true;
    }
    const qsizetype last = at.line + starts.size();
    measure(at.line, last);
    const qsizetype after = offset + text.size();
    return { last, after - m_starts[last] };
}

void TerminalDocument::remove(TextPos from, TextPos to)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    const qsizetype first = m_starts[from.line] + from.column;
    const qsizetype last = m_starts[to.line] + to.column;
    const qsizetype removed = last - first;
    // The line that remains joins the start of the first line and the end of the last one in the
    // first one's chunk; the chunks between go.
    const qsizetype firstChunk = chunkAt(m_starts[from.line]);
    // All offsets and chunks are worked out before the first change, as they refer to the old
    // text.
    const qsizetype lastChunk = chunkAt(m_starts[to.line]);
    QByteArray &chunk = m_chunks[firstChunk];
    if (firstChunk == lastChunk) {
        chunk.remove(first - m_chunkStarts[firstChunk], removed);
    } else {
        chunk.truncate(first - m_chunkStarts[firstChunk]);
        chunk.append(QByteArrayView(m_chunks[lastChunk]).sliced(last - m_chunkStarts[lastChunk]));
        m_chunks.remove(firstChunk + 1, lastChunk - firstChunk);
        m_chunkStarts.remove(firstChunk + 1, lastChunk - firstChunk);
    }
    m_size -= removed;
    for (qsizetype i = firstChunk + 1; i < m_chunkStarts.size(); ++i)
        m_chunkStarts[i] -= removed;
    const qsizetype joined = to.line - from.line;
    if (to.line + 1 == lineCount()) {
        m_widths.remove(from.line, std::min(joined, m_widths.size() - from.line));
    } else {
        m_widths.remove(from.line + 1, joined);
    }
    m_starts.remove(from.line + 1, joined);
    for (qsizetype i = from.line + 1; i < lineCount(); ++i)
        m_starts[i] -= removed;
    // Comes after the starts are corrected, since line() finds the bytes through them.
    measure(from.line, from.line);
    m_maxWidthStale = true;
}

void TerminalDocument::clear()
{
    // Empty text is still one empty chunk and one line at 0; append() and end() take the last of
    // each without a check. The advances stay.
    m_chunks = { QByteArray() };
    m_chunkStarts = { 0 };
    m_size = 0;
    m_starts = { 0 };
    m_widths.clear();
    m_lastWidth = 0;
    m_maxWidth = 0;
    m_maxWidthStale = false;
}

QByteArray TerminalDocument::text(TextPos from, TextPos to) const
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    QByteArray text;
    qsizetype at = m_starts[from.line] + from.column;
    const qsizetype end = m_starts[to.line] + to.column;
    text.reserve(end - at);
    // Takes from each chunk what falls in the range: with chunks at 0 and 10, the range 8 to 13
    // takes two bytes from the first and three from the second. An empty range ends before any
    // chunk is read.
    for (qsizetype chunk = chunkAt(at); at < end; ++chunk) {
        const qsizetype inChunk = at - m_chunkStarts[chunk];
        const qsizetype n = std::min(m_chunks[chunk].size() - inChunk, end - at);
        text.append(QByteArrayView(m_chunks[chunk]).sliced(inChunk, n));
        at += n;
    }
    return text;
}

QByteArray TerminalDocument::text() const
{
    return text({}, end());
}

qsizetype TerminalDocument::lineLength(qsizetype index) const
{
    const qsizetype end = index + 1 < lineCount() ? m_starts[index + 1] - kBreak : m_size;
    return end - m_starts[index];
}

QByteArrayView TerminalDocument::line(qsizetype index) const
{
    // The index is not clamped; callers pass an existing line. One slice is enough because no line
    // spans two chunks.
    const qsizetype start = m_starts[index];
    const qsizetype chunk = chunkAt(start);
    return QByteArrayView(m_chunks[chunk]).sliced(start - m_chunkStarts[chunk], lineLength(index));
}

TextPos TerminalDocument::end() const
{
    return { lineCount() - 1, lineLength(lineCount() - 1) };
}

TextPos TerminalDocument::clamp(TextPos pos) const
{
    // The line goes first, as the limit of the column depends on it.
    pos.line = std::clamp<qsizetype>(pos.line, 0, lineCount() - 1);
    pos.column = std::clamp<qsizetype>(pos.column, 0, lineLength(pos.line));
    return pos;
}

qsizetype TerminalDocument::offset(TextPos pos) const
{
    pos = clamp(pos);
    return m_starts[pos.line] + pos.column;
}

TextPos TerminalDocument::position(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_size);
    const qsizetype line = std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset) - m_starts.cbegin() - 1;
    return { line, std::min(offset - m_starts[line], lineLength(line)) };
}

double TerminalDocument::lineWidth(qsizetype index) const
{
    return index + 1 < lineCount() ? double(m_widths[index]) : m_lastWidth;
}

double TerminalDocument::maxWidth() const
{
    // The scan over all lines waits until the width is asked for, so a series of edits costs one
    // scan.
    if (m_maxWidthStale) {
        m_maxWidth = m_lastWidth;
        for (const float width : m_widths)
            m_maxWidth = std::max(m_maxWidth, double(width));
        m_maxWidthStale = false;
    }
    return m_maxWidth;
}

double TerminalDocument::x(TextPos pos) const
{
    pos = clamp(pos);
    // Measured from the nearer end, so that a place near the end of a long line costs little.
    const QByteArrayView bytes = line(pos.line);
    if (pos.column > bytes.size() / 2)
        return lineWidth(pos.line) - widthOf(bytes.sliced(pos.column));
    return widthOf(bytes.first(pos.column));
}

qsizetype TerminalDocument::columnAt(qsizetype index, double x) const
{
    index = std::clamp<qsizetype>(index, 0, lineCount() - 1);
    const QByteArrayView bytes = line(index);
    const double width = lineWidth(index);
    // Walks from the nearer end, and both walks put the boundary at the middle of a character.
    // With four characters of width 8, x = 11 gives column 1 and x = 13 column 2 from the left; x
    // = 20 gives column 3 from the right. A negative x gives 0, one beyond the line its length.
    if (x > width / 2) {
        double right = width;
        for (qsizetype i = bytes.size(); i > 0; --i) {
            const double w = m_advances[uchar(bytes[i - 1])];
            if (x >= right - w / 2)
                return i;
            right -= w;
        }
        return 0;
    }
    double left = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const double w = m_advances[uchar(bytes[i])];
        if (x < left + w / 2)
            return i;
        left += w;
    }
    return bytes.size();
}
