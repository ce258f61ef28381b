#include "SSFrame.h"

#include "Bevel.h"

#include <QPainter>

SSFrame::SSFrame(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

void SSFrame::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void SSFrame::setColours(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    update();
}

void SSFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    Bevel::draw(painter, rect(), 1, true, m_background);

    const QFontMetrics metrics(font());
    const int captionHeight = metrics.height();
    // An etched line around the contents, broken at top left for the caption.
    const QRect etch = rect().adjusted(4, captionHeight / 2 + 2, -5, -5);
    Bevel::draw(painter, etch, 1, false, m_background);
    Bevel::draw(painter, etch.adjusted(1, 1, 1, 1), 1, true, m_background);

    const int textWidth = metrics.horizontalAdvance(m_caption);
    const QRect captionRect(10, 2, textWidth + 6, captionHeight);
    painter.fillRect(captionRect, m_background);
    painter.setPen(m_text);
    painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}
