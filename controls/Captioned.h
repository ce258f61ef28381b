// SPDX-License-Identifier: MIT
#pragma once

#include "Face.h"

#include <QColor>
#include <QWidget>

// What the 3-D panel and the 3-D frame share: a caption drawn in chosen colours, and no focus.
class Captioned : public QWidget
{
    Q_OBJECT

public:
    explicit Captioned(const QString &caption = {}, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    void setColours(const QColor &background, const QColor &text);
    QColor background() const { return m_background; }
    QColor textColour() const { return m_text; }

private:
    QString m_caption;
    QColor m_background = Face::kColour;
    QColor m_text = Face::kText;
};
