// SPDX-License-Identifier: MIT
#include "MainWindow.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "WindowTest.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

// Tests the terminal of a real main window from the outside: bytes go in through the test port or
// as key, mouse and input method events on the box, and come out as the box's text, the typed line
// that waits for Enter, and what was written to the port. A new window is made for each test row,
// so nothing carries over. Received text is in the box as soon as the port's event is done, but
// the caret follows later, so tests wait for the caret before they place it, select, or compare
// pictures. The last tests compare pixels: drawing by parts must give the same picture as drawing
// whole.
Q_DECLARE_METATYPE(TextPos)

namespace {

// The smallest rectangle that holds every pixel in which two pictures of one size differ.
QRect differingArea(const QImage &a, const QImage &b)
{
    // Starts as a null rectangle, which a union ignores, so equal pictures give a null result.
    // Pixels that differ at (2, 3) and (5, 4) give x 2, y 3, 4 wide and 2 high. Only the area both
    // pictures share is scanned, so a difference in size has to be checked by the caller.
    QRect area;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

char *toString(const TextPos &pos)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pos.line).arg(pos.column));
}

// The terminal in the main window: received text, typed lines, Clear.
class tst_Terminal : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void display_data();
    void display();
    void beepsSoundBeforeTheTextShows();
    void otherEventsChangeNothing_data();
    void otherEventsChangeNothing();
    void caretGoesToTheEndAfterTheEvent();
    void trickleTakenAtEachFrame();
    void floodTailTakenAtOnce();
    void trickleFramesGoOnUnasked();
    void longLineKeptWhole();

    void typing_data();
    void typing();
    void boxEditing_data();
    void boxEditing();
    void clearLeavesTheTypedLine();
    void receivedWhileTypingIsNeverSent();
    void composedCharacterIsTyped();
    void pasteIsNotTyped();
    void copySelection();
    void keyRightAfterReceivedTextGoesAtTheEnd();
    void mouseSelects();
    void keyboardSelectionIsThePrimarySelection_data();
    void keyboardSelectionIsThePrimarySelection();

    void trickleShowsWhatAWholeRepaintShows_data();
    void trickleShowsWhatAWholeRepaintShows();
    void scrollBarsLookAsTheStyleDrawsThem_data();
    void scrollBarsLookAsTheStyleDrawsThem();

private:
    // The box as it stands on the screen, and as it is drawn afresh.
    QImage boxOnScreen() const;
    QImage boxDrawnAfresh() const;

    // The name is the object name set in the window, not the text on the button; findChild gives
    // null when nothing matches.
    QPushButton *button(const char *name) const { return m_window->findChild<QPushButton *>(QLatin1String(name)); }

    // Both pointers belong to the window of the current row: init sets them again each time, and
    // they must not be used once cleanup has dropped that window.
    Terminal *m_terminal = nullptr;
    TerminalView *m_buffer = nullptr;
};

// Qt Test runs this before every data row, not just once per test function, so each row begins
// with an empty box, an empty typed line and a port that has not been opened yet.
void tst_Terminal::init()
{
    QVERIFY(newWindow());
    // On X without a window manager, nothing else makes the window active.
    window()->activateWindow();
    // QApplication::focusWidget() gives null while no window of the program is active, so the
    // focus checks in the tests below would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(window()));
    m_terminal = m_window->terminal();
    m_buffer = m_window->findChild<TerminalView *>(QStringLiteral("buffer"));
    QVERIFY(m_buffer);
    // The widget found by its object name must be the one the terminal itself works on; otherwise
    // the tests would send keys to one box and read the text of another.
    QCOMPARE(m_terminal->box(), m_buffer);
}

// Also runs after a row that failed, so a window left in an odd state does not reach the next row.
void tst_Terminal::cleanup()
{
    dropWindow();
}

// Every CR and every LF is a line break of its own, shown as CR LF. That is why "A\r\nB" gives two
// breaks, and why it makes no difference whether the pair comes in one piece or in two. BEL is
// counted as a beep and leaves no trace in the text.
void tst_Terminal::display_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("beeps");

    QTest::newRow("CR") << QByteArrayList { "A\rB" } << QByteArray("A\r\nB") << 0;
    QTest::newRow("LF") << QByteArrayList { "A\nB" } << QByteArray("A\r\nB") << 0;
    QTest::newRow("CR LF") << QByteArrayList { "A\r\nB" } << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("LF CR") << QByteArrayList { "A\n\rB" } << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("CR ends one piece, LF starts the next")
        << QByteArrayList { "A\r", "\nB" } << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("BEL BEL") << QByteArrayList { "\a\a" } << QByteArray() << 2;
    QTest::newRow("BEL inside text") << QByteArrayList { "A\aB", "\a" } << QByteArray("AB") << 2;
    // The length is given because the first byte is NUL: without it the array would end there and
    // the row would test nothing.
    const QByteArray controls("\0\b\t\x1b\x7f\x80\x9b\xad\xff", 9);
    QTest::newRow("NUL BS TAB ESC 128-255 kept") << QByteArrayList { controls } << controls << 0;
    QTest::newRow("empty") << QByteArrayList { "" } << QByteArray() << 0;
    QTest::newRow("pieces add up") << QByteArrayList { "one", "", "two\n" } << QByteArray("onetwo\r\n") << 0;
}

