// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD, beside ClickTalk: each line "exit" on stdin clicks
// Exit in the main window as a user would, and says so on stderr.
#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

QByteArray s_input;

void clickExit()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("mcs52"))
            continue;
        if (auto *exit = window->findChild<QPushButton *>(QStringLiteral("EXIT"))) {
            std::fprintf(stderr, "clickexit: clicked\n");
            std::fflush(stderr);
            exit->click();
            return;
        }
    }
    std::fprintf(stderr, "clickexit: no Exit\n");
    std::fflush(stderr);
}

void start()
{
    auto *commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(commands, &QSocketNotifier::activated, qApp, [commands] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            commands->setEnabled(false);
            return;
        }
        s_input.append(bytes, n);
        for (qsizetype end; (end = s_input.indexOf('\n')) >= 0;) {
            const bool exit = s_input.left(end) == "exit";
            s_input.remove(0, end + 1);
            if (exit)
                QTimer::singleShot(0, clickExit);
        }
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
