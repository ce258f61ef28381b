#pragma once

#include <QStringList>
#include <QWidget>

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
