// SPDX-License-Identifier: MIT
#include "Startup.h"

#include <QCommandLineParser>
#include <QMutex>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the program from its arguments to an open display. The arguments are parsed before a
// QApplication exists, so help, version and mistakes need no display and come back as a status for
// the caller to return. While the application is constructed, a temporary message handler keeps
// the platform plugin's messages in a list, guarded by a mutex because Qt runs the handler on
// whichever thread logs. A fatal message ends the process there; otherwise the earlier handler is
// put back and the kept messages are replayed through it in order.
constexpr int kUsageStatus = 2;
constexpr int kNoDisplayStatus = 1;

// Qt's common options, which QApplication takes out of the arguments itself.
constexpr const char *kQtValueOptions[]
    = { "style", "stylesheet", "qmljsdebugger", "platform", "platformpluginpath", "platformtheme", "plugin",
          "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "dialogs", "fontengine" };
constexpr const char *kQtFlagOptions[] = { "reverse", "widgetcount" };

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

QMutex s_messagesMutex;
QtMessageHandler s_previousHandler = nullptr;
struct HeldMessage
{
    QtMsgType type;
    const char *category; // Qt's categories are static
    QString text;
};
QList<HeldMessage> s_heldMessages;
QString s_firstPlatformMessage;

// While the application is built: the platform plugin's words are held back; a fatal end becomes
// one line and status 1.
void whileOpening(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, so that is tested first; six characters match qt.qpa and
    // everything under it, such as qt.qpa.plugin.
    const bool platform = context.category && qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        QString reason;
        {
            QMutexLocker lock(&s_messagesMutex);
            reason = s_firstPlatformMessage.trimmed();
        }
        // With all three unset or empty, this reason replaces the plugin's words. A platform named
        // in QT_QPA_PLATFORM may need neither display, so the plugin's first message then stands.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            reason = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        if (reason.isEmpty())
            reason = message.section(QLatin1Char('\n'), 0, 0);
        print(stderr, QStringLiteral("mcs52: cannot open a display: %1\n").arg(reason));
        // _Exit runs no exit handlers and need not flush streams.
        std::fflush(stderr);
        // Nothing is open yet; the half-built application is left as it is.
        std::_Exit(kNoDisplayStatus);
    }
    if (platform) {
        QMutexLocker lock(&s_messagesMutex);
        if (s_firstPlatformMessage.isEmpty())
            s_firstPlatformMessage = message;
        s_heldMessages.append({ type, context.category, message });
        return;
    }
    s_previousHandler(type, context, message);
}

} // namespace

namespace Startup {

std::optional<int> readCommandLine(int argc, char *argv[])
{
    // In the parser's default mode -platform would be read as the separate letters -p, -l, -a and
    // so on.
    QCommandLineParser parser;
    // Qt's options have one dash; so have -h and -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Serial terminal, file sender and HEX converter for MCS-52 boards.\n"
                       "Qt's common options (-style, -platform, ...) are taken too."));
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help and end."));
    const QCommandLineOption version(
        { QStringLiteral("v"), QStringLiteral("version") }, QStringLiteral("Show the version and end."));
    parser.addOption(help);
    parser.addOption(version);
    // Declared with a value so that in "-style fusion" the second word belongs to the option and
    // is not reported as an unexpected argument.
    for (const char *name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString name = QCoreApplication::applicationName();
    // Unlike process(), parse() neither prints nor exits on a mistake.
    const bool parsed = parser.parse(arguments);
    // Help wins over version and over stray arguments, but an unknown option beside it makes
    // parsing fail and ends in status 2.
    if (parsed && parser.isSet(help)) {
        // Without an application Qt cannot know the program's name.
        print(stdout, parser.helpText().replace(QStringLiteral("<executable_name>"), name));
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion()));
        return 0;
    }
    QString mistake = parser.errorText();
    if (parsed && !parser.positionalArguments().isEmpty())
        mistake = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
    if (mistake.isEmpty())
        return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a %1 typed by the user stays as
    // typed.
    print(stderr, QStringLiteral("%1: %2\nUsage: %1 [--help] [--version]\n").arg(name, mistake));
    return kUsageStatus;
}

std::unique_ptr<QApplication> openDisplay(int &argc, char *argv[])
{
    s_previousHandler = qInstallMessageHandler(whileOpening);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(s_previousHandler);
    QList<HeldMessage> held;
    {
        // Another thread may still be inside whileOpening; swapping under the lock lets the replay
        // run without holding it.
        QMutexLocker lock(&s_messagesMutex);
        held.swap(s_heldMessages);
    }
    // The display opened after all: what the plugin said is said now.
    for (const HeldMessage &message : std::as_const(held))
        s_previousHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category), message.text);
    return application;
}

bool opensX11(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        // Even "-platform xcb" gives false, while -platformtheme does not match.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0
            || std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
            return false;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Only the first choice counts: "xcb;wayland" gives true, "wayland;xcb" false.
    if (!platform.isEmpty())
        return platform.startsWith("xcb");
    // A Wayland session may be given its own platform.
    return !qgetenv("XDG_SESSION_TYPE").contains("wayland") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace Startup
