// SPDX-License-Identifier: MIT
#include "TerminalView.h"

#include "Fonts.h"
#include "TerminalAccessible.h"
#include "TerminalRules.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor kBackground(0, 0, 0);
const QColor kText(0, 255, 0);
const QColor kSymbol(0, 150, 0);
constexpr qreal kPointSize = 10.5;
constexpr int kCaretWidth = 2;
constexpr int kMargin = 4;
constexpr int kHorizontalStep = 20;
// While the board sends without pause the box is redrawn at most once a frame, not once a read.
constexpr int kFrameMs = 16;
constexpr int kDragScrollMs = 50;
constexpr uchar kDel = 0x7f;
constexpr uchar kLastC1 = 0x9f;
constexpr uchar kSoftHyphen = 0xad;

// Scroll bars count in int; a line wider than that is cut short on the screen, never in the text.
int toPixels(double x)
{
    return int(std::min(x, double(std::numeric_limits<int>::max() / 2)));
}

bool isWordByte(char c)
{
    return uchar(c) > ' ' && uchar(c) != kDel;
}

// The scroll area lays out and raises both bars on every new range, which draws them again
// whole; its bars always show, so a new range that keeps the value need not tell it.
void setRange(QScrollBar *bar, int maximum)
{
    const QSignalBlocker quiet(bar->value() <= maximum ? bar : nullptr);
    bar->setRange(0, maximum);
}

// A scroll bar drawn again only when its picture changes: while the text grows a line at a time,
// its handle mostly stays on the same pixels. A new range and the value that follows it come one
// after the other; the picture is compared once both are set, when the event has been dealt with.
class QuietScrollBar final : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange) override
    {
        if (!m_check.isActive())
            m_check.start(0, this);
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_check.timerId()) {
            QScrollBar::timerEvent(event);
            return;
        }
        m_check.stop();
        const Look now = look();
        if (now != m_shown) {
            m_shown = now;
            QScrollBar::sliderChange(SliderValueChange);
        }
    }

private:
    struct Look
    {
        QRect handle;
        bool atStart = false;
        bool atEnd = false;
        bool scrolls = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), minimum() != maximum() };
    }

    // What the bar was last drawn again for.
    Look m_shown;
    QBasicTimer m_check;
};

// Qt's raster engine hands a fill of many rows to threads of its own and waits for them; for a scroll
// bar a few hundred rows high the hand-over costs several times the fill. A tall bar is drawn in
// bands low enough to be filled on the window's thread: each band as the base style draws the whole
// bar, into a picture of the band's size (the style sets clips of its own), then put in its place.
class BandedBarStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        const QRect all = option->rect;
        if (control != CC_ScrollBar || all.height() <= kBandRows) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatio();
        for (int top = all.top(); top <= all.bottom(); top += kBandRows) {
            const QRect band(all.left(), top, all.width(), std::min(kBandRows, all.bottom() + 1 - top));
            QImage part(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            part.setDevicePixelRatio(ratio);
            part.fill(Qt::transparent);
            QPainter partPainter(&part);
            partPainter.setRenderHints(painter->renderHints());
            partPainter.setLayoutDirection(painter->layoutDirection());
            partPainter.setFont(painter->font());
            partPainter.setPen(painter->pen());
            partPainter.setBrush(painter->brush());
            partPainter.translate(-band.topLeft());
            QProxyStyle::drawComplexControl(control, option, &partPainter, widget);
            partPainter.end();
            painter->drawImage(band.topLeft(), part);
        }
    }

private:
    static constexpr int kBandRows = 64;
};

// Before any window asks for its interfaces.
void installAccessible()
{
    TerminalAccessible::install();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessible)

