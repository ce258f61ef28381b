// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <functional>

// For a library preloaded into the real program: runs `step` once, when the main window `mcs52`
// first gets an event of the given type, before the window itself sees it.
inline void onMainWindow(QEvent::Type type, std::function<void(QWidget *window)> step)
{
    class Watch final : public QObject
    {
    public:
        Watch(QEvent::Type type, std::function<void(QWidget *)> step, QObject *parent)
            : QObject(parent)
            , m_type(type)
            , m_step(std::move(step))
        { }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == m_type && watched->isWidgetType() && watched->objectName() == QLatin1String("mcs52")
                && static_cast<QWidget *>(watched)->isWindow()) {
                QCoreApplication::instance()->removeEventFilter(this);
                m_step(static_cast<QWidget *>(watched));
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        QEvent::Type m_type;
        std::function<void(QWidget *)> m_step;
    };
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new Watch(type, std::move(step), application));
}
