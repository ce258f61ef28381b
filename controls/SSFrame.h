#pragma once

#include <QColor>
#include <QWidget>

// A 3-D frame with a caption: a container whose controls are shown and hidden with it. Takes no focus.
class SSFrame : public QWidget
{
    Q_OBJECT

public:
    explicit SSFrame(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    void setColours(const QColor &background, const QColor &text);
    QColor background() const { return m_background; }
    QColor textColour() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QColor m_background = QColor(192, 192, 192);
    QColor m_text = Qt::black;
};
