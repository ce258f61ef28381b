// SPDX-License-Identifier: MIT
#pragma once

#include "Captioned.h"

// A 3-D frame with a caption: a container whose controls are shown and hidden with it. Takes no focus.
class SSFrame : public Captioned
{
    Q_OBJECT

public:
    explicit SSFrame(const QString &caption, QWidget *parent = nullptr);

    // Where the caption is drawn, across the etched line at the top left.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