// The road of received text: the port's receive event, display, focus to buffer, caret to the end.
void tst_Terminal::display()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, text);
    QFETCH(int, beeps);
    QVERIFY(m_port->open());
    // Puts the focus elsewhere first, so that the check below proves that receiving moved it to
    // the box. The rows with only bells or an empty piece show that this happens even when no text
    // is added.
    button("EXIT")->setFocus();
    for (const QByteArray &piece : pieces)
        m_port->receive(piece);
    QCOMPARE(m_terminal->text(), text);
    QCOMPARE(m_terminal->textSize(), text.size());
    QCOMPARE(m_beeper->count, beeps);
    QCOMPARE(QApplication::focusWidget(), m_buffer);
    // This has to be a waiting check, as the caret is moved only after the receive event has
    // returned. The two checks after it hold that received bytes are neither echoed to the port
    // nor taken for typed ones.
    QTRY_COMPARE(m_buffer->caret(), m_buffer->document().end());
    QCOMPARE(m_port->written, QByteArray());
    QCOMPARE(m_terminal->keyline(), QByteArray());
}

void tst_Terminal::beepsSoundBeforeTheTextShows()
{
    m_port->receive("before\n");
    button("EXIT")->setFocus();
    QByteArrayList seen;
    QList<QWidget *> focus;
    // Runs inside each beep and notes what the user would see at that moment. Both bells of
    // "A\aB\a" must find the old text and the old focus, although the first stands behind the A:
    // all the bells of a piece sound before any of its text is shown.
    m_beeper->onBeep = [&] {
        seen << m_terminal->text();
        focus << QApplication::focusWidget();
    };
    m_port->receive("A\aB\a");
    QCOMPARE(seen, (QByteArrayList { "before\r\n", "before\r\n" }));
    QCOMPARE(focus, (QList<QWidget *> { button("EXIT"), button("EXIT") }));
    QCOMPARE(m_terminal->text(), QByteArray("before\r\nAB"));
}

void tst_Terminal::otherEventsChangeNothing_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("the line opens") << QStringLiteral("opened");
    QTest::newRow("the line is lost") << QStringLiteral("lineLost");
}

void tst_Terminal::otherEventsChangeNothing()
{
    QFETCH(QString, event);
    m_port->receive("shown");
    button("EXIT")->setFocus();
    // Input waits in the port without a receive event.
    m_port->blockSignals(true);
    // With its signals blocked the port stores these bytes but cannot announce them, so only a
    // terminal that reads on some other event would show them.
    m_port->receive("waiting");
    m_port->blockSignals(false);
    QVERIFY(m_port->open());
    // The line is opened in both rows, so the row for the lost line covers both events, one after
    // the other.
    if (event == QLatin1String("lineLost"))
        m_port->hangUp();
    QCOMPARE(m_terminal->text(), QByteArray("shown"));
    QCOMPARE(QApplication::focusWidget(), button("EXIT"));
    // Reading the port here gives the bytes back, which proves that they were still in it and had
    // not been taken and dropped.
    QCOMPARE(m_port->readAll(), QByteArray("waiting"));
}

void tst_Terminal::caretGoesToTheEndAfterTheEvent()
{
    m_port->receive("first line\nsecond");
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 1, 6 }));
    // Moves the caret away from the end, so that its later move can be told from standing still.
    // It ends in column 15: 6 characters of "second" and 9 of " and more".
    m_buffer->setCaret({ 0, 3 });
    m_port->receive(" and more");
    // The caret moves once the receive event has been dealt with, not inside it.
    QCOMPARE(m_buffer->caret(), (TextPos { 0, 3 }));
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 1, 15 }));
    QTRY_COMPARE(m_buffer->verticalScrollBar()->value(), m_buffer->verticalScrollBar()->maximum());
}

// After a take of a trickle the terminal takes again at the box's next frame without being told, as
// the real port leaves a trickle in the kernel for the next take; a frame that finds nothing ends that.
void tst_Terminal::trickleTakenAtEachFrame()
{
    QVERIFY(m_port->open());
    // Counts the box's frames. Each wait() below returns only after a further frame, so the text
    // is compared after the terminal had its chance to take.
    QSignalSpy frames(m_buffer, &TerminalView::textWanted);
    m_port->receive("a");
    // Unlike receive, arrive leaves the byte in the port without an event. It can reach the text
    // only because the take of "a" made the terminal take again at the next frame.
    m_port->arrive("b");
    QTRY_COMPARE(m_terminal->text(), QByteArray("ab"));
    // A frame that finds nothing new, if none did yet.
    m_buffer->requestFrame();
    QVERIFY(frames.wait());
    m_port->arrive("c");
    m_buffer->requestFrame();
    QVERIFY(frames.wait());
    // The frame before found nothing and ended the taking, so this frame must leave "c" in the
    // port. If it were taken, the terminal would go on reading at every frame with no trickle to
    // read.
    QCOMPARE(m_terminal->text(), QByteArray("ab"));
    // An event that brings no bytes of its own still makes the terminal take, and the take finds
    // the "c" left from before.
    m_port->receive({});
    QCOMPARE(m_terminal->text(), QByteArray("abc"));
}