TerminalView::TerminalView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Dead keys and compose sequences arrive through the input method as committed text.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setHorizontalScrollBar(new QuietScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    if (QStyle *base = QStyleFactory::create(style()->name())) {
        auto *banded = new BandedBarStyle(base);
        banded->setParent(this);
        verticalScrollBar()->setStyle(banded);
    }
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every paint covers the whole area it is asked for.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::Text, kText);
    setPalette(palette);
    // Each byte draws as wide as it measures alone, so that the caret, a click and the drawn text agree.
    QFont font = Fonts::roundedBold(kPointSize);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    for (int b = 0; b < 256; ++b) {
        QString label;
        if (b < ' ' || b == kDel)
            label = QStringLiteral("^") + QChar(b ^ 0x40);
        else if (b > kDel && b <= kLastC1)
            label = QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else if (b == kSoftHyphen)
            label = QStringLiteral("-");
        else
            label = QChar(b);
        m_symbol[size_t(b)] = label.size() > 1 || b == kSoftHyphen;
        m_labels[size_t(b)] = label;
    }
    setFont(font);
}

void TerminalView::useTextPointer()
{
    viewport()->setCursor(Qt::IBeamCursor);
}

void TerminalView::fontChanged()
{
    m_metricsReady = false;
    // Text already held is measured again at once; an empty box waits until it is first needed.
    if (m_document.size() > 0)
        ensureMetrics();
    viewport()->update();
}

// Measuring is the first use of the font, which reads the font database: it waits for the first text,
// paint or input, so that the window is on the screen before then.
void TerminalView::ensureMetrics()
{
    if (m_metricsReady)
        return;
    m_metricsReady = true;
    const QFontMetricsF metrics(font());
    TerminalDocument::Advances advances {};
    for (size_t b = 0; b < advances.size(); ++b)
        advances[b] = metrics.horizontalAdvance(m_labels[b]);
    m_document.setAdvances(advances);
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_inkAbove = m_inkBelow = m_inkAside = 0;
    for (const QString &label : m_labels) {
        const QRectF ink = metrics.boundingRect(label);
        m_inkAbove = std::max(m_inkAbove, int(std::ceil(-ink.top())) - m_ascent);
        m_inkBelow = std::max(m_inkBelow, m_ascent + int(std::ceil(ink.bottom())) - m_lineHeight);
        m_inkAside = std::max(
            m_inkAside, int(std::ceil(std::max(-ink.left(), ink.right() - metrics.horizontalAdvance(label)))));
    }
    updateScrollBars();
}

void TerminalView::appendText(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    ensureMetrics();
    const qsizetype last = m_document.lineCount() - 1;
    markChanged(last, m_document.lineWidth(last));
    if (m_insertedFrom < 0 && QAccessible::isActive())
        m_insertedFrom = m_document.size();
    m_document.append(text);
    requestFrame();
}

void TerminalView::markChanged(qsizetype line, double x)
{
    if (m_changedFrom < 0 || line < m_changedFrom) {
        m_changedFrom = line;
        m_changedX = x;
    } else if (line == m_changedFrom) {
        m_changedX = std::min(m_changedX, x);
    }
}

// Only the rows of the lines that changed are drawn again, with the ink that reaches beyond them; of
// the first, only the part from where it changed to its end and the caret after it. Text arriving on
// the last line thus draws only itself.
void TerminalView::updateChanged()
{
    if (m_changedFrom < 0)
        return;
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype from = std::max(m_changedFrom, first);
    const qsizetype to = std::min(m_document.lineCount(), first + visibleLines() + 1);
    const bool partFirst = from == m_changedFrom;
    m_changedFrom = -1;
    if (from >= to)
        return;
    const int width = viewport()->width();
    const int top = int(from - first) * m_lineHeight - m_inkAbove;
    const int bottom = int(to - first) * m_lineHeight + m_inkBelow;
    if (!partFirst) {
        viewport()->update(QRect(0, top, width, bottom - top));
        return;
    }
    const int scrolled = horizontalScrollBar()->value();
    const int left = std::max(0, toPixels(std::floor(m_changedX)) - scrolled - m_inkAside);
    const double end = std::max(m_changedX, m_document.lineWidth(from));
    const int right = std::min(width, toPixels(std::ceil(end)) - scrolled + kCaretWidth + m_inkAside + 1);
    QRegion changed;
    if (left < right)
        changed = QRect(left, top, right - left, m_lineHeight + m_inkAbove + m_inkBelow);
    if (from + 1 < to)
        changed += QRect(0, top + m_lineHeight, width, bottom - top - m_lineHeight);
    viewport()->update(changed);
}

