// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "LineLock.h"
#include "LineWindowTest.h"

#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace {

// Opens a real serial line with the talk button, closes the window one of three ways and checks
// what is left of the line. The enum value of a data row picks the branch of the switch, and the
// row's number of beeps is compared at the end. init() builds the whole fixture anew for a row and
// cleanup() takes it down in reverse, because the window works with plain pointers to the other
// objects.
enum class Closing { FromProgram, FromWindowManager, Exit };

} // namespace

// addColumn<Closing>() and QFETCH carry the value through QMetaType, which has to know the enum
// first.
Q_DECLARE_METATYPE(Closing)

// The main window on the real port over a pseudo-terminal, closed each way a user can close it: the
// line closes and its lock goes with it.
class tst_LifecycleWindow : public LineWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closingTheWindowClosesTheLine_data();
    void closingTheWindowClosesTheLine();
};

void tst_LifecycleWindow::init()
{
    QVERIFY(newLineWindow());
    removeStaleLineLock(m_pty->slavePath());
}

void tst_LifecycleWindow::cleanup()
{
    dropLineWindow();
}

void tst_LifecycleWindow::closingTheWindowClosesTheLine_data()
{
    QTest::addColumn<Closing>("closing");
    QTest::addColumn<int>("beeps");
    QTest::newRow("QWidget::close()") << Closing::FromProgram << 0;
    // The close button of the frame: the window manager asks the platform window, as QWindow::close does.
    QTest::newRow("the window manager's close") << Closing::FromWindowManager << 0;
    // Last: Exit also quits the application.
    QTest::newRow("Exit") << Closing::Exit << 3;
}

void tst_LifecycleWindow::closingTheWindowClosesTheLine()
{
    QFETCH(Closing, closing);
    QFETCH(int, beeps);
    const QString device = m_pty->slavePath();
    QTest::mouseClick(control<QPushButton>(m_window.get(), "talk"), Qt::LeftButton);
    QVERIFY(m_port->isOpen());
    // Fetched while the line is open, for the check after closing. An empty path would make
    // QFile::exists() false and let that check pass without proving anything.
    const QString lock = lineLockFile(device);
    QVERIFY2(!lock.isEmpty(), "no lock file while the line is open");

    switch (closing) {
    case Closing::FromProgram:
        QVERIFY(m_window->close());
        break;
    case Closing::FromWindowManager:
        QVERIFY(m_window->windowHandle()->close());
        break;
    case Closing::Exit:
        QTest::mouseClick(control<QPushButton>(m_window.get(), "EXIT"), Qt::LeftButton);
        break;
    }

    QVERIFY(!m_window->isVisible());
    QVERIFY2(!m_port->isOpen(), "the line is still open");
    QVERIFY2(!QFile::exists(lock), qPrintable(lock + QStringLiteral(" is left behind")));
    // Empty text means the device can be opened again; anything else is the reason and goes into
    // the failure message.
    const QString refusal = lineRefusal(device);
    QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("the line cannot be opened again: %1").arg(refusal)));
    QCOMPARE(m_beeper->count, beeps);
    QCOMPARE(m_messages->count(), 0);
}

QTEST_MAIN(tst_LifecycleWindow)
#include "tst_lifecycle_window.moc"
