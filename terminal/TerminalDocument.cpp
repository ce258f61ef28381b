// SPDX-License-Identifier: MIT
#include "TerminalDocument.h"

#include "TerminalRules.h"

#include <algorithm>
#include <cstring>

namespace {

// Stores the text as chunks of bytes without their line breaks, split only between lines; m_starts
// and a chunk's marks together say where a line starts in its chunk. Offsets into the whole text
// do count the breaks, so kBreak is added wherever the two meet. append() grows the last chunk;
// insert() and remove() change the bytes, shift what follows, then call placeLines() and
// measure(), in that order. Widths are cached for long lines, per chunk and for the whole text,
// with stale flags that put a recount off until maxWidth() asks. The last line's width stands
// apart in m_lastWidth.
constexpr qsizetype kBreak = TerminalRules::kLineBreak.size();
// Lines this long keep their widths: a shorter one is measured in about a microsecond.
constexpr qsizetype kLongLine = 4096;
// A chunk is at most this long, so that it needs few marks.
constexpr qsizetype kLargestChunk = qsizetype(1) << 24;

// The next CR LF from a position, or -1.
qsizetype nextBreak(QByteArrayView text, qsizetype from)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    for (const char *p = begin + from; p < end;) {
        const auto *cr = static_cast<const char *>(std::memchr(p, TerminalRules::kCr, size_t(end - p)));
        // A CR in the last byte has no LF after it in this view, so a pair counts as a break only
        // when both bytes come in one call. Other lone CRs are stepped over and stay ordinary
        // bytes of their line.
        if (!cr || cr + 1 >= end)
            return -1;
        if (cr[1] == TerminalRules::kLf)
            return cr - begin;
        p = cr + 1;
    }
    return -1;
}

} // namespace

// m_long is reckoned from m_chunkSize, which must therefore be declared before it. A chunk size of
// 1048576 or more gives the full 4096; one of 1024 gives 4.
TerminalDocument::TerminalDocument(qsizetype chunkSize)
    : m_chunkSize(std::clamp<qsizetype>(chunkSize, 1, kLargestChunk))
    // Chunks of a few bytes, in tests, keep the widths of short lines too.
    , m_long(std::min(kLongLine, m_chunkSize / 256))
{
    // Until setAdvances() is called a width is simply a count of bytes.
    m_advances.fill(1);
    clear();
}

