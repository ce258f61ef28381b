// SPDX-License-Identifier: MIT
#include "Accessible.h"

#include "Captioned.h"
#include "SSFrame.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A panel or frame: its name is its caption, unless it was given a name of its own.
class CaptionedInterface : public QAccessibleWidget
{
public:
    CaptionedInterface(Captioned *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const Captioned *>(widget())->caption();
        return QAccessibleWidget::text(kind);
    }
};

// A frame whose controls are built later builds them when they are first asked for.
class FrameInterface final : public CaptionedInterface
{
public:
    explicit FrameInterface(SSFrame *frame)
        : CaptionedInterface(frame, QAccessible::Grouping)
    { }

    int childCount() const override
    {
        frame()->buildControls();
        return QAccessibleWidget::childCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        frame()->buildControls();
        return QAccessibleWidget::child(index);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        frame()->buildControls();
        return QAccessibleWidget::childAt(x, y);
    }

private:
    SSFrame *frame() const { return static_cast<SSFrame *>(widget()); }
};

QAccessibleInterface *interfaceFor(const QString &key, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (key == QLatin1String("SSPanel"))
        return new CaptionedInterface(static_cast<Captioned *>(widget), QAccessible::StaticText);
    if (key == QLatin1String("SSFrame"))
        return new FrameInterface(static_cast<SSFrame *>(widget));
    // Only for the class itself, so that Qt's own dialogs and message boxes keep theirs.
    const QMetaObject *meta = object->metaObject();
    if (widget->isWindow() && key == QLatin1String(meta->className())
        && meta->superClass() == &QWidget::staticMetaObject)
        return new QAccessibleWidget(
            widget, widget->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    return nullptr;
}

} // namespace

namespace Accessible {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(interfaceFor);
}

} // namespace Accessible
