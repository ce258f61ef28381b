// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalDocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QString>
#include <array>
#include <utility>

// The terminal's text box: green on black, never wrapped, both scroll bars, edited like a plain
// text box. It draws only the lines and the part of a line in view, so that neither a long session
// nor a line of megabytes without a break slows it down. Control characters, the codes 128-159 and
// the soft hyphen show as dim symbols (^C, ^I for a tab, <9B>, -) while the text keeps the real bytes.
class TerminalView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TerminalView(QWidget *parent = nullptr);

    const TerminalDocument &document() const { return m_document; }
    QByteArray text() const { return m_document.text(); }

    // Adds text at the end (CR LF starts a line); caret and selection stay where they are.
    void appendText(QByteArrayView text);
    void clear();

    TextPos caret() const { return m_caret; }
    // The other end of the selection; the caret itself when nothing is selected.
    TextPos anchor() const { return m_anchor; }
    void setCaret(TextPos pos, bool keepAnchor = false);
    bool hasSelection() const { return m_anchor != m_caret; }
    QByteArray selectedText() const { return m_document.text(m_anchor, m_caret); }
    // Once the current event has been dealt with, puts the caret after the last character and the
    // end of the text in view, as Ctrl+End does.
    void moveCaretToEndLater();

    // Brings scroll bars and caret up to date and repaints now, without waiting for the next frame.
    void showFrame();
    // Draws what changed at the next frame, at most a frame from now.
    void requestFrame();
    // A frame was drawn less than a frame ago: text keeps arriving.
    bool showingFrames() const;

    // Where a character stands, in the box's own coordinates, and the place nearest to a point.
    QRect characterRect(TextPos pos) const;
    TextPos positionAt(QPoint point) const;
    // Scrolls so that a place is in view; the caret stays.
    void ensureVisible(TextPos pos);

    void copy() const;
    void cut();
    void paste();
    void selectAll();

    // Gives the text its mouse pointer, the I-beam, read from the cursor theme; the box has the
    // default pointer until then, so that whoever builds it says when the theme is read.
    void useTextPointer();

signals:
    // The bytes that a key press adds to the typed line, raised before the box applies the key.
    void typed(const QByteArray &bytes);
    // A frame is about to be drawn, or a key, a click or a caret placed on purpose is about to act:
    // text waiting to be appended goes in now.
    void textWanted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Move {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument
    };

    void applyKey(QKeyEvent *event, const QByteArray &bytes);
    bool applyMove(QKeyEvent *event);
    TextPos moved(TextPos from, Move move) const;
    void replaceSelection(QByteArrayView bytes);
    // The selection as the X11 primary selection, as other text boxes give theirs.
    void offerSelection() const;
    // Tells assistive technology, where one listens, of text appended since it was last told, and of
    // a caret or selection that moved since.
    void announceInserted();
    void announceCaret();
    void pasteFrom(QClipboard::Mode mode);
    QString clipboardText() const;
    void dragScroll();
    void fontChanged();
    void ensureMetrics();
    // Lines from this one to the last have changed since the last frame, the first of them from x on.
    void markChanged(qsizetype line, double x);
    void updateChanged();
    void updateScrollBars();
    void ensureCaretVisible() { ensureVisible(m_caret); }
    void restartBlink();
    void moveCaretToEnd();
    void catchUpCaret(); // text waiting to be appended, then the caret's move to the end, if still to come, now
    int visibleLines() const;
    TextPos posAt(QPoint point) const;
    // Draws the part of a line between left and right.
    void paintLine(
        QPainter &painter, qsizetype index, int y, double left, double right, TextPos selFrom, TextPos selTo) const;

    TerminalDocument m_document;
    TextPos m_caret;
    TextPos m_anchor;
    QBasicTimer m_caretToEnd;
    bool m_blinkHeld = false;
    bool m_followCaret = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    QBasicTimer m_frame;
    QElapsedTimer m_lastFrame;
    QBasicTimer m_dragScroll;
    QPoint m_dragPoint;
    std::array<QString, 256> m_labels;
    std::array<bool, 256> m_symbol {};
    bool m_metricsReady = false;
    int m_lineHeight = 1;
    int m_ascent = 0;
    // How far the ink of a character may reach above and below its line.
    int m_inkAbove = 0;
    int m_inkBelow = 0;
    int m_inkAside = 0;
    qsizetype m_changedFrom = -1;
    double m_changedX = 0;
    // Where the appended text that assistive technology has not been told of starts (-1: none), and
    // the caret and selection it was last told of.
    qsizetype m_insertedFrom = -1;
    qsizetype m_toldCaret = 0;
    std::pair<qsizetype, qsizetype> m_toldSelection { 0, 0 };
    // What the scroll bars were last set for.
    qsizetype m_barsLines = -1;
    double m_barsWidth = -1;
};