void TerminalDocument::setAdvances(const Advances &advances)
{
    m_advances = advances;
    // Measured afresh with widthOf(): measuredWidth() would hand back the width kept from the old
    // advances. This comes before any chunk is recounted, as widestIn() relies on these entries.
    for (LongLine &kept : m_longLines)
        kept.width = widthOf(line(kept.line));
    for (const Chunk &chunk : m_chunks)
        chunk.widestStale = true;
    m_lastWidth = widthOf(line(lineCount() - 1));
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

// The index of the first entry at this line or after it, which may be the list's size; callers
// check both the bound and the line. It needs m_longLines sorted by line.
qsizetype TerminalDocument::longLineFrom(qsizetype line) const
{
    const auto at = std::lower_bound(m_longLines.cbegin(), m_longLines.cend(), line,
        [](const LongLine &kept, qsizetype index) { return kept.line < index; });
    return at - m_longLines.cbegin();
}

double TerminalDocument::measuredWidth(qsizetype line, QByteArrayView bytes) const
{
    // The last line is asked about first because it has no entry in m_longLines, however long it
    // is.
    if (line + 1 == lineCount())
        return m_lastWidth;
    if (bytes.size() >= m_long) {
        const qsizetype kept = longLineFrom(line);
        if (kept < m_longLines.size() && m_longLines[kept].line == line)
            return m_longLines[kept].width;
    }
    return widthOf(bytes);
}

// Measures lines again after an edit, once their starts are in place. The maxima are only raised
// here, so an edit that can make a line narrower has to set widestStale and m_maxWidthStale
// itself.
void TerminalDocument::measure(qsizetype first, qsizetype last)
{
    for (qsizetype i = first; i <= last; ++i) {
        const QByteArrayView bytes = line(i);
        const double width = widthOf(bytes);
        m_maxWidth = std::max(m_maxWidth, width);
        if (i + 1 == lineCount()) {
            m_lastWidth = width;
            continue;
        }
        const Chunk &chunk = m_chunks[chunkOfLine(i)];
        chunk.widest = std::max(chunk.widest, width);
        // The place found is also where a new entry belongs, so inserting there keeps the list
        // sorted.
        const qsizetype kept = longLineFrom(i);
        const bool listed = kept < m_longLines.size() && m_longLines[kept].line == i;
        if (bytes.size() < m_long && listed)
            m_longLines.remove(kept);
        else if (bytes.size() >= m_long && listed)
            m_longLines[kept].width = width;
        else if (bytes.size() >= m_long)
            m_longLines.insert(kept, { i, width });
    }
}

// Renumbers the entries beyond a line; the entry of that line itself keeps its number.
void TerminalDocument::shiftLongLines(qsizetype after, qsizetype by)
{
    for (qsizetype i = longLineFrom(after + 1); i < m_longLines.size(); ++i)
        m_longLines[i].line += by;
}

void TerminalDocument::forgetLongLines(qsizetype first, qsizetype last)
{
    const qsizetype from = longLineFrom(first);
    m_longLines.remove(from, longLineFrom(last + 1) - from);
}

double TerminalDocument::widestIn(qsizetype chunk) const
{
    const Chunk &in = m_chunks[chunk];
    if (!in.widestStale)
        return in.widest;
    const qsizetype end = chunkEnd(chunk);
    const QByteArrayView bytes = in.bytes;
    double widest = 0;
    // The text's last line is left out, as it still changes with each append; maxWidth() adds it
    // from m_lastWidth.
    for (qsizetype i = in.firstLine; i < end && i + 1 < lineCount(); ++i) {
        const qsizetype start = startIn(in, i);
        const qsizetype next = i + 1 < end ? startIn(in, i + 1) : bytes.size();
        widest = std::max(widest, measuredWidth(i, bytes.sliced(start, next - start)));
    }
    in.widest = widest;
    in.widestStale = false;
    return widest;
}

qsizetype TerminalDocument::chunkOfLine(qsizetype line) const
{
    const auto after = std::upper_bound(m_chunks.cbegin(), m_chunks.cend(), line,
        [](qsizetype index, const Chunk &chunk) { return index < chunk.firstLine; });
    return std::max<qsizetype>(0, after - m_chunks.cbegin() - 1);
}

// The same search by text offset. An offset inside the break between two chunks falls to the
// earlier one.
qsizetype TerminalDocument::chunkAt(qsizetype offset) const
{
    const auto after = std::upper_bound(
        m_chunks.cbegin(), m_chunks.cend(), offset, [](qsizetype at, const Chunk &chunk) { return at < chunk.start; });
    return std::max<qsizetype>(0, after - m_chunks.cbegin() - 1);
}

qsizetype TerminalDocument::chunkEnd(qsizetype chunk) const
{
    return chunk + 1 < m_chunks.size() ? m_chunks[chunk + 1].firstLine : lineCount();
}

// The line has to exist. It ends where the next line of its chunk starts or, for the chunk's last
// line, where the bytes end.
TerminalDocument::Place TerminalDocument::place(qsizetype line) const
{
    const qsizetype chunk = chunkOfLine(line);
    const Chunk &in = m_chunks[chunk];
    const qsizetype start = startIn(in, line);
    const qsizetype end = line + 1 < chunkEnd(chunk) ? startIn(in, line + 1) : in.bytes.size();
    return { chunk, start, end - start };
}

qsizetype TerminalDocument::lineStart(qsizetype line) const
{
    const Chunk &chunk = m_chunks[chunkOfLine(line)];
    return chunk.start + inText(chunk, line);
}

// From a place in the chunk's bytes to one in its text: with two-byte breaks, the chunk's third
// line, at byte 30, stands at 30 + 2 * 2 = 34.
qsizetype TerminalDocument::inText(const Chunk &chunk, qsizetype line) const
{
    return startIn(chunk, line) + kBreak * (line - chunk.firstLine);
}

qsizetype TerminalDocument::startIn(const Chunk &chunk, qsizetype line) const
{
    const qsizetype high
        = std::upper_bound(chunk.marks.cbegin(), chunk.marks.cend(), line - chunk.firstLine) - chunk.marks.cbegin();
    return (high << kStartBits) + qsizetype(m_starts[line]);
}

// Lines must be set in rising order, with no marks left from lines behind, because marks are only
// appended. After a very long line the high part can grow by more than one, and then the same line
// is marked several times.
void TerminalDocument::setStart(Chunk &chunk, qsizetype line, qsizetype start)
{
    m_starts[line] = Start(start); // the low bits
    while ((start >> kStartBits) > chunk.marks.size())
        chunk.marks.append(line - chunk.firstLine);
}

// Here bytes counts line breaks as well, since a chunk's start is an offset into the text.
void TerminalDocument::shiftChunks(qsizetype after, qsizetype bytes, qsizetype lines)
{
    for (qsizetype i = after + 1; i < m_chunks.size(); ++i) {
        m_chunks[i].start += bytes;
        m_chunks[i].firstLine += lines;
    }
}

// Takes the new starts of the chunk's lines from the given one to its end, and splits the chunk if
// it has grown too long. m_starts must already have its new size, and the chunks behind their new
// first lines.
void TerminalDocument::placeLines(qsizetype chunk, qsizetype line, const QList<qsizetype> &starts)
{
    // The lines that start a part of their own, each the first that lies a chunk's size or more
    // into the part before.
    QList<qsizetype> cuts;
    // With a chunk size of 100, starts of 40, 120, 180 and 230 are cut at 120 and at 230: 180 is
    // only 60 into the part that begins at 120.
    for (qsizetype k = 0, base = 0; k < starts.size(); ++k) {
        if (starts[k] - base >= m_chunkSize) {
            cuts.append(k);
            base = starts[k];
        }
    }
    if (!cuts.isEmpty()) {
        QList<Chunk> parts;
        const Chunk &whole = m_chunks[chunk];
        // The parts copy their bytes out before the first one is truncated below, which would lose
        // them.
        for (qsizetype j = 0; j < cuts.size(); ++j) {
            const qsizetype from = starts[cuts[j]];
            const qsizetype to = j + 1 < cuts.size() ? starts[cuts[j + 1]] : whole.bytes.size();
            const qsizetype first = line + cuts[j];
            const qsizetype start = whole.start + from + kBreak * (first - whole.firstLine);
            parts.append({ whole.bytes.sliced(from, to - from), {}, start, first, 0, true });
        }
        Chunk &first = m_chunks[chunk];
        first.bytes.truncate(starts[cuts.first()]);
        first.bytes.squeeze();
        first.widestStale = true;
        // Inserting may move the chunks in memory, so the reference first must not be used from
        // here on.
        for (qsizetype j = 0; j < parts.size(); ++j)
            m_chunks.insert(chunk + 1 + j, std::move(parts[j]));
    }
    // Each line in the part that holds it; the marks of the lines before stay.
    for (qsizetype part = 0; part <= cuts.size(); ++part) {
        const qsizetype from = part == 0 ? 0 : cuts[part - 1];
        const qsizetype to = part < cuts.size() ? cuts[part] : starts.size();
        // A new part's first line starts at 0, so the part's own start is taken off the others.
        const qsizetype base = part == 0 ? 0 : starts[from];
        Chunk &holder = m_chunks[chunk + part];
        // Marks of the replaced lines go first; left in place, they would be counted by startIn()
        // and keep setStart() from adding the right ones.
        const auto kept = std::lower_bound(holder.marks.cbegin(), holder.marks.cend(), line + from - holder.firstLine);
        holder.marks.erase(kept, holder.marks.cend());
        for (qsizetype k = from; k < to; ++k)
            setStart(holder, line + k, starts[k] - base);
    }
}

void TerminalDocument::appendToLastChunk(QByteArrayView bytes)
{
    QByteArray &chunk = m_chunks.last().bytes;
    // Room for a whole chunk at once, so that filling it never moves it.
    if (chunk.capacity() < m_chunkSize && chunk.size() + bytes.size() <= m_chunkSize)
        chunk.reserve(m_chunkSize);
    // A line is not split between chunks, so one longer than m_chunkSize makes its chunk outgrow
    // that size.
    chunk.append(bytes);
}

// The last line has its break: its width is no longer apart.
void TerminalDocument::endLastLine(qsizetype length)
{
    // Called before the new line is added, while lineCount() - 1 is still the line that ends.
    // Appending keeps the list sorted, as no entry has a higher line.
    if (length >= m_long)
        m_longLines.append({ lineCount() - 1, m_lastWidth });
    Chunk &chunk = m_chunks.last();
    chunk.widest = std::max(chunk.widest, m_lastWidth);
    m_lastWidth = 0;
}

void TerminalDocument::append(QByteArrayView text)
{
    // A chunk is full when a sixteenth of it is left: lines up to that length then fit in its room.
    const qsizetype full = m_chunkSize - m_chunkSize / 16;
    // Counted up front, so the offset of a new chunk is m_size less what is still to come: 1000
    // bytes and a text of 50 whose first break ends at 20 give 1050 - 30 = 1020.
    m_size += text.size();
    qsizetype start = 0;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, start)) {
        const QByteArrayView piece = text.sliced(start, cr - start);
        // Only the new piece is measured; what the line already held is in m_lastWidth.
        m_lastWidth += widthOf(piece);
        m_maxWidth = std::max(m_maxWidth, m_lastWidth);
        appendToLastChunk(piece);
        endLastLine(m_chunks.last().bytes.size() - startIn(m_chunks.last(), lineCount() - 1));
        start = cr + kBreak;
        // The new line starts a new chunk once this one is full.
        if (m_chunks.last().bytes.size() >= full)
            m_chunks.append({ QByteArray(), {}, m_size - (text.size() - start), lineCount() });
        // The entry has to exist before setStart() fills it in. In a chunk just added the line
        // starts at 0.
        m_starts.append(0);
        setStart(m_chunks.last(), lineCount() - 1, m_chunks.last().bytes.size());
    }
    if (start < text.size()) {
        const QByteArrayView piece = text.sliced(start);
        m_lastWidth += widthOf(piece);
        m_maxWidth = std::max(m_maxWidth, m_lastWidth);
        appendToLastChunk(piece);
    }
}

