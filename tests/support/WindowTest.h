// SPDX-License-Identifier: MIT
#pragma once

#include "FakeFileSystem.h"
#include "FakeSerialPort.h"
#include "WindowRig.h"

#include <QObject>
#include <QTest>

// The base of the main window's tests: the doubles and the window built on them (WindowRig), made
// afresh for each test. A test's init() calls newWindow() (after filling m_files where it needs to),
// its cleanup() dropWindow().
class WindowTest : public QObject, protected WindowRig<FakeSerialPort, FakeFileSystem>
{
protected:
    // Fresh doubles and a fresh window on them, shown; false when the window did not come up.
    bool newWindow()
    {
        renewServices();
        buildWindow()->show();
        return QTest::qWaitForWindowExposed(window());
    }

    // The window goes before the doubles it uses; the file system starts empty again.
    void dropWindow()
    {
        dropAll();
        renewFiles();
    }
};
