// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD: it watches the start of the main window and says on
// stderr whether the send frame had its controls at the window's first paint, and then, once the
// frame has them, what the terminal's mouse pointer is.
#include "OnMainWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kPollMs = 10;
// A start that never finishes says so after this long instead of leaving the test to its time limit.
constexpr int kGiveUpMs = 10000;

bool frameBuilt(const QWidget *window)
{
    const QWidget *frame = window->findChild<QWidget *>(QStringLiteral("getfile"));
    return frame && frame->findChild<QWidget *>(QStringLiteral("drvList"));
}

const char *pointer(const QWidget *window)
{
    const auto *box = window->findChild<QAbstractScrollArea *>(QStringLiteral("buffer"));
    if (!box)
        return "no terminal";
    if (!box->viewport()->testAttribute(Qt::WA_SetCursor))
        return "pointer default";
    return box->viewport()->cursor().shape() == Qt::IBeamCursor ? "pointer I-beam" : "pointer other";
}

void reportOnceBuilt(QWidget *window, const char *atFirstPaint, int waitedMs)
{
    if (!frameBuilt(window) && waitedMs < kGiveUpMs) {
        QTimer::singleShot(kPollMs, window, [=] { reportOnceBuilt(window, atFirstPaint, waitedMs + kPollMs); });
        return;
    }
    std::fprintf(stderr, "watchstart: at the first paint: %s; then: %s, %s\n", atFirstPaint,
        frameBuilt(window) ? "frame built" : "frame empty", pointer(window));
    std::fflush(stderr);
}

void start()
{
    onMainWindow(QEvent::Paint, [](QWidget *window) {
        const char *atFirstPaint = frameBuilt(window) ? "frame built" : "frame empty";
        QTimer::singleShot(0, window, [=] { reportOnceBuilt(window, atFirstPaint, 0); });
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
