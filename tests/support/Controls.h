#pragma once

#include <QListWidget>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Finding a window's controls by name, as the window tests do.

// The control of that name below root; a test cannot go on without it.
template <typename T = QWidget> T *control(const QWidget *root, const char *name)
{
    auto *widget = root->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// The names of the controls that Tab visits, in order, from start round to it again: the visible,
// enabled ones that take the focus by Tab.
inline QStringList tabChain(QWidget *start)
{
    QStringList names;
    QWidget *widget = start;
    do {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    return names;
}

// Clicks (or double-clicks, through the window as the platform delivers it) the first entry of the
// list that reads as shown, indent aside, as the user finds it. False when none reads so.
inline bool clickEntryShown(QListWidget *list, const QString &shown, bool twice = false)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().trimmed() != shown)
            continue;
        list->scrollToItem(list->item(row));
        // An entry wider than the list is clicked in its visible part.
        const QRect rect = list->visualItemRect(list->item(row)) & list->viewport()->rect();
        const QPoint centre = rect.center();
        QWidget *window = list->window();
        if (twice)
            QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(window, centre));
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        return true;
    }
    return false;
}
