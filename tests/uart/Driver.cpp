// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD, it works the windows as a user would, on commands
// from the rig's agent over the descriptor named in MCS52_RIG_FD, one line each:
//   click NAME       clicks the button of that objectName      -> "ok <ms the click took>"
//   caption NAME     what a screen reader reads for a control  -> "ok <text>"
//   tooltip NAME     the tooltip the control shows now         -> "ok <text>"
//   set NAME TEXT    types TEXT into a line edit               -> "ok"
//   bar              the send's progress bar                   -> "ok <shown 0|1> <value> <of>"
//   close            closes the main window, as from its frame -> "ok"
//   dismiss          answers every message box with its Ok     -> "ok <boxes>"
// It says "ready" once the main window is up, and reports by itself, as "event ...": "message
// TEXT" for each message box shown, "bar shown" and "bar hidden".
// Every command is carried out on the window's thread: an answer that is late is a window that is.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QWidget *widget(const QString &name)
{
    QWidget *found = nullptr;
    for (QWidget *candidate : QApplication::allWidgets()) {
        if (candidate->objectName() != name)
            continue;
        // A name may stand in more than one window: the one in sight is meant.
        if (candidate->isVisible())
            return candidate;
        found = candidate;
    }
    return found;
}

QWidget *mainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("mcs52"))
            return window;
    }
    return nullptr;
}

class Driver : public QObject
{
public:
    explicit Driver(int fd)
        : QObject(qApp)
        , m_fd(fd)
        , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC); // the programs the window starts have no business with it
        connect(m_notifier, &QSocketNotifier::activated, this, &Driver::readCommands);
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, &Driver::waitForWindow);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(watched); box && event->type() == QEvent::Show) {
            say(QStringLiteral("event message %1 | %2").arg(oneLine(box->text()), oneLine(box->informativeText())));
        } else if (watched->objectName() == QLatin1String("sendProgress")) {
            say(event->type() == QEvent::Show ? QStringLiteral("event bar shown") : QStringLiteral("event bar hidden"));
        }
        return false;
    }

private:
    void waitForWindow()
    {
        const QWidget *window = mainWindow();
        if (window && window->isVisible())
            say(QStringLiteral("ready"));
        else
            QTimer::singleShot(10, this, &Driver::waitForWindow);
    }

    void say(const QString &line)
    {
        QByteArray data = line.toUtf8() + '\n';
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t written = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return; // the agent is gone
            done += written;
        }
    }

    void readCommands()
    {
        char chunk[4096];
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got <= 0) {
            m_notifier->setEnabled(false);
            return;
        }
        m_buffer.append(chunk, got);
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            say(carryOut(line));
        }
    }

    QString carryOut(const QString &line)
    {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString name = line.section(QLatin1Char(' '), 1, 1);
        if (verb == QLatin1String("bar")) {
            const auto *bar = qobject_cast<QProgressBar *>(widget(QStringLiteral("sendProgress")));
            if (!bar)
                return QStringLiteral("error no progress bar");
            return QStringLiteral("ok %1 %2 %3").arg(int(bar->isVisible())).arg(bar->value()).arg(bar->maximum());
        }
        if (verb == QLatin1String("close")) {
            mainWindow()->close();
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("dismiss")) {
            int boxes = 0;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(window);
                if (box && box->isVisible()) {
                    box->button(QMessageBox::Ok)->click();
                    ++boxes;
                }
            }
            return QStringLiteral("ok %1").arg(boxes);
        }
        QWidget *target = widget(name);
        if (!target)
            return QStringLiteral("error no control named %1").arg(name);
        if (verb == QLatin1String("click")) {
            auto *button = qobject_cast<QAbstractButton *>(target);
            if (!button)
                return QStringLiteral("error %1 is no button").arg(name);
            QElapsedTimer took;
            took.start();
            button->click();
            return QStringLiteral("ok %1").arg(double(took.nsecsElapsed()) / 1e6, 0, 'f', 1);
        }
        if (verb == QLatin1String("caption")) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(target);
            return QStringLiteral("ok %1").arg(accessible ? oneLine(accessible->text(QAccessible::Name)) : QString());
        }
        if (verb == QLatin1String("tooltip")) {
            QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(target, &event);
            return QStringLiteral("ok %1").arg(oneLine(target->toolTip()));
        }
        if (verb == QLatin1String("set")) {
            auto *edit = qobject_cast<QLineEdit *>(target);
            if (!edit)
                return QStringLiteral("error %1 is no line edit").arg(name);
            edit->setText(line.section(QLatin1Char(' '), 2));
            return QStringLiteral("ok");
        }
        return QStringLiteral("error unknown command %1").arg(line);
    }

    int m_fd;
    QSocketNotifier *m_notifier;
    QByteArray m_buffer;
};

void start()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("MCS52_RIG_FD", &ok);
    if (ok)
        new Driver(fd);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