void TerminalView::requestFrame()
{
    if (!m_frame.isActive())
        m_frame.start(kFrameMs, this);
}

bool TerminalView::showingFrames() const
{
    return m_lastFrame.isValid() && !m_lastFrame.hasExpired(kFrameMs);
}

void TerminalView::showFrame()
{
    catchUpCaret();
    m_frame.stop();
    m_lastFrame.start();
    // Text added to the last line changes neither the number of lines nor, mostly, the widest.
    if (m_document.lineCount() != m_barsLines || m_document.maxWidth() != m_barsWidth)
        updateScrollBars();
    if (m_followCaret) {
        m_followCaret = false;
        ensureCaretVisible();
    }
    updateChanged();
    announceCaret();
}

void TerminalView::announceInserted()
{
    if (m_insertedFrom < 0)
        return;
    const qsizetype from = m_insertedFrom;
    m_insertedFrom = -1;
    if (!QAccessible::isActive() || from >= m_document.size())
        return;
    QAccessibleTextInsertEvent event(this, TerminalAccessible::toInt(from),
        TerminalRules::toText(m_document.text(m_document.position(from), m_document.end())));
    QAccessible::updateAccessibility(&event);
}

void TerminalView::announceCaret()
{
    announceInserted();
    if (!QAccessible::isActive())
        return;
    const qsizetype caret = m_document.offset(m_caret);
    const qsizetype anchor = m_document.offset(m_anchor);
    const std::pair selection { std::min(caret, anchor), std::max(caret, anchor) };
    if (selection != m_toldSelection
        && (selection.first != selection.second || m_toldSelection.first != m_toldSelection.second)) {
        QAccessibleTextSelectionEvent event(
            this, TerminalAccessible::toInt(selection.first), TerminalAccessible::toInt(selection.second));
        event.setCursorPosition(TerminalAccessible::toInt(caret));
        QAccessible::updateAccessibility(&event);
    }
    m_toldSelection = selection;
    if (caret != m_toldCaret) {
        m_toldCaret = caret;
        QAccessibleTextCursorEvent event(this, TerminalAccessible::toInt(caret));
        QAccessible::updateAccessibility(&event);
    }
}

void TerminalView::clear()
{
    m_insertedFrom = -1;
    if (m_document.size() > 0 && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent event(this, 0, TerminalRules::toText(m_document.text()));
        QAccessible::updateAccessibility(&event);
    }
    m_toldCaret = 0;
    m_toldSelection = {};
    m_document.clear();
    m_followCaret = false;
    m_caret = m_anchor = {};
    updateScrollBars();
    viewport()->update();
}

void TerminalView::setCaret(TextPos pos, bool keepAnchor)
{
    emit textWanted();
    ensureMetrics();
    // A caret placed on purpose stands; a move to the end still to come is dropped.
    m_caretToEnd.stop();
    m_caret = m_document.clamp(pos);
    if (!keepAnchor)
        m_anchor = m_caret;
    m_followCaret = false;
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    announceCaret();
}

// A timer of no time, not a queued call: it fires once the event has been dealt with, without a
// wake-up of the event loop for each byte that arrives. A key or a click that comes first finds the
// caret moved all the same (catchUpCaret), as it would behind a Ctrl+End sent ahead of it.
void TerminalView::moveCaretToEndLater()
{
    if (!m_caretToEnd.isActive())
        m_caretToEnd.start(0, this);
}

