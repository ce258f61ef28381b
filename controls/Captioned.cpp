// SPDX-License-Identifier: MIT
#include "Captioned.h"

#include "Accessible.h"

#include <QAccessible>
#include <QCoreApplication>

namespace {
// Before any window asks for its interfaces.
void installAccessible()
{
    Accessible::install();
}
} // namespace
// Qt runs the registered function while the application object is being constructed, so no call
// from main() is needed.
Q_COREAPP_STARTUP_FUNCTION(installAccessible)

Captioned::Captioned(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{
    setFocusPolicy(Qt::NoFocus);
}

void Captioned::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
    // Sent after m_caption is stored, so a listener that calls caption() in answer gets the new
    // text.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Captioned::setColours(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    update();
}
