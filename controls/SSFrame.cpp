#include "SSFrame.h"

#include "Bevel.h"

#include <QPainter>

SSFrame::SSFrame(const QString &caption, QWidget *parent)
    : Captioned(caption, parent)
{ }

void SSFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    Bevel::draw(painter, rect(), 1, true, background());

    const QFontMetrics metrics(font());
    const int captionHeight = metrics.height();
    // An etched line around the contents, broken at top left for the caption.
    const QRect etch = rect().adjusted(4, captionHeight / 2 + 2, -5, -5);
    Bevel::draw(painter, etch, 1, false, background());
    Bevel::draw(painter, etch.adjusted(1, 1, 1, 1), 1, true, background());

    const int textWidth = metrics.horizontalAdvance(caption());
    const QRect captionRect(10, 2, textWidth + 6, captionHeight);
    painter.fillRect(captionRect, background());
    painter.setPen(textColour());
    painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, caption());
}
