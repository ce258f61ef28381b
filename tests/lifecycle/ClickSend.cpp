// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD: as the main window is shown, before it is first
// painted, it clicks Download in the top row as a user would, and says on stderr what the send
// frame then holds.
#include "OnMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QStringList>
#include <QWidget>
#include <cstdio>

namespace {

QString items(const QWidget *frame, const char *name)
{
    QStringList texts;
    if (const auto *list = frame->findChild<const QListWidget *>(QLatin1String(name))) {
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    } else if (const auto *combo = frame->findChild<const QComboBox *>(QLatin1String(name))) {
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    } else {
        return QStringLiteral("missing");
    }
    return texts.join(QLatin1Char(','));
}

void report(QWidget *window, bool painted)
{
    const QWidget *frame = window->findChild<QWidget *>(QStringLiteral("getfile"));
    QStringList said { painted ? QStringLiteral("after the first paint") : QStringLiteral("before the first paint") };
    said << (frame && frame->isVisibleTo(window) ? QStringLiteral("frame shown") : QStringLiteral("frame hidden"));
    for (const char *name : { "drvList", "dirList", "filList", "Download", "Cancel", "txtSearchSpec", "Choose" }) {
        if (!frame || !frame->findChild<QWidget *>(QLatin1String(name)))
            said << QStringLiteral("no %1").arg(QLatin1String(name));
    }
    if (frame) {
        said << QStringLiteral("drives %1").arg(items(frame, "drvList"));
        said << QStringLiteral("files %1").arg(items(frame, "filList"));
    }
    const QWidget *focus = window->focusWidget();
    said << QStringLiteral("focus %1").arg(focus ? focus->objectName() : QStringLiteral("none"));
    std::fprintf(stderr, "clicksend: %s\n", qPrintable(said.join(QStringLiteral("; "))));
    std::fflush(stderr);
}

void start()
{
    onMainWindow(QEvent::Show, [](QWidget *window) {
        // A window is marked mapped when it is first exposed, before its first paint.
        const bool painted = window->testAttribute(Qt::WA_Mapped);
        if (auto *send = window->findChild<QAbstractButton *>(QStringLiteral("send")))
            send->click();
        report(window, painted);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
