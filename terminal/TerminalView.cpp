// SPDX-License-Identifier: MIT
#include "TerminalView.h"

#include "BandedBarStyle.h"
#include "Fonts.h"
#include "QuietScrollBar.h"
#include "TerminalAccessible.h"
#include "TerminalKeys.h"
#include "TerminalPainter.h"
#include "TerminalRules.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kPointSize = 10.5;
// Spare pixels to the right of the widest line, counted both in the horizontal range and when the
// view scrolls right to the caret.
constexpr int kMargin = 4;
constexpr int kHorizontalStep = 20;
// While the board sends without pause the box is redrawn at most once a frame, not once a read.
constexpr int kFrameMs = 16;

// The cast to uchar matters: where char is signed, bytes from 128 up are negative and would count
// as control codes. Empty input gives true, so callers test for it first.
bool printsAll(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= ' '; });
}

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
    // The scroll area takes ownership of both bars.
    setHorizontalScrollBar(new QuietScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    // A fresh instance of the style in use, since BandedBarStyle is built on top of it. If the
    // factory does not know the name it returns null, and the vertical bar keeps its ordinary
    // style.
    if (QStyle *base = QStyleFactory::create(style()->name())) {
        auto *banded = new BandedBarStyle(base);
        // QWidget::setStyle does not take ownership, so the view is made the parent and deletes
        // the style.
        banded->setParent(this);
        verticalScrollBar()->setStyle(banded);
    }
    // With bars that never come and go, a change of range cannot resize the viewport and so cannot
    // set off another round of updateScrollBars through resizeEvent.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every paint covers the whole area it is asked for.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, TerminalPainter::kBackground);
    palette.setColor(QPalette::Text, TerminalPainter::kText);
    setPalette(palette);
    connect(&m_blink, &CaretBlink::turned, this, &TerminalView::updateCaret);
    connect(&m_drag, &DragScroll::stepped, this, &TerminalView::dragScroll);
    // Each byte draws as wide as it measures alone, so that the caret, a click and the drawn text agree.
    QFont font = Fonts::roundedBold(kPointSize);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    // This raises a FontChange, which reaches fontChanged; as the document is still empty, nothing
    // is measured here.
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
    // Set before the work is done because updateScrollBars calls back into ensureMetrics while the
    // flag is false; with text in the box, setting it later would recurse without end.
    m_metricsReady = true;
    m_document.setAdvances(m_glyphs.measure(font()));
    updateScrollBars();
}

TerminalScreen TerminalView::inView() const
{
    // The values follow the field order of TerminalScreen: top line, pixels scrolled, whole lines
    // that fit, width. The vertical bar counts lines, the horizontal one pixels.
    return { verticalScrollBar()->value(), horizontalScrollBar()->value(), visibleLines(), viewport()->width() };
}

void TerminalView::appendText(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    ensureMetrics();
    // The last line and its width are taken before the append, since the new text starts at that
    // point and changes both.
    const qsizetype last = m_document.lineCount() - 1;
    m_changed.mark(last, m_document.lineWidth(last));
    m_announcer.appending();
    m_document.append(text);
    requestFrame();
}

void TerminalView::requestFrame()
{
    // A running timer is left alone. Starting it again would put the frame off with each append,
    // and steady input could keep it from ever being drawn.
    if (!m_frame.isActive())
        m_frame.start(kFrameMs, this);
}

bool TerminalView::showingFrames() const
{
    // The clock is invalid until the first frame has been shown, which counts as not showing
    // frames.
    return m_lastFrame.isValid() && !m_lastFrame.hasExpired(kFrameMs);
}

void TerminalView::showFrame()
{
    // Comes before the frame timer is stopped: receivers of textWanted may append text and the
    // caret may move, and both ask for a frame that this one already covers.
    catchUpCaret();
    m_frame.stop();
    m_lastFrame.start();
    // Text added to the last line changes neither the number of lines nor, mostly, the widest.
    if (m_document.lineCount() != m_barsLines || m_document.maxWidth() != m_barsWidth)
        updateScrollBars();
    // The scroll bars clamp a value to their range, so the caret is followed only after the range
    // has grown with the text.
    if (m_followCaret) {
        m_followCaret = false;
        ensureCaretVisible();
    }
    // Taken last, because the region depends on where the view stands after any scrolling above.
    const QRegion changed = m_changed.take(m_document, m_glyphs, inView());
    if (!changed.isEmpty())
        viewport()->update(changed);
    m_announcer.tellCaret(m_caret, m_anchor);
}

