// SPDX-License-Identifier: MIT
// The program as app/main.cpp builds it, real services and all, with its controls worked by lines
// on stdin, so that a test can watch the whole process: how it ends, and by which signal.
//   talk          clicks Terminal; answers "talk <the onoff panel's caption>"
//   type TEXT     types TEXT and Enter into the terminal; answers "typed"
//   exit          clicks Exit
// It says "ready" once its window is shown.
#include "DesktopBeeper.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "SSPanel.h"
#include "Terminal.h"
#include "WindowRig.h"

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

void answer(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void obey(MainWindow &window, const QByteArray &command)
{
    if (command == "talk") {
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("talk")), Qt::LeftButton);
        answer("talk " + window.findChild<SSPanel *>(QStringLiteral("onoff"))->caption().toLatin1());
    } else if (command.startsWith("type ")) {
        QWidget *buffer = window.terminal()->box();
        QTest::keyClicks(buffer, QString::fromLatin1(command.mid(5)));
        QTest::keyClick(buffer, Qt::Key_Return);
        answer("typed");
    } else if (command == "exit") {
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("EXIT")), Qt::LeftButton);
    } else {
        answer("unknown " + command);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    WindowRig<DevicePort, LocalFileSystem, DesktopBeeper, QtMessageBox, ProcessStarter> rig;
    MainWindow &window = *rig.buildWindow();
    window.show();

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &window, [&] {
        char bytes[4096];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            // The test has gone: so does the program.
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(bytes, n);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            const QByteArray command = input.left(end);
            input.remove(0, end + 1);
            obey(window, command);
        }
    });
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    answer("ready");
    return QApplication::exec();
}
