// SPDX-License-Identifier: MIT
#pragma once

#include "Controls.h"
#include "ConverterWindow.h"
#include "ConverterWindows.h"
#include "FileChooser.h"
#include "WindowTest.h"

// The main window's fixture with everything a user can open shown at once: the Comm Settings and
// SEND BINARY FILE frames, the converter window with its note, and the file chooser. For tests that
// look at every window as the desktop shows it.
class AllWindows : public WindowTest
{
public:
    // False, with a warning, when a window did not come up.
    bool open()
    {
        m_files->addFile(QStringLiteral("/PROG.HEX"), ":00000001FF\n");
        if (!newWindow())
            return false;
        m_window->comsetClick();
        QTest::mouseClick(control(window(), "send"), Qt::LeftButton);
        m_window->converter()->hexbinClick();
        ConverterWindow *converter = m_window->converter()->window();
        if (!converter || !QTest::qWaitForWindowExposed(converter))
            return false;
        QTest::mouseClick(control(converter, "Command3D2"), Qt::LeftButton);
        m_window->converter()->showChooser();
        FileChooser *chooser = m_window->converter()->chooser();
        return chooser && QTest::qWaitForWindowExposed(chooser);
    }

    MainWindow *main() const { return window(); }
    ConverterWindow *converter() const { return m_window->converter()->window(); }
    FileChooser *chooser() const { return m_window->converter()->chooser(); }
    QList<QWidget *> windows() const { return { main(), converter(), chooser() }; }
    FakeSerialPort &port() const { return *m_port; }
};
