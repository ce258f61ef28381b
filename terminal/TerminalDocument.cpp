#include "TerminalDocument.h"

#include "TerminalRules.h"

#include <algorithm>
#include <cstring>

namespace {

// The next CR LF from a position, or -1.
qsizetype nextBreak(QByteArrayView text, qsizetype from)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    for (const char *p = begin + from; p < end;) {
        const auto *cr = static_cast<const char *>(std::memchr(p, TerminalRules::kCr, size_t(end - p)));
        if (!cr || cr + 1 >= end)
            return -1;
        if (cr[1] == TerminalRules::kLf)
            return cr - begin;
        p = cr + 1;
    }
    return -1;
}

} // namespace

TerminalDocument::TerminalDocument()
{
    m_advances.fill(1);
    m_lines.append(Line {});
}

void TerminalDocument::setAdvances(const Advances &advances)
{
    m_advances = advances;
    for (Line &line : m_lines)
        line.width = widthOf(line.bytes);
    m_maxWidthStale = true;
}

double TerminalDocument::widthOf(QByteArrayView bytes) const
{
    double width = 0;
    for (const char c : bytes)
        width += m_advances[uchar(c)];
    return width;
}

void TerminalDocument::appendToLine(Line &line, QByteArrayView bytes)
{
    line.bytes.append(bytes);
    line.width += widthOf(bytes);
    m_maxWidth = std::max(m_maxWidth, line.width);
}

void TerminalDocument::append(QByteArrayView text)
{
    m_size += text.size();
    qsizetype start = 0;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, start)) {
        appendToLine(m_lines.last(), text.sliced(start, cr - start));
        // A finished line keeps no room to grow.
        m_lines.last().bytes.squeeze();
        m_lines.append(Line {});
        start = cr + TerminalRules::kLineBreak.size();
    }
    if (start < text.size())
        appendToLine(m_lines.last(), text.sliced(start));
}

TextPos TerminalDocument::insert(TextPos at, QByteArrayView text)
{
    at = clamp(at);
    if (at == end()) {
        append(text);
        return end();
    }
    Line &line = m_lines[at.line];
    if (nextBreak(text, 0) < 0) {
        line.bytes.insert(at.column, text);
        line.width += widthOf(text);
        m_maxWidth = std::max(m_maxWidth, line.width);
        m_size += text.size();
        return { at.line, at.column + text.size() };
    }
    // Cut the line at the place, append the text there, then join the rest of the line back on.
    const QByteArray rest = line.bytes.sliced(at.column);
    line.bytes.truncate(at.column);
    line.width = widthOf(line.bytes);
    const QList<Line> tail = m_lines.sliced(at.line + 1);
    m_lines.resize(at.line + 1);
    append(text);
    const TextPos after = end();
    appendToLine(m_lines.last(), rest);
    m_lines.append(tail);
    m_maxWidthStale = true;
    return after;
}

void TerminalDocument::remove(TextPos from, TextPos to)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    Line &first = m_lines[from.line];
    const QByteArrayView last(m_lines[to.line].bytes);
    const QByteArray kept = last.sliced(to.column).toByteArray();
    qsizetype removed = first.bytes.size() - from.column + TerminalRules::kLineBreak.size() * (to.line - from.line);
    for (qsizetype i = from.line + 1; i <= to.line; ++i)
        removed += m_lines[i].bytes.size();
    removed -= kept.size();
    first.bytes.truncate(from.column);
    first.bytes.append(kept);
    first.width = widthOf(first.bytes);
    m_lines.remove(from.line + 1, to.line - from.line);
    m_size -= removed;
    m_maxWidthStale = true;
}

void TerminalDocument::clear()
{
    m_lines = { Line {} };
    m_size = 0;
    m_maxWidth = 0;
    m_maxWidthStale = false;
}

QByteArray TerminalDocument::text() const
{
    return text({}, end());
}

QByteArray TerminalDocument::text(TextPos from, TextPos to) const
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from.line == to.line)
        return m_lines[from.line].bytes.sliced(from.column, to.column - from.column);
    QByteArray out;
    out.reserve(from.line == 0 && from.column == 0 && to == end() ? m_size : 0);
    out.append(QByteArrayView(m_lines[from.line].bytes).sliced(from.column));
    for (qsizetype i = from.line + 1; i < to.line; ++i) {
        out.append(TerminalRules::kLineBreak);
        out.append(m_lines[i].bytes);
    }
    out.append(TerminalRules::kLineBreak);
    out.append(QByteArrayView(m_lines[to.line].bytes).first(to.column));
    return out;
}

TextPos TerminalDocument::end() const
{
    return { m_lines.size() - 1, m_lines.last().bytes.size() };
}

TextPos TerminalDocument::clamp(TextPos pos) const
{
    pos.line = std::clamp<qsizetype>(pos.line, 0, m_lines.size() - 1);
    pos.column = std::clamp<qsizetype>(pos.column, 0, m_lines[pos.line].bytes.size());
    return pos;
}

double TerminalDocument::maxWidth() const
{
    if (m_maxWidthStale) {
        m_maxWidth = 0;
        for (const Line &line : m_lines)
            m_maxWidth = std::max(m_maxWidth, line.width);
        m_maxWidthStale = false;
    }
    return m_maxWidth;
}

double TerminalDocument::x(TextPos pos) const
{
    pos = clamp(pos);
    const Line &line = m_lines[pos.line];
    if (pos.column == line.bytes.size())
        return line.width;
    return widthOf(QByteArrayView(line.bytes).first(pos.column));
}

qsizetype TerminalDocument::columnAt(qsizetype index, double x) const
{
    const QByteArray &bytes = m_lines[std::clamp<qsizetype>(index, 0, m_lines.size() - 1)].bytes;
    double left = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const double w = m_advances[uchar(bytes[i])];
        if (x < left + w / 2)
            return i;
        left += w;
    }
    return bytes.size();
}
