// SPDX-License-Identifier: MIT
#include "AllWindows.h"
#include "Captioned.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "SSPanel.h"
#include "Terminal.h"
#include "TerminalView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// Checks what assistive technology learns of the program's windows: roles, names, list entries,
// button presses, and the terminal's text, caret and change events. Each test gets a freshly
// opened set of windows from init(), drives them through the fake port, the keyboard or direct
// calls, and compares the answers of Qt's accessibility interfaces with what the widgets show. The
// event tests put a handler in the bridge's place, which collects events in one static list, so
// that list has to be emptied between steps. TextPos is made a metatype because a test data table
// carries it.
Q_DECLARE_METATYPE(TextPos)

namespace {

// The number is in hexadecimal, the form in which Qt's documentation lists the roles; Button comes
// out as 2b.
QString roleName(QAccessible::Role role)
{
    return QString::number(int(role), 16);
}

// What a screen reader must be told of a control of this kind: its role, and its name where the
// control shows one (empty: any name, but one there must be).
struct Expected
{
    // NoRole marks a widget that everyControlHasRoleAndName() passes over.
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// The first cast that succeeds decides, so a class derived from another one listed here has to be
// asked for before its base.
Expected expectedFor(QWidget *widget)
{
    if (auto *panel = qobject_cast<SSPanel *>(widget))
        return { QAccessible::StaticText, panel->caption() };
    if (auto *frame = qobject_cast<SSFrame *>(widget))
        return { QAccessible::Grouping, frame->caption() };
    // The ampersand marks the mnemonic and is not part of the spoken name: a button with the text
    // "&Open" is expected to be named "Open".
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return { QAccessible::Button, QString(button->text()).remove(QLatin1Char('&')) };
    if (auto *label = qobject_cast<QLabel *>(widget))
        return { QAccessible::StaticText, QString(label->text()).remove(QLatin1Char('&')) };
    // From here on the controls show no caption of their own, so the name stays empty and the test
    // accepts whatever name is not blank.
    if (qobject_cast<QLineEdit *>(widget))
        return { QAccessible::EditableText, {} };
    if (qobject_cast<QListWidget *>(widget))
        return { QAccessible::List, {} };
    if (qobject_cast<QComboBox *>(widget))
        return { QAccessible::ComboBox, {} };
    if (qobject_cast<QProgressBar *>(widget))
        return { QAccessible::ProgressBar, {} };
    return {};
}

// The named controls of a window, its own lists' viewports and scroll bars left out.
QList<QWidget *> namedControls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Qt gives its internal children names that begin with "qt_", such as the viewport of a
        // scroll area; they are not controls of the program.
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            controls << widget;
    }
    return controls;
}

// What assistive technology was told, as the bridge receives it: one entry per event.
struct Told
{
    QAccessible::Event type;
    // Holds the place of the change for insertions and removals, and the new position for caret
    // moves, whose text stays empty.
    int offset = -1;
    QString text;
    // QCOMPARE needs this for single entries and for whole lists; type, offset and text must all
    // agree.
    bool operator==(const Told &) const = default;
};

// The update handler is a plain function pointer and cannot carry an object with it, so the record
// is a static shared by the handler and the tests.
QList<Told> &toldOfTerminal()
{
    static QList<Told> told;
    return told;
}

// Stands in for the platform's bridge: records the terminal's text and caret events, ignores the rest.
void recordTold(QAccessibleEvent *event)
{
    // Other widgets raise events too, for instance on focus changes; letting them in would upset
    // the exact lists the tests compare.
    if (!qobject_cast<TerminalView *>(event->object()))
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        // The event's type tells its class, so the static casts in this switch hold only within
        // their own case.
        auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        toldOfTerminal() << Told { event->type(), inserted->changePosition(), inserted->textInserted() };
        break;
    }
    case QAccessible::TextRemoved: {
        auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        toldOfTerminal() << Told { event->type(), removed->changePosition(), removed->textRemoved() };
        break;
    }
    case QAccessible::TextCaretMoved:
        toldOfTerminal() << Told { event->type(), static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition(),
            {} };
        break;
    default:
        break;
    }
}

