// SPDX-License-Identifier: MIT
// Renders the program's windows offscreen, as a user would see them in a short session, and saves
// each as a PNG in the directory given: the pictures of the user guide. The port is a double that
// plays the board's part; the file lists show a scratch directory with a few sample files.
#include "Converter.h"
#include "FakeSerialPort.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "MainWindow.h"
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
#include <QStyle>
#include <QTest>
#include <cstdio>
#include <functional>

namespace {

constexpr int kOutputError = 1;
constexpr int kUsageError = 2;

const QByteArray kBanner = "MCS-52 monitor 1.0, 11.0592 MHz, 9600 baud\r\n"
                           "Type help for the commands; send an Intel HEX file to load XDATA.\r\n"
                           "> ";
const QByteArray kCommand = "d 0000 20";
const QString kSampleName = QStringLiteral("PROG.HEX");
const QByteArray kAnswer = "\r\n"
                           "0000  02 00 30 FF FF FF FF FF FF FF FF 32 FF FF FF FF\r\n"
                           "0010  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n"
                           "> ";

struct SampleFile
{
    const char *name;
    QByteArray content;
};

// A few files of a small board project, so that the file lists show something real.
bool makeSampleDirectory(const QString &path)
{
    const QList<SampleFile> files {
        { "BLINK.HEX", ":03000000020030CB\n:0A003000758160B29012004080F963\n:00000001FF\n" },
        { "MONITOR.HEX", ":03000000020030CB\n:00000001FF\n" },
        { "PROG.HEX", ":03000000020030CB\n:0800300075816012004080FEA2\n:00000001FF\n" },
        { "PROG.BIN", QByteArray(16, '\xFF') },
        { "NOTES.TXT", "Board at 9600 baud on COM1.\n" },
    };
    QDir dir;
    if (!dir.mkpath(path))
        return false;
    for (const SampleFile &sample : files) {
        QFile file(QDir(path).filePath(QLatin1String(sample.name)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(sample.content) != sample.content.size())
            return false;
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

// The main window on a port that plays the board, shown and greeted by the board.
struct Session
{
    Session()
    {
        window.show();
        window.activateWindow();
        settle();
        window.talkClick();
        port.receive(kBanner);
        settle();
    }
    FakeSerialPort port;
    CountingBeeper beeper;
    RecordingMessageBox messages;
    RecordingProgramStarter starter;
    LocalFileSystem files;
    MainWindow window { { &port, &beeper, &messages, &starter, &files } };
};

// The main window with the send frame open, on a desktop that setUp makes.
bool saveSendFrame(const QDir &out, const char *name, const std::function<void()> &setUp)
{
    setUp();
    Session session;
    click(&session.window, "send");
    pick(child<QWidget>(&session.window, "getfile"), kSampleName);
    return save(&session.window, out, name);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    if (!makeSampleDirectory(samples)) {
        std::fprintf(stderr, "%s: cannot fill\n", qPrintable(samples));
        return kOutputError;
    }

    const QFontInfo face(Fonts::roundedBold(12));
    std::printf("panel font: %s %s\n", qPrintable(face.family()), qPrintable(face.styleName()));

    // The board greets, the user asks for a dump, the board answers.
    Session session;
    MainWindow &window = session.window;
    if (auto *box = child<QWidget>(&window, "buffer")) {
        QTest::keyClicks(box, QString::fromLatin1(kCommand));
        QTest::keyClick(box, Qt::Key_Return);
    }
    settle();
    session.port.receive(kAnswer);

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
        QTest::keyClicks(binfile, QStringLiteral("PROG.BIN"));
    click(converter, "Command3D1");
    if (QWidget *chooser = topLevel("getfile")) {
        pick(chooser, kSampleName);
        ok = save(chooser, out, "filechooser.png") && ok;
        click(chooser, "Ok");
    } else {
        std::printf("file chooser: not built yet, no picture\n");
    }
    ok = converter && save(converter, out, "converter.png") && ok;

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