TextPos TerminalDocument::insert(TextPos at, QByteArrayView text)
{
    at = clamp(at);
    if (at == end()) {
        append(text);
        return end();
    }
    const Place where = place(at.line);
    const qsizetype inChunk = where.start + at.column;
    // The text offset just past the inserted text, taken while the old line starts still hold; the
    // position returned is worked out from it.
    const qsizetype after = lineStart(at.line) + at.column + text.size();
    // The chunk's lines after the place: first those that the text's breaks start, then those that
    // were there, moved by the text's bytes.
    QByteArray bytes;
    QList<qsizetype> starts;
    qsizetype start = 0;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, start)) {
        bytes.append(text.sliced(start, cr - start));
        // Inserting "ab", a break and "cd" at byte 10 of the chunk starts a line at 12, and a line
        // that was at 30 moves by the four bytes added to 34.
        starts.append(inChunk + bytes.size());
        start = cr + kBreak;
    }
    const QByteArrayView added = starts.isEmpty() ? text : QByteArrayView(bytes.append(text.sliced(start)));
    const qsizetype lines = starts.size();
    // Read before m_starts and the chunks behind are changed, since startIn() and chunkEnd() need
    // the old numbering.
    for (qsizetype i = at.line + 1; i < chunkEnd(where.chunk); ++i)
        starts.append(startIn(m_chunks[where.chunk], i) + added.size());
    m_chunks[where.chunk].bytes.insert(inChunk, added);
    m_size += text.size();
    // Zeros hold the places of the new lines until placeLines() sets them.
    m_starts.insert(at.line + 1, lines, 0);
    shiftChunks(where.chunk, text.size(), lines);
    shiftLongLines(at.line, lines);
    if (lines > 0) {
        // The line that was cut may have been the widest.
        m_chunks[where.chunk].widestStale = true;
        m_maxWidthStale = true;
    }
    placeLines(where.chunk, at.line + 1, starts);
    const qsizetype last = at.line + lines;
    measure(at.line, last);
    return { last, after - lineStart(last) };
}

