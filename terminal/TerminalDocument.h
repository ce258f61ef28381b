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

// The terminal's text as lines of 8-bit characters, with CR LF between lines, and the width that
// each line takes on the screen. Free of widgets, so that the editing rules are tested alone.
//
// Appending costs what the appended text costs, never what the text already holds; nothing is ever
// trimmed. A line may be of any length.
class TerminalDocument
{
public:
    using Advances = std::array<double, 256>;

    TerminalDocument();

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
    qsizetype lineCount() const { return m_lines.size(); }
    const QByteArray &line(qsizetype index) const { return m_lines[index].bytes; }
    TextPos end() const;
    // A place moved inside the text: the line at most the last, the column at most the line's length.
    TextPos clamp(TextPos pos) const;

    double lineWidth(qsizetype index) const { return m_lines[index].width; }
    double maxWidth() const;
    // The distance from the start of the line to a place on it.
    double x(TextPos pos) const;
    // The column nearest to a distance from the start of a line.
    qsizetype columnAt(qsizetype line, double x) const;

private:
    struct Line
    {
        QByteArray bytes;
        double width = 0;
    };
    double widthOf(QByteArrayView bytes) const;
    void appendToLine(Line &line, QByteArrayView bytes);

    QList<Line> m_lines;
    qsizetype m_size = 0;
    Advances m_advances {};
    mutable double m_maxWidth = 0;
    mutable bool m_maxWidthStale = false;
};
