#pragma once

#include "Controls.h"
#include "Converter.h"
#include "ConverterWindow.h"
#include "FakeFileSystem.h"
#include "FakeSerialPort.h"
#include "FileChooser.h"
#include "MainWindow.h"
#include "TestDoubles.h"

#include <QTest>
#include <memory>

// The main window on doubles with everything a user can open shown at once: the Comm Settings and
// SEND BINARY FILE frames, the converter window with its note, and the file chooser. For tests that
// look at every window as the desktop shows it.
class AllWindows
{
public:
    AllWindows() { m_files.addFile(QStringLiteral("/PROG.HEX"), ":00000001FF\n"); }

    // False, with a warning, when a window did not come up.
    bool open()
    {
        m_main = std::make_unique<MainWindow>(MainWindowServices { &port, &beeper, &messages, &starter, &m_files });
        m_main->show();
        if (!QTest::qWaitForWindowExposed(m_main.get()))
            return false;
        m_main->comsetClick();
        QTest::mouseClick(control(m_main.get(), "send"), Qt::LeftButton);
        m_main->converter()->hexbinClick();
        ConverterWindow *converter = m_main->converter()->window();
        if (!converter || !QTest::qWaitForWindowExposed(converter))
            return false;
        QTest::mouseClick(control(converter, "Command3D2"), Qt::LeftButton);
        m_main->converter()->showChooser();
        FileChooser *chooser = m_main->converter()->chooser();
        return chooser && QTest::qWaitForWindowExposed(chooser);
    }

    MainWindow *main() const { return m_main.get(); }
    ConverterWindow *converter() const { return m_main->converter()->window(); }
    FileChooser *chooser() const { return m_main->converter()->chooser(); }
    QList<QWidget *> windows() const { return { main(), converter(), chooser() }; }

    FakeSerialPort port;
    CountingBeeper beeper;
    RecordingMessageBox messages;
    RecordingProgramStarter starter;

private:
    FakeFileSystem m_files;
    std::unique_ptr<MainWindow> m_main; // last: it goes before the services it uses
};