void TerminalDocument::remove(TextPos from, TextPos to)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    // The line that remains joins the start of the first line and the end of the last one in the
    // first one's chunk; the chunks between go.
    const Place head = place(from.line);
    const Place tail = place(to.line);
    const qsizetype cut = head.start + from.column;
    const qsizetype resume = tail.start + to.column;
    // Counts the breaks between the two places too, unlike cut and resume, which are places in
    // chunk bytes.
    const qsizetype removed = lineStart(to.line) + to.column - (lineStart(from.line) + from.column);
    const qsizetype joined = to.line - from.line;
    QList<qsizetype> starts;
    // Lines after the removed stretch close up: with cut at 10 and resume at 25, a line at 40
    // comes to 25.
    for (qsizetype i = to.line + 1; i < chunkEnd(tail.chunk); ++i)
        starts.append(startIn(m_chunks[tail.chunk], i) - resume + cut);
    QByteArray &chunk = m_chunks[head.chunk].bytes;
    if (head.chunk == tail.chunk) {
        chunk.remove(cut, resume - cut);
    } else {
        chunk.truncate(cut);
        // The tail's bytes are copied over before its chunk is removed.
        chunk.append(QByteArrayView(m_chunks[tail.chunk].bytes).sliced(resume));
        m_chunks.remove(head.chunk + 1, tail.chunk - head.chunk);
    }
    m_size -= removed;
    shiftChunks(head.chunk, -removed, -joined);
    m_starts.remove(from.line + 1, joined);
    // Entries are forgotten and then shifted by their old line numbers; shifting first would bring
    // later lines into the range being forgotten.
    forgetLongLines(from.line, to.line);
    shiftLongLines(to.line, -joined);
    m_chunks[head.chunk].widestStale = true;
    m_maxWidthStale = true;
    // Needed even when no line follows in the chunk, because it also drops the marks of the lines
    // removed.
    placeLines(head.chunk, from.line + 1, starts);
    // Sets the joined line's width anew, as m_lastWidth if it is now the last line, or in
    // m_longLines if it is long.
    measure(from.line, from.line);
}