// A few bytes after a flood's worth are its tail or a pause in it: the terminal takes again as soon
// as the event is done, not at the next frame, so that the real port, which leaves what follows a
// small take in the kernel, never holds a flood for a frame.
void tst_Terminal::floodTailTakenAtOnce()
{
    QVERIFY(m_port->open());
    // The 600 bytes make the take before "x" a large one. The single "x" alone would count as a
    // trickle, and "yz" would then wait for the next frame.
    m_port->receive(QByteArray(600, 'f'));
    m_port->receive("x");
    m_port->arrive("yz");
    // The events due now, not the box's next frame (16 ms away).
    QCoreApplication::processEvents();
    QVERIFY2(m_terminal->text().endsWith("xyz"), m_terminal->text().right(3).constData());
}

// A frame that takes a trickle asks for the next one: the box stops its clock after each frame, and
// the real port tells of a trickle's next bytes only when a take is late. Here a byte arrives during
// each frame, after its take, and waits for the next.
void tst_Terminal::trickleFramesGoOnUnasked()
{
    QVERIFY(m_port->open());
    QByteArray sent("ab");
    const QObject board; // the connection ends with the test
    connect(m_buffer, &TerminalView::textWanted, &board, [&] {
        if (sent.size() < 6) {
            // The next letter follows from the count so far: with "ab" sent, 'a' + 2 is "c", and
            // the last one, sent when five are out, is "f". Each letter is found only if the frame
            // before asked for another, so one frame left out would end the text early.
            sent += char('a' + sent.size());
            m_port->arrive(sent.right(1));
        }
    });
    m_port->receive("a");
    m_port->arrive("b");
    QTRY_COMPARE(m_terminal->text(), QByteArray("abcdef"));
}

void tst_Terminal::longLineKeptWhole()
{
    // A line of 1048576 bytes, sent in 256 pieces of 4096. Every 997th byte is a letter that
    // depends on its position, such as "j" at 997, so a piece that is lost, doubled or out of
    // order shows up in the comparison; a line of nothing but "x" would hide a swap.
    QByteArray line(1 << 20, 'x');
    for (qsizetype i = 0; i < line.size(); i += 997)
        line[i] = char('a' + i % 26);
    for (qsizetype i = 0; i < line.size(); i += 4096)
        m_port->receive(line.mid(i, 4096));
    m_port->receive("\nend");
    QCOMPARE(m_terminal->text(), line + "\r\nend");
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 1, 3 }));
    QTRY_VERIFY(m_buffer->horizontalScrollBar()->maximum() > m_buffer->width());
    // The user can still type at the end and edit the long line.
    m_buffer->setCaret({ 0, line.size() });
    // Backspace takes the last byte and Z fills its place, so the line keeps its length and the
    // text behind it must not move.
    QTest::keyClick(m_buffer, Qt::Key_Backspace);
    QTest::keyClick(m_buffer, 'Z');
    QCOMPARE(m_terminal->text(), line.first(line.size() - 1) + "Z\r\nend");
}