// QtTest finds this overload by the argument's type and prints both sides of a failed comparison
// with it. The returned string is allocated, and QtTest frees it.
char *toString(const Told &told)
{
    return QTest::toString(
        QStringLiteral("{%1 at %2: \"%3\"}").arg(QString::number(int(told.type), 16)).arg(told.offset).arg(told.text));
}

// Stands in for the platform's bridge while it lives. Events reach assistive technology only on a
// platform that has a bridge: X11, not offscreen, where the tests that need one are skipped and
// accessibility_x11 runs them on X.
class BridgeStandIn
{
public:
    // While a handler is installed, Qt passes updates to it instead of to the platform. Activation
    // is asked for as well, because Qt drops updates while accessibility is inactive.
    BridgeStandIn()
    {
        QAccessible::installUpdateHandler(recordTold);
        QAccessible::setActive(true);
    }
    // Hands the updates back to the platform and empties the static list, so that nothing recorded
    // here reaches the next test. This also happens when a test leaves early by a skip or a failed
    // check.
    ~BridgeStandIn()
    {
        QAccessible::installUpdateHandler(nullptr);
        toldOfTerminal().clear();
    }
    // A copy's destructor would remove the handler while the first object still counts on it.
    BridgeStandIn(const BridgeStandIn &) = delete;
    BridgeStandIn &operator=(const BridgeStandIn &) = delete;
    static bool offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }
};

} // namespace

// Every window and control as assistive technology meets it through Qt's accessibility interfaces.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowsAreWindows();
    void everyControlHasRoleAndName();
    void listsShowTheirEntries();
    void panelNameFollowsItsText();
    void buttonsReachedByTabPressedBySpace_data();
    void buttonsReachedByTabPressedBySpace();

    void terminalIsEditableText();
    void terminalTextCaretAndSelection_data();
    void terminalTextCaretAndSelection();
    void terminalTellsOfAppendsOnceAFrame();
    void terminalTellsOfTypingAndCaret();

private:
    // Looked up on each call, since the windows are replaced between tests; the pointer must not
    // be kept beyond cleanup().
    TerminalView *terminal() const { return m_windows->main()->terminal()->view(); }

    std::unique_ptr<AllWindows> m_windows;
};

// QtTest calls this before each test function and again before each data row, so a row that closes
// a window or changes a setting does not affect the next. When the check fails, the test function
// itself is not run.
void tst_Accessibility::init()
{
    m_windows = std::make_unique<AllWindows>();
    QVERIFY(m_windows->open());
}

// Without this the assignment in init() would build the new windows while the old ones were still
// standing.
void tst_Accessibility::cleanup()
{
    m_windows.reset();
}

// The chooser is expected to be a dialog, the other two plain windows; each must carry its title
// as its accessible name.
void tst_Accessibility::windowsAreWindows()
{
    const QList<std::pair<QWidget *, QAccessible::Role>> windows { { m_windows->main(), QAccessible::Window },
        { m_windows->converter(), QAccessible::Window }, { m_windows->chooser(), QAccessible::Dialog } };
    for (const auto &[window, role] : windows) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window);
        QVERIFY2(face, qPrintable(window->objectName()));
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), window->windowTitle());
    }
}