void TerminalView::catchUpCaret()
{
    emit textWanted();
    if (m_caretToEnd.isActive())
        moveCaretToEnd();
}

void TerminalView::moveCaretToEnd()
{
    m_caretToEnd.stop();
    if (hasSelection())
        viewport()->update();
    else
        markChanged(m_caret.line, m_document.x(m_caret));
    m_caret = m_anchor = m_document.end();
    m_followCaret = true;
    // While text arrives the caret stays lit; it blinks again once the text pauses.
    if (m_blink.isActive() && m_caretShown)
        m_blinkHeld = true;
    else
        restartBlink();
    requestFrame();
}

void TerminalView::copy() const
{
    if (!hasSelection())
        return;
    QApplication::clipboard()->setText(clipboardText());
}

QString TerminalView::clipboardText() const
{
    QString text = TerminalRules::toText(selectedText());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void TerminalView::cut()
{
    copy();
    replaceSelection({});
}

void TerminalView::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void TerminalView::pasteFrom(QClipboard::Mode mode)
{
    QString text = QApplication::clipboard()->text(mode);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray bytes = TerminalRules::toBytes(text);
    bytes.replace('\n', TerminalRules::kLineBreak.toByteArray());
    replaceSelection(bytes);
}

void TerminalView::selectAll()
{
    m_anchor = {};
    setCaret(m_document.end(), true);
}

void TerminalView::replaceSelection(QByteArrayView bytes)
{
    ensureMetrics();
    const TextPos from = std::min(m_anchor, m_caret);
    const bool told = QAccessible::isActive();
    if (told)
        announceInserted();
    const qsizetype offset = m_document.offset(from);
    const QByteArray removed = told && hasSelection() ? selectedText() : QByteArray();
    m_document.remove(m_anchor, m_caret);
    const TextPos after = bytes.isEmpty() ? from : m_document.insert(from, bytes);
    if (told && !removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, TerminalAccessible::toInt(offset), TerminalRules::toText(removed));
        QAccessible::updateAccessibility(&event);
    }
    if (told && !bytes.isEmpty()) {
        QAccessibleTextInsertEvent event(this, TerminalAccessible::toInt(offset), TerminalRules::toText(bytes));
        QAccessible::updateAccessibility(&event);
    }
    updateScrollBars();
    setCaret(after);
}

void TerminalView::offerSelection() const
{
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(clipboardText(), QClipboard::Selection);
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    ensureMetrics();
    catchUpCaret();
    const QByteArray bytes = TerminalRules::keyBytes(event->key(), event->modifiers(), event->text());
    if (!bytes.isEmpty())
        emit typed(bytes);
    applyKey(event, bytes);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    catchUpCaret();
    const QByteArray bytes = TerminalRules::toBytes(event->commitString());
    if (!bytes.isEmpty()) {
        emit typed(bytes);
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= ' '; }))
            replaceSelection(bytes);
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const int x = toPixels(m_document.x(m_caret)) - horizontalScrollBar()->value();
        const int y = int(m_caret.line - verticalScrollBar()->value()) * m_lineHeight;
        return QRect(viewport()->mapTo(this, QPoint(x, y)), QSize(kCaretWidth, m_lineHeight));
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalView::applyKey(QKeyEvent *event, const QByteArray &bytes)
{
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        offerSelection();
    } else if (applyMove(event)) {
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        replaceSelection(TerminalRules::kLineBreak);
    } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (!hasSelection())
            m_anchor = moved(m_caret, event->key() == Qt::Key_Delete ? Move::NextChar : Move::PreviousChar);
        replaceSelection({});
    } else if (!bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= ' '; })) {
        replaceSelection(bytes);
    } else {
        event->ignore();
    }
}

