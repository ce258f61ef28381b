// SPDX-License-Identifier: MIT
// Renders the program's windows offscreen, as a user would see them in a short session with the
// simulated board, and saves each as a PNG in the directory given: the pictures of the user guide.
// The line is the real serial layer on the board's 9600-baud line, so every text in the terminal is
// what the board and the program made of it; the beeper and the message box are doubles. The file
// lists show a scratch directory holding the demo's sample file and a few others.
#include "BoardProcess.h"
#include "ConverterWindows.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "Terminal.h"
#include "TestDoubles.h"
#include "Themes.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kOutputError = 1;
constexpr int kUsageError = 2;
constexpr int kBaud = 9600;
// A hang check, not a timing: the board answers within a second, the sample file takes 3 s.
constexpr int kBoardTimeoutMs = 30000;

const QByteArray kPrompt = "> ";
const QString kCommand = QStringLiteral("help");
const QString kSampleName = QStringLiteral("SINE.HEX");

struct SampleFile
{
    const char *name;
    QByteArray content;
};

// The demo's sample file among a few files of a small board project, so that the lists show
// something real.
bool makeSampleDirectory(const QString &path, const QString &sample)
{
    QFile sampleFile(sample);
    if (!sampleFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read: %s\n", qPrintable(sample), qPrintable(sampleFile.errorString()));
        return false;
    }
    const QList<SampleFile> files {
        { "SINE.HEX", sampleFile.readAll() },
        { "BLINK.HEX", ":03000000020030CB\n:0A003000758160B29012004080F963\n:00000001FF\n" },
        { "MONITOR.HEX", ":03000000020030CB\n:00000001FF\n" },
        { "NOTES.TXT", "Board at 9600 baud on COM1.\n" },
    };
    // Emptied first, so that the lists show these files only.
    QDir dir(path);
    if ((dir.exists() && !dir.removeRecursively()) || !dir.mkpath(path)) {
        std::fprintf(stderr, "%s: cannot create\n", qPrintable(path));
        return false;
    }
    for (const SampleFile &file : files) {
        QFile out(QDir(path).filePath(QLatin1String(file.name)));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.content) != file.content.size()) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(out.fileName()));
            return false;
        }
    }
    return QDir::setCurrent(path);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

