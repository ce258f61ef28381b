// SPDX-License-Identifier: MIT
#pragma once

#include "Captioned.h"

#include <functional>

// A 3-D frame with a caption: a container whose controls are shown and hidden with it. Takes no focus.
class SSFrame : public Captioned
{
    Q_OBJECT

public:
    explicit SSFrame(const QString &caption, QWidget *parent = nullptr);

    // A frame whose controls are built after it can hold how to build them; assistive technology
    // asking for its controls first gets them built. Cleared by buildControls().
    void setControlsLater(std::function<void()> build) { m_controlsLater = std::move(build); }
    // Builds the controls held by setControlsLater(), once; nothing when there are none.
    void buildControls();

    // Where the caption is drawn, across the etched line at the top left.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_controlsLater;
};
