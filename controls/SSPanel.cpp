#include "SSPanel.h"

#include "Bevel.h"

#include <QPainter>

namespace {
constexpr int kBevelWidth = 2;
}

SSPanel::SSPanel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void SSPanel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void SSPanel::setColours(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    update();
}

void SSPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    Bevel::draw(painter, rect(), kBevelWidth, true, QColor(192, 192, 192));
    painter.setPen(m_text);
    painter.setFont(font());
    // The caption keeps its blanks: " ON" sits one blank to the right of "OFF".
    painter.drawText(rect().adjusted(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth),
        Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}