bool save(QWidget *window, const QDir &out, const char *name)
{
    settle();
    const QPixmap shot = window->grab();
    const QString path = out.filePath(QLatin1String(name));
    if (shot.isNull() || !shot.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %d x %d\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

template <typename T> T *child(QWidget *window, const char *name)
{
    return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

void click(QWidget *window, const char *name)
{
    if (auto *button = child<QAbstractButton>(window, name))
        button->click();
}

// Clicks the file's entry in the file list `filList` of a frame or window, where there is one.
void pick(QWidget *parent, const QString &fileName)
{
    auto *list = child<QAbstractItemView>(parent, "filList");
    if (!list || !list->model())
        return;
    const QModelIndexList found
        = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, fileName, 1, Qt::MatchFixedString);
    if (found.isEmpty())
        return;
    list->scrollTo(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found.first()).center());
    settle();
}

QWidget *topLevel(const char *name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

// The main window on the simulated board, shown, with the line opened by Terminal and the
// board's greeting in the terminal. Each session has a board of its own, which greets its first user.
class Session
{
public:
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { qunsetenv("MCS52_COM1"); }

    // Empty when the window shows the board's greeting, else what went wrong.
    static std::unique_ptr<Session> start(QString *error)
    {
        std::unique_ptr<Session> session(new Session);
        *error = session->open();
        return error->isEmpty() ? std::move(session) : nullptr;
    }

    MainWindow &window() { return *m_window; }
    QByteArray text() const { return m_window->terminal()->text(); }

    // Waits until the terminal ends in the board's prompt for the `count`-th time.
    bool awaitPrompts(qsizetype count)
    {
        return QTest::qWaitFor(
            [this, count] { return text().endsWith(kPrompt) && text().count(kPrompt) >= count; }, kBoardTimeoutMs);
    }

private:
    Session() = default;

    QString open()
    {
        if (!m_board.start(BoardProcess::Options { kBaud, false }))
            return QStringLiteral("the board: ") + m_board.errorString();
        // The port resolves COM1 when it opens; the window starts on COM1.
        qputenv("MCS52_COM1", m_board.devicePath().toLocal8Bit());
        m_window = std::make_unique<MainWindow>(
            MainWindowServices { &m_port, &m_beeper, &m_messages, &m_starter, &m_files });
        m_window->show();
        m_window->activateWindow();
        settle();
        m_window->talkClick();
        if (!m_port.isOpen())
            return QStringLiteral("Terminal did not open %1").arg(m_board.devicePath());
        if (!awaitPrompts(1))
            return QStringLiteral("no greeting from the board within %1 ms; the terminal shows \"%2\"")
                .arg(kBoardTimeoutMs)
                .arg(QString::fromLatin1(text()));
        return {};
    }

    BoardProcess m_board;
    DevicePort m_port;
    CountingBeeper m_beeper;
    RecordingMessageBox m_messages;
    RecordingProgramStarter m_starter;
    LocalFileSystem m_files;
    std::unique_ptr<MainWindow> m_window;
};

// A picture of one session; false after saying why when the session or the picture failed.
bool shoot(const std::function<bool(Session &)> &take)
{
    QString error;
    const std::unique_ptr<Session> session = Session::start(&error);
    if (!session) {
        std::fprintf(stderr, "mcs52-shots: %s\n", qPrintable(error));
        return false;
    }
    return take(*session);
}

// The main window with the send frame open and the sample file picked, on a desktop that setUp makes.
bool saveSendFrame(const QDir &out, const char *name, const std::function<void()> &setUp)
{
    setUp();
    return shoot([&out, name](Session &session) {
        click(&session.window(), "send");
        pick(child<QWidget>(&session.window(), "getfile"), kSampleName);
        return save(&session.window(), out, name);
    });
}

// The user types a command; the terminal shows it as typed, then as the board echoes it, then its answer.
bool saveMainWindow(const QDir &out)
{
    return shoot([&out](Session &session) {
        MainWindow &window = session.window();
        if (auto *box = child<QWidget>(&window, "buffer")) {
            QTest::keyClicks(box, kCommand);
            QTest::keyClick(box, Qt::Key_Return);
        }
        if (!session.awaitPrompts(2)) {
            std::fprintf(stderr, "mcs52-shots: no answer to %s from the board\n", qPrintable(kCommand));
            return false;
        }
        bool ok = save(&window, out, "mainwindow.png");

        window.comsetClick();
        ok = save(&window, out, "commsettings.png") && ok;
        window.closyClick();

        click(&window, "send");
        pick(child<QWidget>(&window, "getfile"), kSampleName);
        ok = save(&window, out, "sendfile.png") && ok;
        click(&window, "Cancel");

        // The user names the output, picks the input in the chooser, and its Ok fills in the converter.
        window.converter()->hexbinClick();
        QWidget *converter = window.converter()->window();
        if (auto *binfile = child<QLineEdit>(converter, "binfile"))
            QTest::keyClicks(binfile, QStringLiteral("SINE.BIN"));
        click(converter, "Command3D1");
        if (QWidget *chooser = topLevel("getfile")) {
            pick(chooser, kSampleName);
            ok = save(chooser, out, "filechooser.png") && ok;
            click(chooser, "Ok");
        } else {
            std::printf("file chooser: not built yet, no picture\n");
        }
        return converter && save(converter, out, "converter.png") && ok;
    });
}

// The sample file on its way: the picture is taken when the bar says half of it has left, with
// whatever the terminal shows then; Over then stops the send.
bool saveSending(const QDir &out)
{
    return shoot([&out](Session &session) {
        MainWindow &window = session.window();
        click(&window, "send");
        auto *frame = child<QWidget>(&window, "getfile");
        pick(frame, kSampleName);
        auto *bar = child<QProgressBar>(frame, "sendProgress");
        if (!bar) {
            std::fprintf(stderr, "mcs52-shots: the send frame has no bar\n");
            return false;
        }
        click(frame, "Download");
        // The file is read first, off the window's thread; the bar counts the send once it starts.
        if (!QTest::qWaitFor([bar] { return bar->isVisible() && bar->maximum() > 0; }, kBoardTimeoutMs)) {
            std::fprintf(stderr, "mcs52-shots: the send of %s never started\n", qPrintable(kSampleName));
            return false;
        }
        const bool halfway = QTest::qWaitFor(
            [bar] { return !bar->isVisible() || bar->value() * 2 >= bar->maximum(); }, kBoardTimeoutMs);
        if (!halfway || !bar->isVisible()) {
            std::fprintf(stderr, "mcs52-shots: the send of %s %s before the bar reached its half\n",
                qPrintable(kSampleName), halfway ? "ended" : "hung");
            return false;
        }
        std::printf("sending: %d of %d on the bar\n", bar->value(), bar->maximum());
        const bool ok = save(&window, out, "sending.png");
        click(frame, "Cancel");
        return ok;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The board's launcher and its firmware, as the build made them.
    if (qEnvironmentVariableIsEmpty("MCS52_SOURCE_DIR"))
        qputenv("MCS52_SOURCE_DIR", MCS52_SHOTS_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("MCS52_BOARD_BUILD"))
        qputenv("MCS52_BOARD_BUILD", MCS52_SHOTS_BOARD_BUILD);
    QApplication app(argc, argv);
    Twips::followFont(QApplication::font());
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mcs52-shots DIR\n");
        return kUsageError;
    }
    const QDir out(QDir(args.at(1)).absolutePath());
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "%s: cannot create\n", qPrintable(out.path()));
        return kOutputError;
    }
    // A fixed path, so that the directory lists read the same in every run.
    const QString samples = QDir::tempPath() + QStringLiteral("/mcs52-shots/board");
    if (!makeSampleDirectory(samples, QStringLiteral(MCS52_SHOTS_SAMPLE)))
        return kOutputError;

    const QFontInfo face(Fonts::roundedBold(12));
    std::printf("panel font: %s %s\n", qPrintable(face.family()), qPrintable(face.styleName()));

    bool ok = saveMainWindow(out);
    ok = saveSending(out) && ok;
    ok = saveSendFrame(out, "dark.png", [] { QApplication::setPalette(darkPalette()); }) && ok;
    ok = saveSendFrame(out, "font14.png", [] {
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font = QApplication::font();
        font.setPointSize(14);
        QApplication::setFont(font);
        Twips::followFont(font);
    }) && ok;
    return ok ? 0 : kOutputError;
}