void tst_Accessibility::everyControlHasRoleAndName()
{
    // Mismatches are gathered and reported together at the end, so one run names all the faulty
    // controls instead of stopping at the first.
    QStringList wrong;
    for (QWidget *window : m_windows->windows()) {
        for (QWidget *widget : namedControls(window)) {
            const Expected expected = expectedFor(widget);
            if (expected.role == QAccessible::NoRole)
                continue; // a container of the layout, or a box with an interface of its own
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            const QString where = window->objectName() + QLatin1Char('/') + widget->objectName();
            if (!face) {
                wrong << where + QStringLiteral(": no interface");
                continue;
            }
            const QString name = face->text(QAccessible::Name);
            if (face->role() != expected.role)
                wrong << QStringLiteral("%1: role %2, not %3")
                             .arg(where, roleName(face->role()), roleName(expected.role));
            // Trimming serves only to detect a blank name. The comparison itself is exact, so a
            // caption " ON" has to be read with its leading space.
            if (name.trimmed().isEmpty() || (!expected.name.isEmpty() && name != expected.name))
                wrong << QStringLiteral("%1: named \"%2\", not \"%3\"").arg(where, name, expected.name);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void tst_Accessibility::listsShowTheirEntries()
{
    for (QWidget *window :
        { static_cast<QWidget *>(m_windows->main()), static_cast<QWidget *>(m_windows->chooser()) }) {
        for (auto *list : window->findChildren<QListWidget *>()) {
            if (!list->isVisible())
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(list);
            QVERIFY(face);
            // Two empty lists would compare equal and prove nothing, so the list must have
            // entries.
            QVERIFY2(list->count() > 0, qPrintable(list->objectName()));
            QStringList read;
            for (int i = 0; i < face->childCount(); ++i) {
                // The interface may have children that are not entries, such as scroll bars, so
                // they are sorted out by role before names and order are compared.
                if (face->child(i)->role() == QAccessible::ListItem)
                    read << face->child(i)->text(QAccessible::Name);
            }
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QCOMPARE(read, shown);
        }
    }
}

void tst_Accessibility::panelNameFollowsItsText()
{
    QWidget *onoff = control(m_windows->main(), "onoff");
    // The same interface is asked before and after the click, which shows that the name is read
    // live and not stored when the interface is made.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(onoff);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral(" ON"));
    m_windows->main()->talkClick();
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral(" OFF"));
    m_windows->main()->baudClick();
    QCOMPARE(QAccessible::queryAccessibleInterface(control(m_windows->main(), "baudrate"))->text(QAccessible::Name),
        QStringLiteral("1200"));
}

// The number is an index into the list from windows(). Each button becomes a row of its own,
// eighteen in all, so that each is pressed in fresh windows, even those that close one.
void tst_Accessibility::buttonsReachedByTabPressedBySpace_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("button");
    const QList<std::pair<int, QStringList>> buttons {
        { 0,
            { "talk", "Clear", "comset", "hexbin", "send", "EXIT", "baud", "comport", "closy", "Download", "Cancel" } },
        { 1, { "Command3D1", "Command3D2", "Command3D3", "Command3D4", "Command3D5" } },
        { 2, { "Ok", "Close" } },
    };
    for (const auto &[window, names] : buttons) {
        for (const QString &name : names)
            QTest::addRow("%s", qPrintable(name)) << window << name;
    }
}

void tst_Accessibility::buttonsReachedByTabPressedBySpace()
{
    QFETCH(int, window);
    QFETCH(QString, button);
    QWidget *top = m_windows->windows().at(window);
    auto *widget = control<QAbstractButton>(top, qPrintable(button));
    top->activateWindow();
    // The chain starts at the button itself, so the button is listed if it is visible, enabled and
    // takes the focus by Tab. On failure the message shows the chain that was found.
    QVERIFY2(tabChain(widget).contains(button), qPrintable(tabChain(widget).join(QLatin1Char(' '))));

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face && face->actionInterface());
    // A screen reader presses a button through this action, without the keyboard or mouse.
    QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QSignalSpy clicked(widget, &QAbstractButton::clicked);
    widget->setFocus();
    // A key click is a press and a release, and the button fires on the release; the count of one
    // also rules out a double click signal.
    QTest::keyClick(widget, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
}

void tst_Accessibility::terminalIsEditableText()
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(terminal());
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::EditableText);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Terminal"));
    QVERIFY(face->state().editable);
    QVERIFY(face->state().multiLine);
    QVERIFY(face->textInterface());
    // Nothing has been received yet, so the text is empty and the caret stands at its start.
    QCOMPARE(face->textInterface()->characterCount(), 0);
    QCOMPARE(face->textInterface()->cursorPosition(), 0);
}

