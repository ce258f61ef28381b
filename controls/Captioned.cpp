#include "Captioned.h"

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
}

void Captioned::setColours(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    update();
}