void TerminalDocument::clear()
{
    // An empty text still has one chunk and one line starting at 0; append(), end() and the
    // searches count on both.
    m_chunks = { Chunk() };
    m_size = 0;
    m_starts = { 0 };
    m_longLines.clear();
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
    text.reserve(offset(to) - offset(from));
    // The outer loop steps through chunks while line runs on across them, so only the first chunk
    // has to be searched for.
    for (qsizetype chunk = chunkOfLine(from.line), line = from.line; line <= to.line; ++chunk) {
        const QByteArrayView bytes = m_chunks[chunk].bytes;
        const qsizetype end = chunkEnd(chunk);
        for (; line < end && line <= to.line; ++line) {
            const qsizetype start = startIn(m_chunks[chunk], line);
            const qsizetype stop = line == to.line ? start + to.column
                : line + 1 < end                   ? startIn(m_chunks[chunk], line + 1)
                                                   : bytes.size();
            const qsizetype first = line == from.line ? start + from.column : start;
            text.append(bytes.sliced(first, stop - first));
            // A break follows each line but the last one asked for, even where the next line is in
            // another chunk.
            if (line < to.line)
                text.append(TerminalRules::kLineBreak);
        }
    }
    return text;
}

QByteArray TerminalDocument::text() const
{
    return text({}, end());
}