bool TerminalView::applyMove(QKeyEvent *event)
{
    struct Binding
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Move to;
    };
    static constexpr std::array kBindings {
        Binding { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar },
        Binding { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar },
        Binding { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord },
        Binding { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord },
        Binding { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine },
        Binding { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine },
        Binding { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage },
        Binding { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage },
        Binding { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine },
        Binding { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine },
        Binding { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Move::StartOfDocument },
        Binding { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfDocument },
    };
    for (const Binding &binding : kBindings) {
        const bool select = event->matches(binding.select);
        if (select || event->matches(binding.move)) {
            setCaret(moved(m_caret, binding.to), select);
            if (select)
                offerSelection();
            return true;
        }
    }
    return false;
}

TextPos TerminalView::moved(TextPos from, Move move) const
{
    const TerminalDocument &doc = m_document;
    const qsizetype length = doc.line(from.line).size();
    const auto toLine = [&](qsizetype line) {
        line = std::clamp<qsizetype>(line, 0, doc.lineCount() - 1);
        return TextPos { line, doc.columnAt(line, doc.x(from)) };
    };
    switch (move) {
    case Move::NextChar:
        if (from.column < length)
            return { from.line, from.column + 1 };
        return from.line + 1 < doc.lineCount() ? TextPos { from.line + 1, 0 } : from;
    case Move::PreviousChar:
        if (from.column > 0)
            return { from.line, from.column - 1 };
        return from.line > 0 ? TextPos { from.line - 1, doc.line(from.line - 1).size() } : from;
    case Move::NextWord: {
        const QByteArrayView line = doc.line(from.line);
        if (from.column == length)
            return moved(from, Move::NextChar);
        qsizetype c = from.column;
        while (c < length && isWordByte(line[c]))
            ++c;
        while (c < length && !isWordByte(line[c]))
            ++c;
        return { from.line, c };
    }
    case Move::PreviousWord: {
        const QByteArrayView line = doc.line(from.line);
        if (from.column == 0)
            return moved(from, Move::PreviousChar);
        qsizetype c = from.column;
        while (c > 0 && !isWordByte(line[c - 1]))
            --c;
        while (c > 0 && isWordByte(line[c - 1]))
            --c;
        return { from.line, c };
    }
    case Move::NextLine:
        return toLine(from.line + 1);
    case Move::PreviousLine:
        return toLine(from.line - 1);
    case Move::NextPage:
        return toLine(from.line + visibleLines());
    case Move::PreviousPage:
        return toLine(from.line - visibleLines());
    case Move::StartOfLine:
        return { from.line, 0 };
    case Move::EndOfLine:
        return { from.line, length };
    case Move::StartOfDocument:
        return {};
    case Move::EndOfDocument:
        return doc.end();
    }
    return from;
}

int TerminalView::visibleLines() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

void TerminalView::updateScrollBars()
{
    if (!m_metricsReady) {
        // An empty box scrolls nowhere; its bars are set when it is first measured.
        if (m_document.size() == 0)
            return;
        ensureMetrics();
        return;
    }
    m_barsLines = m_document.lineCount();
    m_barsWidth = m_document.maxWidth();
    const int lines = visibleLines();
    verticalScrollBar()->setPageStep(lines);
    setRange(verticalScrollBar(), int(std::max<qsizetype>(0, m_document.lineCount() - lines)));
    const int width = viewport()->width();
    const int content = toPixels(std::ceil(m_barsWidth)) + kCaretWidth + kMargin;
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(kHorizontalStep);
    setRange(horizontalScrollBar(), std::max(0, content - width));
}

void TerminalView::ensureVisible(TextPos pos)
{
    pos = m_document.clamp(pos);
    QScrollBar *vertical = verticalScrollBar();
    const int lines = visibleLines();
    if (pos.line < vertical->value())
        vertical->setValue(int(pos.line));
    else if (pos.line >= vertical->value() + lines)
        vertical->setValue(int(pos.line) - lines + 1);

    QScrollBar *horizontal = horizontalScrollBar();
    const int x = toPixels(m_document.x(pos));
    const int width = viewport()->width();
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - width / 4));
    else if (x + kCaretWidth > horizontal->value() + width)
        horizontal->setValue(x + kCaretWidth + kMargin - width);
}

