#pragma once

#include <QStringList>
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
