// SPDX-License-Identifier: MIT
#include "SSFrame.h"

#include "Bevel.h"

#include <QPainter>
#include <utility>

SSFrame::SSFrame(const QString &caption, QWidget *parent)
    : Captioned(caption, parent)
{ }

void SSFrame::buildControls()
{
    // Taken out first: building may ask for the controls again.
    if (const std::function<void()> build = std::exchange(m_controlsLater, {}))
        build();
}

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

    const QRect where = captionRect();
    painter.fillRect(where, background());
    painter.setPen(textColour());
    painter.drawText(where, Qt::AlignCenter | Qt::TextSingleLine, caption());
}

QRect SSFrame::captionRect() const
{
    const QFontMetrics metrics(font());
    return QRect(8, 2, metrics.horizontalAdvance(caption()) + 4, metrics.height());
}
