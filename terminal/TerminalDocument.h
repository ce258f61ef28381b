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
// The text is kept in chunks of about a mebibyte, each a run of whole lines as text() gives them,
// with the start of each line beside it: a line costs 12 bytes on top of its own. Appending costs
// what the appended text costs, never what the text already holds: a full chunk stays where it is
// and the next line starts a new one, so growing text is never copied. A line is never cut between
// chunks; a line longer than a chunk has one to itself. Nothing is ever trimmed.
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
    qsizetype lineLength(qsizetype index) const;
    // The chunk that holds the byte at an offset in the text (the last one for the end).
    qsizetype chunkAt(qsizetype offset) const;
    void appendToLastChunk(QByteArrayView bytes);
    double widthOf(QByteArrayView bytes) const;
    // Measures the lines from first to last again, after an edit.
    void measure(qsizetype first, qsizetype last);

    qsizetype m_chunkSize;
    QList<QByteArray> m_chunks;
    // Where each chunk starts in the text; the first at 0.
    QList<qsizetype> m_chunkStarts;
    qsizetype m_size = 0;
    QList<qsizetype> m_starts;
    // Widths of all lines but the last, which grows as text arrives and is measured apart, exactly.
    QList<float> m_widths;
    double m_lastWidth = 0;
    Advances m_advances {};
    mutable double m_maxWidth = 0;
    mutable bool m_maxWidthStale = false;
};