// Three results are kept apart for each row: the bytes written to the port, the text in the box,
// and the typed line that still waits. Enter writes the waiting line with a CR and empties it;
// before Enter nothing is written.
void tst_Terminal::typing_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("keyline");

    QTestEventList ab;
    ab.addKeyClick('A');
    ab.addKeyClick('B');
    // Copying a QTestEventList clones its events, so adding Enter here leaves the first list as it
    // is for the row without Enter.
    QTestEventList abEnter = ab;
    abEnter.addKeyClick(Qt::Key_Return);
    QTest::newRow("A B Enter") << abEnter << true << QByteArray("AB\r") << QByteArray("AB\r\n") << QByteArray();
    QTest::newRow("nothing before Enter") << ab << true << QByteArray() << QByteArray("AB") << QByteArray("AB");
    // With the port closed, Enter still breaks the line in the box and empties the typed line. The
    // keys are dropped, not kept for when the port opens, and no message appears.
    QTest::newRow("port closed") << abEnter << false << QByteArray() << QByteArray("AB\r\n") << QByteArray();

    QTestEventList backspace;
    backspace.addKeyClick('A');
    backspace.addKeyClick(Qt::Key_Backspace);
    backspace.addKeyClick('B');
    backspace.addKeyClick(Qt::Key_Return);
    // The two records part here: the box loses the A, but the typed line keeps both the A and the
    // Backspace, and the other end gets "A\bB\r".
    QTest::newRow("A Backspace B Enter") << backspace << true << QByteArray("A\bB\r") << QByteArray("B\r\n")
                                         << QByteArray();

    QTestEventList ctrlC;
    ctrlC.addKeyClick('A');
    ctrlC.addKeyClick(Qt::Key_C, Qt::ControlModifier);
    QTest::newRow("Ctrl+C collected") << ctrlC << true << QByteArray() << QByteArray("A") << QByteArray("A\x03");
    // The row above holds its own copy of the keys, so Enter can be added to the same list for the
    // next one.
    ctrlC.addKeyClick(Qt::Key_Return);
    QTest::newRow("Ctrl+C goes with Enter")
        << ctrlC << true << QByteArray("A\x03\r") << QByteArray("A\r\n") << QByteArray();

    // The line holds the keys in the order typed, wherever the caret was.
    QTestEventList moved;
    // After A and Left, the B goes in front, so the box shows "BA" while the line holds "AB".
    // Home, End, F1 and Shift have no character, and Delete at the end finds nothing to remove, so
    // neither record changes further.
    moved.addKeyClick('A');
    moved.addKeyClick(Qt::Key_Left);
    moved.addKeyClick('B');
    moved.addKeyClick(Qt::Key_Home);
    moved.addKeyClick(Qt::Key_End);
    moved.addKeyClick(Qt::Key_F1);
    moved.addKeyClick(Qt::Key_Delete);
    moved.addKeyClick(Qt::Key_Shift);
    QTest::newRow("keys without a character add nothing")
        << moved << true << QByteArray() << QByteArray("BA") << QByteArray("AB");

    QTestEventList esc;
    esc.addKeyClick('A');
    esc.addKeyClick(Qt::Key_Escape);
    esc.addKeyClick(Qt::Key_Return);
    QTest::newRow("Esc goes out, shows nothing")
        << esc << true << QByteArray("A\x1b\r") << QByteArray("A\r\n") << QByteArray();

    QTestEventList twoLines = abEnter;
    twoLines.addKeyClick('c');
    twoLines.addKeyClick(Qt::Key_Enter, Qt::KeypadModifier);
    QTest::newRow("two lines") << twoLines << true << QByteArray("AB\rc\r") << QByteArray("AB\r\nc\r\n")
                               << QByteArray();
}

void tst_Terminal::typing()
{
    QFETCH(QTestEventList, keys);
    QFETCH(bool, portOpen);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, keyline);
    if (portOpen)
        QVERIFY(m_port->open());
    // The port is left closed unless the row asks for it, since the closed case is one of those
    // tested.
    m_buffer->setFocus();
    keys.simulate(m_buffer);
    QCOMPARE(m_port->written, sent);
    QCOMPARE(m_terminal->text(), shown);
    QCOMPARE(m_terminal->keyline(), keyline);
    QCOMPARE(m_messages->count(), 0);
}

// The box is edited as a plain text box is, whatever the keys add to the line.
void tst_Terminal::boxEditing_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<TextPos>("caret");

    // The keys make the lines "ab" and "c" and put the caret at (1, 0). Backspace there removes
    // the whole CR LF, not one byte of it, and the caret stays at the joint, (0, 2).
    QTestEventList join;
    join.addKeyClicks(QStringLiteral("ab"));
    join.addKeyClick(Qt::Key_Return);
    join.addKeyClick('c');
    join.addKeyClick(Qt::Key_Home);
    join.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("Backspace at a line's start joins it to the one before")
        << join << QByteArray("abc") << TextPos { 0, 2 };
    QTestEventList del;
    del.addKeyClicks(QStringLiteral("abc"));
    del.addKeyClick(Qt::Key_Left);
    del.addKeyClick(Qt::Key_Left);
    del.addKeyClick(Qt::Key_Delete);
    QTest::newRow("Delete takes the next character") << del << QByteArray("ac") << TextPos { 0, 1 };
    // Up goes from the end of "cd" to the first line and End to that line's last column, so the X
    // makes "abX" and leaves the caret at (0, 3).
    QTestEventList up;
    up.addKeyClicks(QStringLiteral("ab"));
    up.addKeyClick(Qt::Key_Return);
    up.addKeyClicks(QStringLiteral("cd"));
    up.addKeyClick(Qt::Key_Up);
    up.addKeyClick(Qt::Key_End);
    up.addKeyClick('X');
    QTest::newRow("Up and End") << up << QByteArray("abX\r\ncd") << TextPos { 0, 3 };
    QTestEventList replace;
    replace.addKeyClicks(QStringLiteral("abc"));
    replace.addKeyClick(Qt::Key_Home, Qt::ShiftModifier);
    replace.addKeyClick('Z');
    QTest::newRow("typing replaces the selection") << replace << QByteArray("Z") << TextPos { 0, 1 };
    QTestEventList all;
    all.addKeyClicks(QStringLiteral("ab"));
    all.addKeyClick(Qt::Key_Return);
    all.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    all.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("Ctrl+A, Backspace empties the box") << all << QByteArray() << TextPos { 0, 0 };
    // Two steps left from the end of "abcd" put the caret at column 2, and the break goes in
    // there. Compare the Enter after received text, which moves the caret to the end first.
    QTestEventList split;
    split.addKeyClicks(QStringLiteral("abcd"));
    split.addKeyClick(Qt::Key_Left);
    split.addKeyClick(Qt::Key_Left);
    split.addKeyClick(Qt::Key_Return);
    QTest::newRow("Enter inside a line splits it") << split << QByteArray("ab\r\ncd") << TextPos { 1, 0 };
}

