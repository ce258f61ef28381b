// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A 3-D push button that can show a picture above its caption.
class SSCommand : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SSCommand(const QString &caption, QWidget *parent = nullptr);

    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return m_picture; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};
