#include "TerminalDocument.h"

#include "TerminalRules.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kBreak = TerminalRules::kLineBreak.size();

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
    clear();
}

void TerminalDocument::setAdvances(const Advances &advances)
{
    m_advances = advances;
    measure(0, lineCount() - 1);
    m_maxWidthStale = true;
}

double TerminalDocument::widthOf(QByteArrayView bytes) const
{
    double width = 0;
    for (const char c : bytes)
        width += m_advances[uchar(c)];
    return width;
}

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

void TerminalDocument::append(QByteArrayView text)
{
    const qsizetype base = m_text.size();
    m_text.append(text);
    qsizetype start = 0;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, start)) {
        m_lastWidth += widthOf(text.sliced(start, cr - start));
        m_maxWidth = std::max(m_maxWidth, m_lastWidth);
        m_widths.append(float(m_lastWidth));
        m_lastWidth = 0;
        start = cr + kBreak;
        m_starts.append(base + start);
    }
    m_lastWidth += widthOf(text.sliced(start));
    m_maxWidth = std::max(m_maxWidth, m_lastWidth);
}

TextPos TerminalDocument::insert(TextPos at, QByteArrayView text)
{
    at = clamp(at);
    if (at == end()) {
        append(text);
        return end();
    }
    const qsizetype offset = m_starts[at.line] + at.column;
    m_text.insert(offset, text);
    for (qsizetype i = at.line + 1; i < lineCount(); ++i)
        m_starts[i] += text.size();
    QList<qsizetype> starts;
    for (qsizetype cr = nextBreak(text, 0); cr >= 0; cr = nextBreak(text, cr + kBreak))
        starts.append(offset + cr + kBreak);
    if (!starts.isEmpty()) {
        m_starts.insert(at.line + 1, starts.size(), 0);
        std::copy(starts.cbegin(), starts.cend(), m_starts.begin() + at.line + 1);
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
    const qsizetype removed = m_starts[to.line] + to.column - first;
    m_text.remove(first, removed);
    const qsizetype joined = to.line - from.line;
    if (to.line + 1 == lineCount()) {
        m_widths.remove(from.line, std::min(joined, m_widths.size() - from.line));
    } else {
        m_widths.remove(from.line + 1, joined);
    }
    m_starts.remove(from.line + 1, joined);
    for (qsizetype i = from.line + 1; i < lineCount(); ++i)
        m_starts[i] -= removed;
    measure(from.line, from.line);
    m_maxWidthStale = true;
}

void TerminalDocument::clear()
{
    m_text = QByteArray();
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
    const qsizetype first = m_starts[from.line] + from.column;
    return m_text.sliced(first, m_starts[to.line] + to.column - first);
}

qsizetype TerminalDocument::lineLength(qsizetype index) const
{
    const qsizetype end = index + 1 < lineCount() ? m_starts[index + 1] - kBreak : m_text.size();
    return end - m_starts[index];
}

QByteArrayView TerminalDocument::line(qsizetype index) const
{
    return QByteArrayView(m_text).sliced(m_starts[index], lineLength(index));
}

TextPos TerminalDocument::end() const
{
    return { lineCount() - 1, lineLength(lineCount() - 1) };
}

TextPos TerminalDocument::clamp(TextPos pos) const
{
    pos.line = std::clamp<qsizetype>(pos.line, 0, lineCount() - 1);
    pos.column = std::clamp<qsizetype>(pos.column, 0, lineLength(pos.line));
    return pos;
}

double TerminalDocument::lineWidth(qsizetype index) const
{
    return index + 1 < lineCount() ? double(m_widths[index]) : m_lastWidth;
}

double TerminalDocument::maxWidth() const
{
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