QRect TerminalView::characterRect(TextPos pos) const
{
    pos = m_document.clamp(pos);
    const QByteArrayView line = m_document.line(pos.line);
    const double left = m_document.x(pos) - horizontalScrollBar()->value();
    const double width = pos.column < line.size() ? m_document.advance(line[pos.column]) : kCaretWidth;
    const int top = int(pos.line - verticalScrollBar()->value()) * m_lineHeight;
    const QRect area(toPixels(left), top, std::max(1, int(std::ceil(width))), m_lineHeight);
    return area.translated(viewport()->mapTo(this, QPoint()));
}

TextPos TerminalView::positionAt(QPoint point) const
{
    return posAt(viewport()->mapFrom(this, point));
}

TextPos TerminalView::posAt(QPoint point) const
{
    const qsizetype line
        = std::clamp<qsizetype>(verticalScrollBar()->value() + point.y() / m_lineHeight, 0, m_document.lineCount() - 1);
    return { line, m_document.columnAt(line, point.x() + horizontalScrollBar()->value()) };
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    ensureMetrics();
    QPainter painter(viewport());
    painter.setFont(font());
    const TextPos selFrom = std::min(m_anchor, m_caret);
    const TextPos selTo = std::max(m_anchor, m_caret);
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype last = std::min(m_document.lineCount(), first + visibleLines() + 1);
    // Each part asked for: the lines, and the part of each line, whose ink reaches into it. Each
    // part is drawn alone: ink drawn twice where two parts meet would come out brighter.
    for (const QRect &area : event->region()) {
        painter.setClipRect(area);
        painter.fillRect(area, kBackground);
        const qsizetype from = first + std::max(0, (area.top() - m_inkBelow) / m_lineHeight);
        const qsizetype to = std::min(last, first + (area.bottom() + m_inkAbove) / m_lineHeight + 1);
        const double left = area.left() - m_inkAside;
        const double right = area.right() + 1 + m_inkAside;
        for (qsizetype i = from; i < to; ++i)
            paintLine(painter, i, int(i - first) * m_lineHeight, left, right, selFrom, selTo);
    }
    painter.setClipRegion(event->region());
    if (hasFocus() && m_caretShown && m_caret.line >= first && m_caret.line < last) {
        const double x = m_document.x(m_caret) - horizontalScrollBar()->value();
        painter.fillRect(QRectF(x, double(m_caret.line - first) * m_lineHeight, kCaretWidth, m_lineHeight), kText);
    }
}

