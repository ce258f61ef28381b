// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD, beside the library that makes reads of one file hang:
// once the main window is up it downloads that file, as a user would, then checks that the window
// still answers while the read hangs: how long the event loop stood still, that the send frame says
// the file is being read, that Hex-Bin opens the converter window; with MCS52_CLICK_OVER set it then
// clicks Over. It says what it saw in one line on stderr, "clickdownload: ...", and the test ends the
// program by a signal.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kWatchMs = 1500; // past the second after which the frame says that the file is being read
constexpr int kTickMs = 5;

QWidget *mainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("mcs52") && window->isVisible())
            return window;
    }
    return nullptr;
}

bool click(QWidget *window, const char *name)
{
    auto *button = window->findChild<QAbstractButton *>(QLatin1String(name));
    if (button)
        button->click();
    return button;
}

void report(QWidget *window, qint64 longestStallMs)
{
    QStringList said { QStringLiteral("longest stall %1 ms").arg(longestStallMs) };
    const auto *bar = window->findChild<QProgressBar *>(QStringLiteral("sendProgress"));
    said << (bar && bar->isVisible() ? QStringLiteral("bar \"%1\" (%2)").arg(bar->accessibleName(), bar->toolTip())
                                     : QStringLiteral("no bar"));
    QElapsedTimer clock;
    clock.start();
    click(window, "hexbin");
    const QWidget *converter = nullptr;
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other->objectName() == QLatin1String("hexy") && other->isVisible())
            converter = other;
    }
    said << (converter ? QStringLiteral("Hex-Bin shows the converter window in %1 ms").arg(clock.elapsed())
                       : QStringLiteral("no converter window"));
    if (qEnvironmentVariableIsSet("MCS52_CLICK_OVER")) {
        click(window, "Cancel");
        const QWidget *frame = window->findChild<QWidget *>(QStringLiteral("getfile"));
        said << QStringLiteral("Over: frame %1, bar %2")
                    .arg(frame && frame->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                        bar && bar->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    }
    std::fprintf(stderr, "clickdownload: %s\n", qPrintable(said.join(QStringLiteral("; "))));
    std::fflush(stderr);
}

void downloadWhenShown()
{
    QWidget *window = mainWindow();
    if (!window) {
        QTimer::singleShot(10, downloadWhenShown);
        return;
    }
    click(window, "send");
    auto *choose = window->findChild<QLineEdit *>(QStringLiteral("Choose"));
    if (!choose) {
        std::fprintf(stderr, "clickdownload: no Choose\n");
        return;
    }
    choose->setText(qEnvironmentVariable("MCS52_HANG_READ"));
    click(window, "Download");
    // The event loop turns while the read hangs; the longest time between two turns.
    auto *tick = new QTimer(window);
    tick->setTimerType(Qt::PreciseTimer);
    tick->setInterval(kTickMs);
    auto clock = std::make_shared<QElapsedTimer>();
    auto last = std::make_shared<qint64>(0);
    auto longest = std::make_shared<qint64>(0);
    clock->start();
    QObject::connect(tick, &QTimer::timeout, window, [=] {
        const qint64 now = clock->elapsed();
        *longest = std::max(*longest, now - *last);
        *last = now;
        if (now < kWatchMs)
            return;
        tick->stop();
        tick->deleteLater();
        report(window, *longest);
    });
    tick->start();
}

void start()
{
    QTimer::singleShot(0, downloadWhenShown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
