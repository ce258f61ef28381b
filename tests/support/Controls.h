// SPDX-License-Identifier: MIT
#pragma once

#include "Captioned.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRect>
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

// The columns of a window's control table: each row a control with its kind, the control that holds
// it, its caption and its place in twips.
inline void controlTableColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
}

// Checks the control of the current row of a control table below root; returns it for the window's
// own checks, or nullptr when a check failed.
inline QWidget *checkControlRow(const QWidget *root)
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QWidget *widget = nullptr;
    [&] {
        widget = root->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(widget->inherits(kind.toLatin1().constData()), widget->metaObject()->className());
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(widget->geometry(), Twips::rect(twips.x(), twips.y(), twips.width(), twips.height()));
        if (auto *captioned = qobject_cast<Captioned *>(widget))
            QCOMPARE(captioned->caption(), caption);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), caption);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), caption);
        else if (auto *box = qobject_cast<QLineEdit *>(widget))
            QCOMPARE(box->text(), caption);
    }();
    return QTest::currentTestFailed() ? nullptr : widget;
}