// The index must be that of an existing line. The view points into the chunk's bytes, so it must
// not be used after an edit.
QByteArrayView TerminalDocument::line(qsizetype index) const
{
    const Place where = place(index);
    return QByteArrayView(m_chunks[where.chunk].bytes).sliced(where.start, where.length);
}

TextPos TerminalDocument::end() const
{
    return { lineCount() - 1, lineLength(lineCount() - 1) };
}

TextPos TerminalDocument::clamp(TextPos pos) const
{
    // The line first, as the column's limit is the length of the line arrived at.
    pos.line = std::clamp<qsizetype>(pos.line, 0, lineCount() - 1);
    pos.column = std::clamp<qsizetype>(pos.column, 0, lineLength(pos.line));
    return pos;
}

qsizetype TerminalDocument::offset(TextPos pos) const
{
    pos = clamp(pos);
    return lineStart(pos.line) + pos.column;
}

TextPos TerminalDocument::position(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_size);
    const qsizetype at = chunkAt(offset);
    const Chunk &chunk = m_chunks[at];
    const qsizetype inChunk = offset - chunk.start;
    // The last of the chunk's lines that starts at the offset or before it.
    qsizetype line = chunk.firstLine;
    for (qsizetype last = chunkEnd(at) - 1; line < last;) {
        const qsizetype middle = (line + last + 1) / 2;
        if (inText(chunk, middle) <= inChunk)
            line = middle;
        else
            last = middle - 1;
    }
    // An offset between the CR and the LF goes back to the line's end: after a line of three
    // bytes, offset 4 gives column 3.
    return { line, std::min(inChunk - inText(chunk, line), lineLength(line)) };
}

double TerminalDocument::lineWidth(qsizetype index) const
{
    return measuredWidth(index, line(index));
}

double TerminalDocument::maxWidth() const
{
    if (m_maxWidthStale) {
        // widestIn() leaves the last line out, so the maximum starts from its width.
        m_maxWidth = m_lastWidth;
        for (qsizetype chunk = 0; chunk < m_chunks.size(); ++chunk)
            m_maxWidth = std::max(m_maxWidth, widestIn(chunk));
        m_maxWidthStale = false;
    }
    return m_maxWidth;
}

double TerminalDocument::x(TextPos pos) const
{
    pos = clamp(pos);
    // A long line is measured from the nearer end, so that a place near its end costs little.
    const QByteArrayView bytes = line(pos.line);
    // In a line of 10000 bytes, column 9990 costs the sum of the last ten bytes, taken off the
    // line's kept width.
    if (bytes.size() >= m_long && pos.column > bytes.size() / 2)
        return lineWidth(pos.line) - widthOf(bytes.sliced(pos.column));
    return widthOf(bytes.first(pos.column));
}

qsizetype TerminalDocument::columnAt(qsizetype index, double x) const
{
    index = std::clamp<qsizetype>(index, 0, lineCount() - 1);
    const QByteArrayView bytes = line(index);
    // A long line is walked from the end nearer to x, with the same result either way.
    if (bytes.size() >= m_long && x > lineWidth(index) / 2) {
        double right = lineWidth(index);
        for (qsizetype i = bytes.size(); i > 0; --i) {
            const double w = m_advances[uchar(bytes[i - 1])];
            // The middle of a character belongs to its right side, as in the walk from the left:
            // in a first character 8 wide, x of 3 gives column 0 and x of 4 gives column 1.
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
    // To the right of the last character's middle the column is the one after it; an empty line
    // gives 0.
    return bytes.size();
}