void TerminalView::clear()
{
    m_announcer.tellCleared();
    m_document.clear();
    m_followCaret = false;
    m_caret = m_anchor = {};
    updateScrollBars();
    viewport()->update();
}

void TerminalView::setCaret(TextPos pos, bool keepAnchor)
{
    // Text still waiting goes in first, so that the clamp below is made against the full document.
    emit textWanted();
    ensureMetrics();
    // A caret placed on purpose stands; a move to the end still to come is dropped.
    m_caretToEnd.stop();
    // The place may lie outside the text; from here on the caret is one the document holds.
    m_caret = m_document.clamp(pos);
    if (!keepAnchor)
        m_anchor = m_caret;
    m_followCaret = false;
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    m_announcer.tellCaret(m_caret, m_anchor);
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
    // An active timer stands for a move that is still owed; moveCaretToEnd stops it, so the move
    // is not made twice.
    if (m_caretToEnd.isActive())
        moveCaretToEnd();
}

void TerminalView::moveCaretToEnd()
{
    m_caretToEnd.stop();
    // A selection may span many lines, and dropping it changes how they all look. Without one,
    // only the old caret's place needs to be drawn again.
    if (hasSelection())
        viewport()->update();
    else
        m_changed.mark(m_caret.line, m_document.x(m_caret));
    m_caret = m_anchor = m_document.end();
    // Scrolling is left to showFrame, so several moves within one frame cost a single scroll.
    m_followCaret = true;
    // While text arrives the caret stays lit; it blinks again once the text pauses.
    m_blink.keepLit(hasFocus());
    requestFrame();
}

void TerminalView::copy() const
{
    // Without a selection the clipboard keeps what it has.
    if (!hasSelection())
        return;
    QApplication::clipboard()->setText(TerminalEditing::toClipboard(selectedText()));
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
    // Pasted text goes into the box only; typed is not raised for it.
    replaceSelection(TerminalEditing::fromClipboard(QApplication::clipboard()->text(mode)));
}

void TerminalView::selectAll()
{
    // The anchor goes to the start directly, and setCaret is told to keep it.
    m_anchor = {};
    setCaret(m_document.end(), true);
}

void TerminalView::replaceSelection(QByteArrayView bytes)
{
    ensureMetrics();
    // The lower end of the selection. The removal leaves the text before it alone, so it still
    // holds as the place for the insertion.
    const TextPos from = std::min(m_anchor, m_caret);
    const bool told = TerminalAnnouncer::listening();
    // The offset and the copy of the removed text serve the announcement, and the copy, which can
    // be large, is made only when someone listens.
    if (told)
        m_announcer.tellAppended();
    const qsizetype offset = m_document.offset(from);
    // Must be read before the removal, while anchor and caret still enclose the text.
    const QByteArray removed = told && hasSelection() ? selectedText() : QByteArray();
    m_document.remove(m_anchor, m_caret);
    const TextPos after = bytes.isEmpty() ? from : m_document.insert(from, bytes);
    if (told)
        m_announcer.tellReplaced(offset, removed, bytes);
    updateScrollBars();
    // Anchor and caret still hold the places from before the edit until this call sets both to the
    // end of what was inserted.
    setCaret(after);
}