void TerminalView::paintLine(
    QPainter &painter, qsizetype index, int y, double left, double right, TextPos selFrom, TextPos selTo) const
{
    const QByteArrayView bytes = m_document.line(index);
    const qsizetype length = bytes.size();
    const bool inSelection = index >= selFrom.line && index <= selTo.line && selFrom != selTo;
    const qsizetype selStart = !inSelection ? 0 : index == selFrom.line ? selFrom.column : 0;
    const qsizetype selEnd = !inSelection ? 0 : index == selTo.line ? selTo.column : length;

    // Only the part of a long line that lies in view is drawn; it is found from the nearer end.
    const double scrolled = horizontalScrollBar()->value();
    const double width = m_document.lineWidth(index);
    double x = -scrolled;
    qsizetype c = 0;
    if (scrolled > width / 2) {
        x = width - scrolled;
        for (c = length; c > 0 && x > left;)
            x -= m_document.advance(bytes[--c]);
    }
    while (c < length && x + m_document.advance(bytes[c]) <= left)
        x += m_document.advance(bytes[c++]);

    enum Kind { None, Normal, Symbol, Selected };
    Kind kind = None;
    QString run;
    double runX = x;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        if (kind == Selected)
            painter.fillRect(QRectF(runX, y, x - runX, m_lineHeight), kText);
        painter.setPen(kind == Selected ? kBackground : kind == Symbol ? kSymbol : kText);
        painter.drawText(QPointF(runX, y + m_ascent), run);
        run.clear();
    };
    for (; c < length && x < right; ++c) {
        const uchar b = uchar(bytes[c]);
        const Kind next = (c >= selStart && c < selEnd) ? Selected : m_symbol[b] ? Symbol : Normal;
        if (next != kind) {
            flush();
            kind = next;
            runX = x;
        }
        run += m_labels[b];
        x += m_document.advance(char(b));
    }
    flush();
    // A selected line break shows as a selected blank after the line.
    if (inSelection && index < selTo.line && c == length)
        painter.fillRect(QRectF(x, y, m_document.advance(' '), m_lineHeight), kText);
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    ensureMetrics();
    catchUpCaret();
    const TextPos at = posAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        setCaret(at, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        setCaret(at);
        pasteFrom(QClipboard::Selection);
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    ensureMetrics();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = event->position().toPoint();
    setCaret(posAt(m_dragPoint), true);
    // Held outside the text, the selection goes on growing and the box scrolls.
    if (viewport()->rect().contains(m_dragPoint))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(kDragScrollMs, this);
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragScroll.stop();
    if (event->button() == Qt::LeftButton)
        offerSelection();
}

void TerminalView::dragScroll()
{
    const QRect area = viewport()->rect();
    QPoint point = m_dragPoint;
    if (point.y() < area.top())
        point.setY(-m_lineHeight);
    else if (point.y() > area.bottom())
        point.setY(area.bottom() + m_lineHeight);
    if (point.x() < area.left())
        point.setX(area.left() - kHorizontalStep);
    else if (point.x() > area.right())
        point.setX(area.right() + kHorizontalStep);
    setCaret(posAt(point), true);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    ensureMetrics();
    if (event->button() != Qt::LeftButton)
        return;
    const TextPos at = posAt(event->position().toPoint());
    const QByteArrayView line = m_document.line(at.line);
    qsizetype start = at.column;
    qsizetype end = at.column;
    while (start > 0 && isWordByte(line[start - 1]))
        --start;
    while (end < line.size() && isWordByte(line[end]))
        ++end;
    m_anchor = { at.line, start };
    setCaret({ at.line, end }, true);
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, &TerminalView::copy)->setEnabled(hasSelection());
    menu.addAction(tr("&Paste"), this, &TerminalView::paste)->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TerminalView::selectAll);
    menu.exec(event->globalPos());
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    // The input method asks for the caret's place from now on.
    ensureMetrics();
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

void TerminalView::restartBlink()
{
    m_caretShown = true;
    m_blinkHeld = false;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void TerminalView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_frame.timerId()) {
        showFrame();
        return;
    }
    if (event->timerId() == m_caretToEnd.timerId()) {
        moveCaretToEnd();
        return;
    }
    if (event->timerId() == m_dragScroll.timerId()) {
        dragScroll();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (m_blinkHeld) {
        m_blinkHeld = false;
        return;
    }
    m_caretShown = !m_caretShown;
    const qsizetype line = m_caret.line - verticalScrollBar()->value();
    const int x = toPixels(m_document.x(m_caret)) - horizontalScrollBar()->value();
    viewport()->update(QRect(x - 1, int(line) * m_lineHeight, kCaretWidth + 2, m_lineHeight));
}

void TerminalView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fontChanged();
}

// What is still in view moves; only what comes into view is drawn.
void TerminalView::scrollContentsBy(int dx, int dy)
{
    const qint64 pixels = qint64(dy) * m_lineHeight;
    if (std::abs(pixels) >= viewport()->height() || std::abs(dx) >= viewport()->width())
        viewport()->update();
    else
        viewport()->scroll(dx, int(pixels));
}