// Anchor and caret are given as line and column, the cursor as an offset into the whole text,
// where a line break counts as two characters.
void tst_Accessibility::terminalTextCaretAndSelection_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<TextPos>("anchor");
    QTest::addColumn<TextPos>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("selected");

    QTest::newRow("one line, caret inside")
        << QByteArray("hello") << TextPos { 0, 2 } << TextPos { 0, 2 } << QStringLiteral("hello") << 2 << QString();
    // The offset is 3 for "one", 2 for the line break and 1 for the column, which makes 6.
    QTest::newRow("caret on the second line") << QByteArray("one\ntwo") << TextPos { 1, 1 } << TextPos { 1, 1 }
                                              << QStringLiteral("one\r\ntwo") << 6 << QString();
    // A byte is the character of its value, as the box draws it; controls keep their code.
    QTest::newRow("bytes beyond ASCII and controls")
        << QByteArray("\xe9\x9b\x1b\xff") << TextPos { 0, 3 } << TextPos { 0, 3 }
        << QString::fromLatin1("\xe9\x9b\x1b\xff") << 3 << QString();
    QTest::newRow("selection forward") << QByteArray("hello world") << TextPos { 0, 6 } << TextPos { 0, 11 }
                                       << QStringLiteral("hello world") << 11 << QStringLiteral("world");
    // The caret lies before the anchor, so the cursor is the start of the selection, 1. The
    // anchor's offset is 2+2+2+2+1 = 9, which gives the eight characters from 1 up to 9.
    QTest::newRow("selection backward across a line break")
        << QByteArray("ab\ncd\nef") << TextPos { 2, 1 } << TextPos { 0, 1 } << QStringLiteral("ab\r\ncd\r\nef") << 1
        << QStringLiteral("b\r\ncd\r\ne");
}

void tst_Accessibility::terminalTextCaretAndSelection()
{
    QFETCH(QByteArray, received);
    QFETCH(TextPos, anchor);
    QFETCH(TextPos, caret);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, selected);
    m_windows->port().receive(received);
    // The first call sets the anchor; the second moves the caret and, with true, extends the
    // selection from there. Equal positions select nothing.
    terminal()->setCaret(anchor);
    terminal()->setCaret(caret, true);

    QAccessibleTextInterface *face = QAccessible::queryAccessibleInterface(terminal())->textInterface();
    QVERIFY(face);
    QCOMPARE(face->characterCount(), text.size());
    QCOMPARE(face->text(0, face->characterCount()), text);
    QCOMPARE(QAccessible::queryAccessibleInterface(terminal())->text(QAccessible::Value), text);
    QCOMPARE(face->cursorPosition(), cursor);
    QCOMPARE(face->selectionCount(), selected.isEmpty() ? 0 : 1);
    int start = -1;
    int end = -1;
    face->selection(0, &start, &end);
    // The end offset is exclusive: for "world" the range is 6 to 11, five characters. Equal
    // offsets give an empty string, as the rows without a selection expect.
    QCOMPARE(face->text(start, end), selected);
    QCOMPARE(text.mid(start, end - start), selected);

    // Set from the other side: the box follows.
    face->setSelection(0, 0, 2);
    // The first line of each row has at least two characters, so this range crosses no line break
    // and can be compared with the terminal's bytes directly.
    QCOMPARE(QString::fromLatin1(terminal()->selectedText()), text.left(2));
    // Moving the cursor from outside must also drop the selection just made.
    face->setCursorPosition(0);
    QCOMPARE(terminal()->caret(), (TextPos {}));
    QVERIFY(!terminal()->hasSelection());
}

