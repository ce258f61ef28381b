// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD: gives the application the font that
// MCS52_DESKTOP_FONT_PIXELS names in pixels, if set, as a desktop's theme does before the program
// looks at it; once the main window is shown it says on stderr the size it has and the height of
// the font it was laid out for.
#include <QApplication>
#include <QFontMetricsF>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

void reportWhenShown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("mcs52") || !window->isVisible())
            continue;
        std::fprintf(stderr, "windowsize: %dx%d, font %.2f px high\n", window->width(), window->height(),
            QFontMetricsF(QApplication::font()).height());
        std::fflush(stderr);
        return;
    }
    QTimer::singleShot(10, reportWhenShown);
}

void start()
{
    bool given = false;
    const int pixels = qEnvironmentVariableIntValue("MCS52_DESKTOP_FONT_PIXELS", &given);
    if (given) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        QApplication::setFont(font);
    }
    QTimer::singleShot(0, reportWhenShown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
