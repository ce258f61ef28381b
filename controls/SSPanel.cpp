// SPDX-License-Identifier: MIT
#include "SSPanel.h"

#include "Bevel.h"
#include "Face.h"

#include <QPainter>

namespace {
constexpr int kBevelWidth = 2;
}

SSPanel::SSPanel(QWidget *parent)
    : Captioned({}, parent)
{
    setContentsMargins(kBevelWidth, kBevelWidth, kBevelWidth, kBevelWidth);
}

void SSPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    Bevel::draw(painter, rect(), kBevelWidth, true, Face::kColour);
    painter.setPen(textColour());
    painter.setFont(font());
    // The caption keeps its blanks: " ON" sits one blank to the right of "OFF".
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption());
}
