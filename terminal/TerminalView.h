// SPDX-License-Identifier: MIT
#pragma once

#include "CaretBlink.h"
#include "ChangedLines.h"
#include "DragScroll.h"
#include "TerminalAnnouncer.h"
#include "TerminalDocument.h"
#include "TerminalEditing.h"
#include "TerminalGlyphs.h"
#include "TerminalScreen.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QString>

// The terminal's text box: green on black, never wrapped, both scroll bars, edited like a plain
// text box. It draws only the lines and the part of a line in view, so that neither a long session
// nor a line of megabytes without a break slows it down. Control characters, the codes 128-159 and
// the soft hyphen show as dim symbols (^C, ^I for a tab, <9B>, -) while the text keeps the real bytes.
//
// The widget ties the box's parts together: the text (TerminalDocument) and how it is edited
// (TerminalEditing, TerminalKeys), how its bytes show (TerminalGlyphs), the painter
// (TerminalPainter) and what to draw again at a frame (ChangedLines), the scroll bars (QuietScrollBar,
// BandedBarStyle), the caret's blink (CaretBlink), a drag beyond the text (DragScroll) and the
// announcements to assistive technology (TerminalAnnouncer, TerminalAccessible).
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
    void applyKey(QKeyEvent *event, const QByteArray &bytes);
    bool applyMove(QKeyEvent *event);
    TextPos moved(TextPos from, TerminalEditing::Move move) const;
    void replaceSelection(QByteArrayView bytes);
    // The selection as the X11 primary selection, as other text boxes give theirs.
    void offerSelection() const;
    void pasteFrom(QClipboard::Mode mode);
    void dragScroll();
    void fontChanged();
    void ensureMetrics();
    // Where the text stands on the screen now.
    TerminalScreen inView() const;
    void updateScrollBars();
    void ensureCaretVisible() { ensureVisible(m_caret); }
    void restartBlink();
    void updateCaret();
    void moveCaretToEnd();
    void catchUpCaret(); // text waiting to be appended, then the caret's move to the end, if still to come, now
    int visibleLines() const;
    TextPos posAt(QPoint point) const;

    TerminalDocument m_document;
    TerminalGlyphs m_glyphs;
    TerminalAnnouncer m_announcer { this, m_document };
    ChangedLines m_changed;
    CaretBlink m_blink;
    DragScroll m_drag;
    TextPos m_caret;
    TextPos m_anchor;
    QBasicTimer m_caretToEnd;
    bool m_followCaret = false;
    QBasicTimer m_frame;
    QElapsedTimer m_lastFrame;
    bool m_metricsReady = false;
    // What the scroll bars were last set for.
    qsizetype m_barsLines = -1;
    double m_barsWidth = -1;
};
