// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <compare>

// A place in the terminal's text: a line and the number of bytes before it on that line.
struct TextPos
{
    qsizetype line = 0;
    qsizetype column = 0;
    auto operator<=>(const TextPos &) const = default;
};

// The terminal's text, 8-bit characters with CR LF between lines, and the width that each line
// takes on the screen. Free of widgets, so that the editing rules are tested alone.
//
// The text is kept in chunks of about a mebibyte, each a run of whole lines without their breaks.
// A line costs 2 bytes on top of its own: where it starts in its chunk, in 16 bits; each chunk
// keeps the first line in each 64 KiB of it, which gives the bits above. Its width is measured when
// asked for, from its bytes; only a long line, which would take long to measure, keeps its width,
// and each chunk keeps the width of its widest line. Appending costs what the appended text costs,
// never what the text already holds: a full chunk stays where it is and the next line starts a new
// one, so growing text is never copied. A line is never cut between chunks; a line longer than a
// chunk has one to itself. Nothing is ever trimmed.
class TerminalDocument
{
public:
    using Advances = std::array<double, 256>;
    static constexpr qsizetype kChunkSize = 1024 * 1024;

    // The chunk size is for tests that cross chunks with a few bytes.
    explicit TerminalDocument(qsizetype chunkSize = kChunkSize);

    // The width of each byte on the screen; the widths of the lines follow.
    void setAdvances(const Advances &advances);
    double advance(char byte) const { return m_advances[uchar(byte)]; }

    // Adds text at the end; each CR LF in it starts a new line.
    void append(QByteArrayView text);
    // Inserts text at a place (CR LF starts a new line); returns the place after it.
    TextPos insert(TextPos at, QByteArrayView text);
    // Removes the text between two places, in either order.
    void remove(TextPos from, TextPos to);
    void clear();

    QByteArray text() const;
    QByteArray text(TextPos from, TextPos to) const;
    // Bytes in text(), line breaks included.
    qsizetype size() const { return m_size; }
    qsizetype lineCount() const { return m_starts.size(); }
    // Valid until the text next changes.
    QByteArrayView line(qsizetype index) const;
    TextPos end() const;
    // A place moved inside the text: the line at most the last, the column at most the line's length.
    TextPos clamp(TextPos pos) const;
    // A place as a count of bytes in text() before it, and back; an offset inside a line break is
    // the end of its line.
    qsizetype offset(TextPos pos) const;
    TextPos position(qsizetype offset) const;

    double lineWidth(qsizetype index) const;
    double maxWidth() const;
    // The distance from the start of the line to a place on it.
    double x(TextPos pos) const;
    // The column nearest to a distance from the start of a line.
    qsizetype columnAt(qsizetype line, double x) const;

private:
    // The low bits of where a line starts in its chunk.
    using Start = quint16;
    static constexpr int kStartBits = 16;
    // A run of whole lines of the text, without the breaks between them.
    struct Chunk
    {
        QByteArray bytes;
        // For each 64 KiB of its bytes after the first, the first of its lines (counted from its
        // first) that starts there or later.
        QList<qsizetype> marks;
        // Where it starts in text(), and its first line.
        qsizetype start = 0;
        qsizetype firstLine = 0;
        // The widest of its lines, the last line of the text left out; measured again when stale.
        mutable double widest = 0;
        mutable bool widestStale = false;
    };
    // The width of a line that keeps it.
    struct LongLine
    {
        qsizetype line = 0;
        double width = 0;
    };
    // Where a line lies: its chunk, and its start and length in that chunk's bytes.
    struct Place
    {
        qsizetype chunk = 0;
        qsizetype start = 0;
        qsizetype length = 0;
    };

    Place place(qsizetype line) const;
    qsizetype chunkOfLine(qsizetype line) const;
    // The chunk that holds the byte at an offset in the text (the last one for the end).
    qsizetype chunkAt(qsizetype offset) const;
    // The line after a chunk's last.
    qsizetype chunkEnd(qsizetype chunk) const;
    // Where a line starts in text(), in the part of text() that its chunk holds, and in the
    // chunk's bytes.
    qsizetype lineStart(qsizetype line) const;
    qsizetype inText(const Chunk &chunk, qsizetype line) const;
    qsizetype startIn(const Chunk &chunk, qsizetype line) const;
    void setStart(Chunk &chunk, qsizetype line, qsizetype start);
    qsizetype lineLength(qsizetype line) const { return place(line).length; }
    void appendToLastChunk(QByteArrayView bytes);
    void endLastLine(qsizetype length);
    // Sets where the lines of a chunk from one on start; a line that would start a chunk's size or
    // more into it starts a chunk of its own, so that a chunk needs few marks.
    void placeLines(qsizetype chunk, qsizetype line, const QList<qsizetype> &starts);
    // Moves the chunks after one by a number of bytes and of lines.
    void shiftChunks(qsizetype after, qsizetype bytes, qsizetype lines);
    double widthOf(QByteArrayView bytes) const;
    double measuredWidth(qsizetype line, QByteArrayView bytes) const;
    double widestIn(qsizetype chunk) const;
    // Measures the lines from first to last again, after an edit.
    void measure(qsizetype first, qsizetype last);
    // The first of the long lines at or after a line.
    qsizetype longLineFrom(qsizetype line) const;
    // Moves the long lines after one by a number of lines.
    void shiftLongLines(qsizetype after, qsizetype by);
    void forgetLongLines(qsizetype first, qsizetype last);

    qsizetype m_chunkSize;
    // Lines of this length or more keep their widths.
    qsizetype m_long;
    QList<Chunk> m_chunks;
    qsizetype m_size = 0;
    // Where each line starts in its chunk's bytes.
    QList<Start> m_starts;
    // By line, in order.
    QList<LongLine> m_longLines;
    // The last line grows as text arrives and is measured apart.
    double m_lastWidth = 0;
    Advances m_advances {};
    mutable double m_maxWidth = 0;
    mutable bool m_maxWidthStale = false;
};