void tst_Terminal::boxEditing()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QByteArray, shown);
    QFETCH(TextPos, caret);
    // The port stays closed, so Enter only edits the box here and nothing is sent.
    keys.simulate(m_buffer);
    QCOMPARE(m_terminal->text(), shown);
    QCOMPARE(m_buffer->caret(), caret);
}

void tst_Terminal::clearLeavesTheTypedLine()
{
    QVERIFY(m_port->open());
    m_port->receive("from the board\n");
    QTest::keyClick(m_buffer, 'A');
    QTest::mouseClick(button("Clear"), Qt::LeftButton);
    QCOMPARE(m_terminal->text(), QByteArray());
    QCOMPARE(QApplication::focusWidget(), m_buffer);
    // Clear empties the box alone. The A is gone from view but still waits, so Enter sends "AB\r"
    // while the box shows just the B typed afterwards. The focus goes back to the box so that
    // typing can go on without a click.
    QCOMPARE(m_terminal->keyline(), QByteArray("A"));
    QTest::keyClick(m_buffer, 'B');
    QTest::keyClick(m_buffer, Qt::Key_Return);
    QCOMPARE(m_port->written, QByteArray("AB\r"));
    QCOMPARE(m_terminal->text(), QByteArray("B\r\n"));
}

void tst_Terminal::receivedWhileTypingIsNeverSent()
{
    QVERIFY(m_port->open());
    QTest::keyClicks(m_buffer, QStringLiteral("AB"));
    // Moves the caret off the end, so that the wait below proves the received text pulled it to
    // column 5. Enter then breaks the line behind "xyz" instead of splitting it.
    QTest::keyClick(m_buffer, Qt::Key_Left);
    m_port->receive("xyz");
    QCOMPARE(m_terminal->text(), QByteArray("ABxyz"));
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 0, 5 }));
    QTest::keyClick(m_buffer, Qt::Key_Return);
    // Compares the single writes, not their sum: the line and its CR go out in one write, and none
    // of the received "xyz" is in it.
    QCOMPARE(m_port->writes, (QList<QByteArray> { "AB\r" }));
    QCOMPARE(m_terminal->text(), QByteArray("ABxyz\r\n"));
}

// A dead key and a letter, or a compose sequence, arrive as text committed by the input method.
void tst_Terminal::composedCharacterIsTyped()
{
    QVERIFY(m_port->open());
    QTest::keyClick(m_buffer, 'A');
    // Each character becomes one byte of Latin-1. U+00E9 has one, E9; the euro sign has none and
    // becomes "?", in the box as well as in what is sent.
    for (const QString &commit : { QStringLiteral("\u00e9"), QStringLiteral("\u20ac") }) {
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(m_buffer, &event);
    }
    QCOMPARE(m_terminal->text(), QByteArray("A\xe9?"));
    QTest::keyClick(m_buffer, Qt::Key_Return);
    QCOMPARE(m_port->written, QByteArray("A\xe9?\r"));
}

void tst_Terminal::pasteIsNotTyped()
{
    QVERIFY(m_port->open());
    QApplication::clipboard()->setText(QStringLiteral("P\nQ\u20ac"));
    QTest::keyClick(m_buffer, 'A');
    QTest::keyClick(m_buffer, Qt::Key_V, Qt::ControlModifier);
    // The pasted text goes into the box only, with its break turned into CR LF and the euro sign
    // into "?". The typed line gets the key itself, Ctrl+V as 0x16, so Enter sends "A\x16\r"
    // without the "P" and "Q".
    QCOMPARE(m_terminal->text(), QByteArray("AP\r\nQ?"));
    QTest::keyClick(m_buffer, Qt::Key_Return);
    QCOMPARE(m_port->written, QByteArray("A\x16\r"));
}

void tst_Terminal::keyRightAfterReceivedTextGoesAtTheEnd()
{
    QVERIFY(m_port->open());
    m_port->receive("first");
    // Lets the caret move still due from "first" happen now. Otherwise it could come after the
    // next line and undo the placing of the caret.
    QTest::qWait(0);
    m_buffer->setCaret({ 0, 2 });
    // No turn of the event loop between the text and the key: the key still lands behind the text.
    m_port->receive("second");
    QTest::keyClick(m_buffer, 'x');
    QCOMPARE(m_terminal->text(), QByteArray("firstsecondx"));
}

