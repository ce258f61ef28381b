// SPDX-License-Identifier: MIT
#pragma once

#include "Captioned.h"

// A 3-D panel: a raised bevel around a caption shown in a chosen font and colours. Takes no focus.
class SSPanel : public Captioned
{
    Q_OBJECT

public:
    explicit SSPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
