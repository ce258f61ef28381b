// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <initializer_list>

// Chains the controls for Tab in the order given, from a window's table of tab indexes. Qt skips
// those that take no focus or are hidden at the time.
inline void chainTabs(std::initializer_list<QWidget *> order)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : order) {
        if (!widget)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