void tst_Terminal::copySelection()
{
    m_port->receive("one\ntwo\x1b");
    m_buffer->setCaret({ 0, 1 });
    // The true keeps the other end of the selection at (0, 1), so it runs across the break to
    // behind the ESC, the fourth character of the second line.
    m_buffer->setCaret({ 1, 4 }, true);
    QCOMPARE(m_buffer->selectedText(), QByteArray("ne\r\ntwo\x1b"));
    QTest::keyClick(m_buffer, Qt::Key_C, Qt::ControlModifier);
    // The clipboard gets the break as a plain LF, as other programs expect, while selectedText
    // keeps CR LF. Ctrl+C does two things at once: it copies, and it adds 0x03 to the typed line;
    // the box's text does not change.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ne\ntwo\x1b"));
    QCOMPARE(m_terminal->keyline(), QByteArray("\x03"));
    QCOMPARE(m_terminal->text(), QByteArray("one\r\ntwo\x1b"));
}

void tst_Terminal::mouseSelects()
{
    m_port->receive("hello world\nsecond");
    // The caret move still due after receiving has to be over before the mouse is used, as it
    // would otherwise disturb the selection.
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 1, 6 }));
    QWidget *area = m_buffer->viewport();
    const int row = QFontMetrics(m_buffer->font()).height() / 2;
    // One pixel right of the column's left edge lies inside its character, so rounding cannot put
    // the press in the column before. Half a font height down is the middle of the first line.
    // Dragging from column 0 to 5 then selects "hello", and column 8 lies in "world".
    const auto at = [&](qsizetype column) { return QPoint(int(m_buffer->document().x({ 0, column })) + 1, row); };
    QTest::mousePress(area, Qt::LeftButton, {}, at(0));
    QTest::mouseMove(area, at(5));
    QTest::mouseRelease(area, Qt::LeftButton, {}, at(5));
    QCOMPARE(m_buffer->selectedText(), QByteArray("hello"));
    QTest::mouseDClick(area, Qt::LeftButton, {}, at(8));
    QCOMPARE(m_buffer->selectedText(), QByteArray("world"));
    QCOMPARE(m_terminal->keyline(), QByteArray());
}

// The text is the same for each row, "hello world" above "second", and the caret starts at from.
// The last column is what the keys add to the typed line: nothing for the moves, but 0x01 for
// Ctrl+A.
void tst_Terminal::keyboardSelectionIsThePrimarySelection_data()
{
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QByteArray>("typed");

    const auto shift = [](Qt::Key key) { return QKeyCombination(Qt::ShiftModifier, key); };
    const auto ctrlShift = [](Qt::Key key) { return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key); };
    QTest::newRow("Shift+Right thrice") << TextPos { 0, 0 }
                                        << QList { shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right) }
                                        << QStringLiteral("hel") << QByteArray();
    QTest::newRow("Shift+Left") << TextPos { 0, 5 } << QList { shift(Qt::Key_Left) } << QStringLiteral("o")
                                << QByteArray();
    QTest::newRow("Shift+End") << TextPos { 0, 6 } << QList { shift(Qt::Key_End) } << QStringLiteral("world")
                               << QByteArray();
    // From column 6 the selection ends behind "secon", in column 5 of the line below, so Down does
    // not simply carry the column number over.
    QTest::newRow("Shift+Down, across a line break")
        << TextPos { 0, 6 } << QList { shift(Qt::Key_Down) } << QStringLiteral("world\nsecon") << QByteArray();
    QTest::newRow("Ctrl+Shift+End") << TextPos { 0, 6 } << QList { ctrlShift(Qt::Key_End) }
                                    << QStringLiteral("world\nsecond") << QByteArray();
    QTest::newRow("Ctrl+Shift+Home") << TextPos { 1, 3 } << QList { ctrlShift(Qt::Key_Home) }
                                     << QStringLiteral("hello world\nsec") << QByteArray();
    QTest::newRow("Ctrl+A") << TextPos { 0, 3 } << QList { QKeyCombination(Qt::ControlModifier, Qt::Key_A) }
                            << QStringLiteral("hello world\nsecond") << QByteArray("\x01");
    // A move without Shift selects nothing: the primary selection keeps what it held.
    QTest::newRow("Right alone") << TextPos { 0, 0 } << QList { QKeyCombination(Qt::Key_Right) }
                                 << QStringLiteral("before") << QByteArray();
}

// As in other text boxes on X11, selecting with the keys makes the selection the primary selection.
void tst_Terminal::keyboardSelectionIsThePrimarySelection()
{
    QFETCH(TextPos, from);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, primary);
    QFETCH(QByteArray, typed);
    QClipboard *clipboard = QApplication::clipboard();
    // Only the offscreen platform may skip. On any other one a missing primary selection fails the
    // next check, so the run meant for X cannot pass by testing nothing.
    if (!clipboard->supportsSelection() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("no primary selection on the offscreen platform; terminal_x11 runs this on X");
    QVERIFY2(clipboard->supportsSelection(), qPrintable(QGuiApplication::platformName()));
    // A known value put there first tells a selection that was not set from one that was; the row
    // without Shift expects to find it unchanged.
    clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
    m_port->receive("hello world\nsecond");
    QTRY_COMPARE(m_buffer->caret(), (TextPos { 1, 6 }));
    m_buffer->setCaret(from);
    for (const QKeyCombination key : keys)
        QTest::keyClick(m_buffer, key.key(), key.keyboardModifiers());
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), primary);
    // Ctrl+A is the board's ^A as well.
    QCOMPARE(m_terminal->keyline(), typed);
}

