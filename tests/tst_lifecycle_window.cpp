// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "FakeFileSystem.h"
#include "LineLock.h"
#include "MainWindow.h"
#include "Pty.h"
#include "QtSerialPortAdapter.h"
#include "TestDoubles.h"

#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <memory>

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
class tst_LifecycleWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closingTheWindowClosesTheLine_data();
    void closingTheWindowClosesTheLine();

private:
    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<QtSerialPortAdapter> m_port;
    std::unique_ptr<CountingBeeper> m_beeper;
    std::unique_ptr<RecordingMessageBox> m_messages;
    std::unique_ptr<RecordingProgramStarter> m_starter;
    FakeFileSystem m_files;
    std::unique_ptr<MainWindow> m_window;
};

void tst_LifecycleWindow::init()
{
    m_pty = std::make_unique<Pty>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    removeStaleLineLock(m_pty->slavePath());
    // Set before the port and the window exist, so a lookup of the variable at any later moment
    // finds the slave of this row's pseudo-terminal and not that of the row before.
    qputenv("MCS52_COM1", m_pty->slavePath().toLocal8Bit());
    m_port = std::make_unique<QtSerialPortAdapter>();
    m_beeper = std::make_unique<CountingBeeper>();
    m_messages = std::make_unique<RecordingMessageBox>();
    m_starter = std::make_unique<RecordingProgramStarter>();
    m_window = std::make_unique<MainWindow>(
        MainWindowServices { m_port.get(), m_beeper.get(), m_messages.get(), m_starter.get(), &m_files });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_LifecycleWindow::cleanup()
{
    // The window goes first, while the objects it was given pointers to still exist; the port goes
    // before the pseudo-terminal it is on.
    m_window.reset();
    m_starter.reset();
    m_messages.reset();
    m_beeper.reset();
    m_port.reset();
    m_pty.reset();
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
