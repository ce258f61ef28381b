// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "ConverterWindow.h"
#include "ConverterWindows.h"
#include "DevicePort.h"
#include "FileChooser.h"
#include "FileSystem.h"
#include "LineWindowTest.h"
#include "MainWindow.h"
#include "Pty.h"
#include "Terminal.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <memory>

// A path typed into a text box while the board sends: received text goes to the terminal and leaves
// the keys where the user is typing. The real port on a pseudo-terminal, keys delivered as the
// keyboard delivers them, to whatever has the focus.
class tst_TerminalFocus : public LineWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingWhileTheBoardSends_data();
    void typingWhileTheBoardSends();
    void pathFinishedAfterAVisitElsewhere();

private:
    QLineEdit *focusBox(const QString &window, const QString &name);
    void click(QWidget *root, const char *name) { QTest::mouseClick(control(root, name), Qt::LeftButton); }
};

void tst_TerminalFocus::init()
{
    QVERIFY(newLineWindow());
    // The top-row Download: the port opens, the frame shows, the focus goes to Choose.
    click(m_window.get(), "send");
    QVERIFY(m_port->isOpen());
}

void tst_TerminalFocus::cleanup()
{
    dropLineWindow();
}

// Puts the focus in the box as the user does: the window brought up, the box clicked.
QLineEdit *tst_TerminalFocus::focusBox(const QString &window, const QString &name)
{
    QWidget *root = m_window.get();
    if (window != QLatin1String("mcs52")) {
        click(m_window.get(), "hexbin");
        root = m_window->converter()->window();
        if (window == QLatin1String("getfile")) {
            if (!QTest::qWaitForWindowActive(root))
                return nullptr;
            click(root, "Command3D1");
            root = m_window->converter()->chooser();
        }
        if (!QTest::qWaitForWindowActive(root))
            return nullptr;
    }
    auto *box = control<QLineEdit>(root, name.toLatin1().constData());
    box->clear();
    QTest::mouseClick(box, Qt::LeftButton);
    return box;
}

void tst_TerminalFocus::typingWhileTheBoardSends_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");

    const QString path = QStringLiteral("/home/user/work/-prog 2.hex");
    QTest::newRow("Choose in the send frame") << "mcs52"
                                              << "Choose" << path;
    QTest::newRow("the pattern in the send frame") << "mcs52"
                                                   << "txtSearchSpec"
                                                   << "*.hex";
    QTest::newRow("hexfile in the converter window") << "hexy"
                                                     << "hexfile" << path;
    QTest::newRow("binfile in the converter window") << "hexy"
                                                     << "binfile"
                                                     << "-prog 2.bin";
    QTest::newRow("Choose in the file chooser") << "getfile"
                                                << "Choose" << path;
}

void tst_TerminalFocus::typingWhileTheBoardSends()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, typed);

    QLineEdit *target = focusBox(window, box);
    QVERIFY(target);
    QCOMPARE(QApplication::focusWidget(), target);

    // A key, then a piece of the board's banner shown, and so on: each piece comes between two keys.
    Terminal *terminal = m_window->terminal();
    QByteArray shown;
    for (const QChar key : typed) {
        QTest::keyClick(static_cast<QWidget *>(nullptr), key.toLatin1());
        const QByteArray piece = QByteArray("ok") + key.toLatin1();
        QCOMPARE(m_pty->writeNow(piece), qint64(piece.size()));
        shown += piece;
        QTRY_COMPARE(terminal->text(), shown);
    }
    // Enter as well: were it to reach the terminal, the path would go to the board.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);

    QCOMPARE(target->text(), typed);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(terminal->keyline(), QByteArray());
    // A line typed into the terminal goes out alone: nothing went before it.
    QTest::keyClicks(terminal->box(), QStringLiteral("X"));
    QTest::keyClick(terminal->box(), Qt::Key_Return);
    QVERIFY(m_pty->waitForReceived(2));
    QCOMPARE(m_pty->received(), QByteArray("X\r"));
}

void tst_TerminalFocus::pathFinishedAfterAVisitElsewhere()
{
    // The converter window is up; the user types half a path into Choose, looks at the converter
    // window for a moment, on one of its buttons, while the board sends, and comes back.
    click(m_window.get(), "hexbin");
    ConverterWindow *converter = m_window->converter()->window();
    QVERIFY(QTest::qWaitForWindowActive(converter));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *choose = control<QLineEdit>(m_window.get(), "Choose");
    QTest::mouseClick(choose, Qt::LeftButton);
    QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("/home/user/"));

    converter->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(converter));
    QCOMPARE(QApplication::focusWidget(), control(converter, "Command3D1"));
    QCOMPARE(m_pty->writeNow("banner\r\n"), qint64(8));
    QTRY_COMPARE(m_window->terminal()->text(), QByteArray("banner\r\n\r\n"));

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("prog.hex"));
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    QCOMPARE(choose->text(), QStringLiteral("/home/user/prog.hex"));
    QCOMPARE(m_window->terminal()->keyline(), QByteArray());
}

QTEST_MAIN(tst_TerminalFocus)
#include "tst_terminalfocus.moc"