// Reads the pixels the window really has on the screen, with whatever partial drawing left there.
// The box's corner is mapped into the window because grabWindow counts from the window's own
// corner. One pixel format without alpha makes the two pictures comparable.
QImage tst_Terminal::boxOnScreen() const
{
    const QPoint at = m_buffer->mapTo(window(), QPoint());
    return m_buffer->screen()
        ->grabWindow(m_window->winId(), at.x(), at.y(), m_buffer->width(), m_buffer->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// grab() has the widget and its children paint themselves whole into a new picture, so pixels left
// stale on the screen do not appear in it. That makes it the measure for boxOnScreen.
QImage tst_Terminal::boxDrawnAfresh() const
{
    return m_buffer->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void tst_Terminal::trickleShowsWhatAWholeRepaintShows_data()
{
    QTest::addColumn<QByteArray>("before");
    // What happens between the first text and the trickle: "click", "select all" or "clear"; an
    // empty string does nothing. The test compares these words, so a new one needs a branch there.
    QTest::addColumn<QString>("then");
    QTest::addColumn<QByteArray>("trickle");

    // Forty short lines, meant to run past the bottom of the box so that single bytes make it
    // scroll.
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    QTest::newRow("lines past the bottom") << QByteArray() << QString() << lines;
    QTest::newRow("a line wider than the box, then the next")
        << QByteArray() << QString() << QByteArray(110, 'W') + "\nnext";
    // The box follows the caret to the right: the strip that comes into view cuts the lines above.
    QTest::newRow("wide lines above a line that grows wider")
        << (QByteArray("0123456789").repeated(11) + '\n').repeated(5) << QString() << QByteArray(120, 'W');
    QTest::newRow("caret placed up the text") << lines << QStringLiteral("click") << QByteArray("abc\nd");
    QTest::newRow("cleared after scrolling, then lines past the bottom") << lines << QStringLiteral("clear") << lines;
    QTest::newRow("a selection, then text")
        << QByteArray("one\ntwo\n") << QStringLiteral("select all") << QByteArray("three");
    // Mixes bytes that take different ways: a tab, control and high bytes, a BEL that adds no
    // text, and "\r\n", which makes two breaks.
    QTest::newRow("symbols, bells and breaks")
        << QByteArray() << QString() << QByteArray("a\tb\x01\x9b\xad\a \xc5\xe7g\ry\r\n|");
}

// Text arriving a byte at a time is drawn a part at a time; after each byte the screen must hold
// what drawing the whole box afresh gives: text, caret, scroll bars.
void tst_Terminal::trickleShowsWhatAWholeRepaintShows()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, then);
    QFETCH(QByteArray, trickle);
    QVERIFY(m_port->open());
    if (!before.isEmpty())
        m_port->receive(before);
    QTRY_COMPARE(m_buffer->caret(), m_buffer->document().end());
    // The box scrolled to the end before the click, so that the caret is placed on a line in view.
    m_buffer->showFrame();
    // The screen has to be right before the trickle starts; otherwise a fault left by the first
    // text would be blamed on byte 1.
    QTRY_COMPARE(boxOnScreen(), boxDrawnAfresh());
    if (then == QStringLiteral("click"))
        QTest::mouseClick(m_buffer->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    else if (then == QStringLiteral("select all"))
        m_buffer->selectAll();
    else if (then == QStringLiteral("clear"))
        m_terminal->clearClick();
    QTRY_COMPARE(boxOnScreen(), boxDrawnAfresh());
    for (qsizetype i = 0; i < trickle.size(); ++i) {
        m_port->receive(trickle.mid(i, 1));
        // The frame is shown only once the caret has reached the end; shown earlier, it would hold
        // the caret's old place and the scrolling that follows it would be missing.
        QTRY_COMPARE(m_buffer->caret(), m_buffer->document().end());
        m_buffer->showFrame();
        // The parts to draw again are drawn once the events of the frame have been dealt with;
        // the wait is shorter than the caret's blink, whose drawing would mend a missed caret.
        const bool same = QTest::qWaitFor([&] { return boxOnScreen() == boxDrawnAfresh(); }, 200);
        QRect differs;
        // The pictures are taken and saved only on failure. Both files have fixed names in the
        // temporary folder, so a later failing row overwrites them.
        if (!same) {
            boxDrawnAfresh().save(QDir::temp().filePath(QStringLiteral("terminal-whole.png")));
            boxOnScreen().save(QDir::temp().filePath(QStringLiteral("terminal-shown.png")));
            differs = differingArea(boxOnScreen(), boxDrawnAfresh());
        }
        QVERIFY2(same,
            qPrintable(QStringLiteral("after byte %1 of %2 the screen differs from a whole repaint in %3,%4 %5x%6")
                           .arg(i + 1)
                           .arg(trickle.size())
                           .arg(differs.x())
                           .arg(differs.y())
                           .arg(differs.width())
                           .arg(differs.height())));
    }
}

void tst_Terminal::scrollBarsLookAsTheStyleDrawsThem_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("at"); // where the handle is
    QTest::addColumn<QString>("mouse");
    // Adds nine rows a call, three places of the handle times three places of the mouse, so the
    // three calls below make 27.
    const auto rows = [](const char *bar, Qt::Orientation orientation, int lines) {
        for (const char *at : { "start", "middle", "end" }) {
            for (const char *mouse : { "away", "over the handle", "over the first arrow" })
                QTest::addRow("%s, %d lines, at the %s, mouse %s", bar, lines, at, mouse)
                    << orientation << lines << QString::fromLatin1(at) << QString::fromLatin1(mouse);
        }
    };
    rows("vertical", Qt::Vertical, 40);
    // Far more lines give a much smaller handle on the same bar. The horizontal bar needs one size
    // only, since every line is 120 characters wide however many there are.
    rows("vertical", Qt::Vertical, 10000);
    rows("horizontal", Qt::Horizontal, 40);
}

// The box's bars are drawn by parts; each must come out as the style draws a bar of that size and
// state whole.
void tst_Terminal::scrollBarsLookAsTheStyleDrawsThem()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, lines);
    QFETCH(QString, at);
    QFETCH(QString, mouse);
    QVERIFY(m_port->open());
    m_port->receive((QByteArray(120, 'W') + '\n').repeated(lines));
    QTRY_COMPARE(m_buffer->caret(), m_buffer->document().end());
    m_buffer->showFrame();
    QScrollBar *bar = orientation == Qt::Vertical ? m_buffer->verticalScrollBar() : m_buffer->horizontalScrollBar();
    // A bar without a range has no handle to put at the start, middle or end, and all the rows
    // would look alike.
    QVERIFY(bar->maximum() > 0);
    bar->setValue(at == QStringLiteral("start") ? 0
            : at == QStringLiteral("end")       ? bar->maximum()
                                                : bar->maximum() / 2);

    QScrollBar whole(orientation, m_buffer); // the application's style, drawn in one piece
    whole.setPalette(bar->palette());
    whole.setGeometry(bar->geometry());
    // The range has to come before the value: a slider clamps its value to the range it has, and a
    // new one ends at 99, so a larger value set first would be cut. The page step counts too, as
    // the handle's length follows from it.
    whole.setRange(bar->minimum(), bar->maximum());
    whole.setPageStep(bar->pageStep());
    whole.setValue(bar->value());
    whole.show();
    // The bar without the mouse, kept to prove further down that hovering changes the picture at
    // all.
    const QImage away = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QScrollBar *each : { bar, &whole }) {
        if (mouse == QStringLiteral("away"))
            continue;
        // Filled by hand because QScrollBar's own initStyleOption is protected. The style works
        // out from these values where the handle and the arrows lie, so they must be those of the
        // bar at hand.
        QStyleOptionSlider option;
        option.initFrom(each);
        option.orientation = orientation;
        option.minimum = each->minimum();
        option.maximum = each->maximum();
        option.sliderPosition = option.sliderValue = each->value();
        option.pageStep = each->pageStep();
        // SubLine is the arrow that steps towards the minimum, the first one on the bar.
        const QStyle::SubControl part
            = mouse == QStringLiteral("over the handle") ? QStyle::SC_ScrollBarSlider : QStyle::SC_ScrollBarSubLine;
        const QPoint point = QApplication::style()->subControlRect(QStyle::CC_ScrollBar, &option, part, each).center();
        // No real pointer is moved. The attribute makes the style option report the mouse over the
        // widget, and the hover events tell the bar which of its parts is under the point. Both
        // bars get the same treatment, so that only the way of drawing can make them differ.
        each->setAttribute(Qt::WA_UnderMouse, true);
        QHoverEvent enter(QEvent::HoverEnter, point, each->mapToGlobal(point), QPointF(-1, -1));
        QCoreApplication::sendEvent(each, &enter);
        QHoverEvent move(QEvent::HoverMove, point, each->mapToGlobal(point), point);
        QCoreApplication::sendEvent(each, &move);
    }
    const QImage banded = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // If hovering changed nothing, the comparison below would only repeat the "away" row and pass
    // without testing the highlighted part.
    if (mouse != QStringLiteral("away"))
        QVERIFY2(expected != away, "the mouse shows nowhere on the bar");
    // The sizes come first, as differingArea looks only at the part two pictures share and would
    // give an empty area for pictures that differ in size alone.
    QCOMPARE(banded.size(), expected.size());
    if (banded != expected) {
        const QRect differs = differingArea(banded, expected);
        QFAIL(qPrintable(QStringLiteral("the %1x%2 bar differs from the style's in %3,%4 %5x%6")
                             .arg(banded.width())
                             .arg(banded.height())
                             .arg(differs.x())
                             .arg(differs.y())
                             .arg(differs.width())
                             .arg(differs.height())));
    }
}

// Widgets, focus and the clipboard need a QApplication, which this macro creates; the guiless
// variant would not do here.
QTEST_MAIN(tst_Terminal)
#include "tst_terminal.moc"
