// SPDX-License-Identifier: MIT
#include "Accessible.h"

#include "Captioned.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A panel or frame: its name is its caption, unless it was given a name of its own.
class CaptionedInterface final : public QAccessibleWidget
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

QAccessibleInterface *interfaceFor(const QString &key, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (key == QLatin1String("SSPanel"))
        return new CaptionedInterface(static_cast<Captioned *>(widget), QAccessible::StaticText);
    if (key == QLatin1String("SSFrame"))
        return new CaptionedInterface(static_cast<Captioned *>(widget), QAccessible::Grouping);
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