void TerminalView::offerSelection() const
{
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(TerminalEditing::toClipboard(selectedText()), QClipboard::Selection);
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    ensureMetrics();
    catchUpCaret();
    const QByteArray bytes = TerminalRules::keyBytes(event->key(), event->modifiers(), event->text());
    // Raised whatever the box then does with the key: Ctrl+V emits byte 22 and, where it is the
    // paste shortcut, pastes as well; Enter emits CR alone while the box receives CR LF. Delete
    // emits nothing yet still edits the text.
    if (!bytes.isEmpty())
        emit typed(bytes);
    applyKey(event, bytes);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    catchUpCaret();
    // Only committed text counts; a composition in progress is not shown. "é" becomes the byte
    // 0xE9, while "€" lies outside Latin-1 and becomes "?".
    const QByteArray bytes = TerminalRules::toBytes(event->commitString());
    if (!bytes.isEmpty()) {
        emit typed(bytes);
        if (printsAll(bytes))
            replaceSelection(bytes);
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const int x = TerminalScreen::toPixels(m_document.x(m_caret)) - horizontalScrollBar()->value();
        const int y = int(m_caret.line - verticalScrollBar()->value()) * m_glyphs.lineHeight();
        // The place is worked out in viewport coordinates and then mapped to the widget, whose
        // coordinates the input method query expects.
        return QRect(viewport()->mapTo(this, QPoint(x, y)), QSize(TerminalScreen::kCaretWidth, m_glyphs.lineHeight()));
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalView::applyKey(QKeyEvent *event, const QByteArray &bytes)
{
    // The order decides: editing shortcuts are tried before the bytes are looked at, so Ctrl+C
    // copies although it also carries byte 3.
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
        using TerminalEditing::Move;
        // With nothing selected, the anchor moves one character away, so that the neighbour
        // becomes the selection that is then removed.
        if (!hasSelection())
            m_anchor = moved(m_caret, event->key() == Qt::Key_Delete ? Move::NextChar : Move::PreviousChar);
        replaceSelection({});
    } else if (!bytes.isEmpty() && printsAll(bytes)) {
        replaceSelection(bytes);
    } else {
        // Bytes that do not print, such as 27 for Esc, have already been emitted by keyPressEvent
        // but are not put into the text. The ignored event goes on to the parent widget.
        event->ignore();
    }
}

bool TerminalView::applyMove(QKeyEvent *event)
{
    const std::optional<TerminalKeys::KeyMove> key = TerminalKeys::moveFor(event);
    if (!key)
        return false;
    // A move that selects keeps the anchor; any other one collapses the selection at the new
    // caret.
    setCaret(moved(m_caret, key->move), key->select);
    if (key->select)
        offerSelection();
    return true;
}

TextPos TerminalView::moved(TextPos from, TerminalEditing::Move move) const
{
    return TerminalEditing::moved(m_document, from, move, visibleLines());
}

int TerminalView::visibleLines() const
{
    // A line cut off at the bottom is not counted: 100 pixels with lines of 16 give 6. At least 1
    // is returned, so a very low box still pages and scrolls by a line.
    return std::max(1, viewport()->height() / m_glyphs.lineHeight());
}

void TerminalView::updateScrollBars()
{
    if (!m_metricsReady) {
        // An empty box scrolls nowhere; its bars are set when it is first measured.
        if (m_document.size() == 0)
            return;
        // ensureMetrics calls this method again once the flag is set, and that inner call does the
        // work, hence the return.
        ensureMetrics();
        return;
    }
    // Remembered so that showFrame can skip this method while neither value has changed.
    m_barsLines = m_document.lineCount();
    m_barsWidth = m_document.maxWidth();
    const int lines = visibleLines();
    verticalScrollBar()->setPageStep(lines);
    // The bar's value is the index of the top line: with 100 lines of which 30 fit, it runs from 0
    // to 70.
    QuietScrollBar::setRangeQuietly(verticalScrollBar(), int(std::max<qsizetype>(0, m_document.lineCount() - lines)));
    const int width = viewport()->width();
    // A widest line of 500.2 pixels gives 501 + 2 + 4 = 507, so a viewport of 400 can scroll by
    // 107. toPixels stops at half the int range, which leaves room for the additions.
    const int content = TerminalScreen::toPixels(std::ceil(m_barsWidth)) + TerminalScreen::kCaretWidth + kMargin;
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(kHorizontalStep);
    QuietScrollBar::setRangeQuietly(horizontalScrollBar(), std::max(0, content - width));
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
    const int x = TerminalScreen::toPixels(m_document.x(pos));
    const int width = viewport()->width();
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - width / 4));
    else if (x + TerminalScreen::kCaretWidth > horizontal->value() + width)
        horizontal->setValue(x + TerminalScreen::kCaretWidth + kMargin - width);
}

QRect TerminalView::characterRect(TextPos pos) const
{
    pos = m_document.clamp(pos);
    const QByteArrayView line = m_document.line(pos.line);
    const double left = m_document.x(pos) - horizontalScrollBar()->value();
    const double width
        = pos.column < line.size() ? m_document.advance(line[pos.column]) : double(TerminalScreen::kCaretWidth);
    const int top = int(pos.line - verticalScrollBar()->value()) * m_glyphs.lineHeight();
    // The width is rounded up and is at least one pixel, so the rectangle is never empty in width.
    // At the end of a line, where no character stands, it has the caret's width.
    const QRect area(TerminalScreen::toPixels(left), top, std::max(1, int(std::ceil(width))), m_glyphs.lineHeight());
    return area.translated(viewport()->mapTo(this, QPoint()));
}