void tst_Accessibility::terminalTellsOfAppendsOnceAFrame()
{
    const BridgeStandIn bridge;
    if (BridgeStandIn::offscreen())
        QSKIP("no accessibility bridge on the offscreen platform; accessibility_x11 runs this on X");
    // Waits instead of checking once, since the platform may become active only while the event
    // loop runs.
    QTRY_VERIFY2(QAccessible::isActive(), qPrintable(QGuiApplication::platformName() + QStringLiteral(": no bridge")));
    QVERIFY(m_windows->port().open());

    // A burst of reads within one frame: one event for all of it, then the caret at its end.
    for (int i = 0; i < 50; ++i)
        m_windows->port().receive("line " + QByteArray::number(i) + '\n');
    // Read before the event loop runs again, as the text that the single insertion event has to
    // carry from offset 0.
    const QString burst = QAccessible::queryAccessibleInterface(terminal())->text(QAccessible::Value);
    // The events come with the next frame, so the loop has to run until both are there.
    QTRY_COMPARE(toldOfTerminal().size(), 2);
    QCOMPARE(toldOfTerminal().at(0), (Told { QAccessible::TextInserted, 0, burst }));
    QCOMPARE(toldOfTerminal().at(1), (Told { QAccessible::TextCaretMoved, int(burst.size()), {} }));

    // The next read is told from where the last one ended.
    toldOfTerminal().clear();
    m_windows->port().receive("more");
    QTRY_COMPARE(toldOfTerminal().size(), 2);
    // The insertion starts at the old length, and the caret ends four characters further on, after
    // "more".
    QCOMPARE(toldOfTerminal().at(0), (Told { QAccessible::TextInserted, int(burst.size()), QStringLiteral("more") }));
    QCOMPARE(toldOfTerminal().at(1), (Told { QAccessible::TextCaretMoved, int(burst.size()) + 4, {} }));
}

void tst_Accessibility::terminalTellsOfTypingAndCaret()
{
    const BridgeStandIn bridge;
    if (BridgeStandIn::offscreen())
        QSKIP("no accessibility bridge on the offscreen platform; accessibility_x11 runs this on X");
    QTRY_VERIFY2(QAccessible::isActive(), qPrintable(QGuiApplication::platformName() + QStringLiteral(": no bridge")));
    m_windows->port().receive("abc");
    // Draws the frame at once, so that the events of "abc" come now and are cleared below instead
    // of mixing with those of the typing.
    terminal()->showFrame();
    terminal()->setCaret({ 0, 3 });
    toldOfTerminal().clear();

    terminal()->setFocus();
    QTest::keyClick(terminal(), Qt::Key_Left);
    QTest::keyClick(terminal(), 'x');
    QTest::keyClick(terminal(), Qt::Key_Backspace);
    // From 3 the caret goes left to 2; "x" is inserted at 2 and moves the caret to 3; Backspace
    // removes it at 2 and brings the caret back to 2. Each edit is told before its caret move, and
    // the order counts in the comparison.
    const QList<Told> expected { { QAccessible::TextCaretMoved, 2, {} },
        { QAccessible::TextInserted, 2, QStringLiteral("x") }, { QAccessible::TextCaretMoved, 3, {} },
        { QAccessible::TextRemoved, 2, QStringLiteral("x") }, { QAccessible::TextCaretMoved, 2, {} } };
    QCOMPARE(toldOfTerminal(), expected);
    toldOfTerminal().clear();
    m_windows->main()->terminal()->clearText();
    // The typing left "abc" as it was, so clearing tells of one removal from offset 0. The exact
    // comparison allows no caret event beside it.
    QCOMPARE(toldOfTerminal(), (QList<Told> { { QAccessible::TextRemoved, 0, QStringLiteral("abc") } }));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the test class is declared in this source file and not in a header.
QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
