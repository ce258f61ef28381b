// SPDX-License-Identifier: MIT
#include "SSCommand.h"

#include "Bevel.h"
#include "Face.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
constexpr int kBevelWidth = 2;
} // namespace

SSCommand::SSCommand(const QString &caption, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    // Inside the black border and the bevel.
    setContentsMargins(kBevelWidth + 1, kBevelWidth + 1, kBevelWidth + 1, kBevelWidth + 1);
}

void SSCommand::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

QSize SSCommand::sizeHint() const
{
    const QFontMetrics metrics(font());
    QSize size(metrics.horizontalAdvance(text()) + 12, metrics.height() + 10);
    // Heights add up while the wider of picture and caption sets the width: a 32 x 32 picture over
    // a 13-pixel font gives 23 + 32 + 4 = 59 high and at least 44 wide.
    if (!m_picture.isNull())
        size = QSize(qMax(size.width(), m_picture.width() + 12), size.height() + m_picture.height() + 4);
    return size;
}

void SSCommand::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Face::kColour);
    painter.setPen(Qt::black);
    // The outline reaches one pixel past its rectangle at the right and bottom, hence the -1 to
    // stay inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const bool down = isDown() || isChecked();
    Bevel::draw(painter, rect().adjusted(1, 1, -1, -1), kBevelWidth, !down, Face::kColour);

    // A pressed button shifts its contents by one pixel, as a 3-D button does.
    const int shift = down ? 1 : 0;
    QRect inner = contentsRect().translated(shift, shift);
    const QFontMetrics metrics(font());
    if (!m_picture.isNull()) {
        const int total = m_picture.height() + 2 + metrics.height();
        // Centres picture, gap and caption as one block; a block taller than the space starts at
        // its top and runs over the bottom.
        const int top = inner.top() + qMax(0, (inner.height() - total) / 2);
        painter.drawPixmap(inner.left() + (inner.width() - m_picture.width()) / 2, top, m_picture);
        inner.setTop(top + m_picture.height() + 2);
        // setTop() keeps the bottom edge and so changes the height, which is why the caption's
        // height is set after it.
        inner.setHeight(metrics.height());
    }
    painter.setPen(isEnabled() ? Face::kText : Face::kDisabledText);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // One pixel inside the border (1) and the bevel (2).
        option.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