TextPos TerminalView::positionAt(QPoint point) const
{
    return posAt(viewport()->mapFrom(this, point));
}

TextPos TerminalView::posAt(QPoint point) const
{
    const qsizetype line = std::clamp<qsizetype>(
        verticalScrollBar()->value() + point.y() / m_glyphs.lineHeight(), 0, m_document.lineCount() - 1);
    return { line, m_document.columnAt(line, point.x() + horizontalScrollBar()->value()) };
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    ensureMetrics();
    QPainter painter(viewport());
    painter.setFont(font());
    // The caret shows only with the focus and in the lit half of its blink.
    const TerminalPainter::Marks marks { m_anchor, m_caret, hasFocus() && m_blink.lit() };
    TerminalPainter(m_document, m_glyphs, inView()).paint(painter, event->region(), marks);
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Page steps and ranges follow from the viewport's size.
    updateScrollBars();
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    ensureMetrics();
    // Any owed move to the end is made first, so that a Shift click extends the selection from
    // there and not from the older caret.
    catchUpCaret();
    const TextPos at = posAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        setCaret(at, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        // Drops the selection first, so that the paste inserts at the click and replaces nothing.
        setCaret(at);
        pasteFrom(QClipboard::Selection);
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    ensureMetrics();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    setCaret(posAt(point), true);
    // Passes on where the pointer is held, so that dragScroll can carry the selection on while the
    // mouse stays still.
    m_drag.heldAt(point, viewport()->rect());
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.stop();
    if (event->button() == Qt::LeftButton)
        offerSelection();
}

void TerminalView::dragScroll()
{
    // One step is a line high and kHorizontalStep wide. setCaret scrolls the place into view,
    // which is what moves the text during the drag.
    setCaret(posAt(m_drag.beyond(viewport()->rect(), QSize(kHorizontalStep, m_glyphs.lineHeight()))), true);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    ensureMetrics();
    if (event->button() != Qt::LeftButton)
        return;
    const auto [start, end] = TerminalEditing::wordAt(m_document, posAt(event->position().toPoint()));
    // Set directly, since setCaret below moves the caret alone. The button's release then offers
    // the word as the primary selection.
    m_anchor = start;
    setCaret(end, true);
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, &TerminalView::copy)->setEnabled(hasSelection());
    menu.addAction(tr("&Paste"), this, &TerminalView::paste)->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TerminalView::selectAll);
    // exec runs its own event loop, so text can go on arriving while the menu is open; which
    // entries are enabled was settled before that.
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
    // paintEvent leaves the caret out without the focus, so this repaint removes it.
    viewport()->update();
}

void TerminalView::restartBlink()
{
    m_blink.restart(hasFocus());
}

void TerminalView::updateCaret()
{
    const qsizetype line = m_caret.line - verticalScrollBar()->value();
    const int x = TerminalScreen::toPixels(m_document.x(m_caret)) - horizontalScrollBar()->value();
    const int height = m_glyphs.lineHeight();
    // One pixel is added on either side of the caret, making the strip 4 wide. If the caret is out
    // of view the rectangle lies outside the viewport and nothing is drawn.
    viewport()->update(QRect(x - 1, int(line) * height, TerminalScreen::kCaretWidth + 2, height));
}

void TerminalView::timerEvent(QTimerEvent *event)
{
    // A QBasicTimer fires again until it is stopped. showFrame and moveCaretToEnd each stop their
    // own; without that, the caret's timer of 0 ms would keep the event loop busy.
    if (event->timerId() == m_frame.timerId())
        showFrame();
    else if (event->timerId() == m_caretToEnd.timerId())
        moveCaretToEnd();
    else
        QAbstractScrollArea::timerEvent(event);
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
    // dy counts lines, as the vertical bar does, while dx is already in pixels: dy = -3 with lines
    // of 16 shifts the picture up by 48. A long jump could overflow an int, so the product is 64
    // bits wide; it is narrowed only once known to be less than the viewport's height.
    const qint64 pixels = qint64(dy) * m_glyphs.lineHeight();
    if (std::abs(pixels) >= viewport()->height() || std::abs(dx) >= viewport()->width())
        viewport()->update();
    else
        viewport()->scroll(dx, int(pixels));
}
