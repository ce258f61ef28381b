// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD: once the main window is up, it clicks Terminal as
// a user would and says so on stderr, so that a test can end the program with the line open.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

void clickTalkWhenShown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("mcs52") || !window->isVisible())
            continue;
        auto *talk = window->findChild<QPushButton *>(QStringLiteral("talk"));
        if (!talk)
            break;
        talk->click();
        std::fprintf(stderr, "clicktalk: clicked\n");
        std::fflush(stderr);
        return;
    }
    QTimer::singleShot(10, clickTalkWhenShown);
}

void start()
{
    QTimer::singleShot(0, clickTalkWhenShown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
