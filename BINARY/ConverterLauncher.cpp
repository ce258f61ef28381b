// SPDX-License-Identifier: MIT
#include "ConverterLauncher.h"

#include "FileNames.h"
#include "Obj2binContract.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QWidget>

namespace {

const QString kNotStarted = QStringLiteral("The converter could not be started.");
const QString kFailed = QStringLiteral("The conversion failed.");
const QString kCrashed = QStringLiteral("The converter stopped abnormally.");

// Splits the variable at the platform's list separator and keeps the order, so an earlier
// directory still wins in find(). With ":" as separator, "/usr/bin::tools:/opt/x" gives "/usr/bin"
// and "/opt/x": the split drops the empty entry, the absolute-path test drops "tools".
QStringList absoluteDirectories(const QString &pathVariable)
{
    QStringList directories;
    for (const QString &entry : pathVariable.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // An empty or relative entry means the working directory, which is never searched.
        if (QDir::isAbsolutePath(entry))
            directories << entry;
    }
    return directories;
}

// Collects, in search order, the paths that exist under this name but are not a runnable file: a
// directory of that name, or a file without execute permission. find() calls it only after its
// search has come up empty.
void noteNotExecutable(const QStringList &directories, const QString &name, QStringList &notes)
{
    for (const QString &directory : directories) {
        const QFileInfo candidate(QDir(directory).filePath(name));
        if (candidate.exists() && !(candidate.isFile() && candidate.isExecutable()))
            notes << QDir::toNativeSeparators(candidate.filePath());
    }
}

} // namespace

namespace ConverterProgram {

QString commandLine(const QString &hexFile, const QString &binFile)
{
    // For display only. The names are joined without quotes, so a blank inside a name cannot be
    // told from a separator here; launch() passes the list from arguments() instead.
    return kName + QLatin1Char(' ') + hexFile + QLatin1Char(' ') + binFile;
}

QStringList arguments(const QString &hexFile, const QString &binFile)
{
    return { QStringLiteral("--"), hexFile, binFile };
}

QString privateDirectory(const QString &appDir)
{
    // cleanPath() works on the text alone: "/usr/bin/../lib/mcs52" becomes "/usr/lib/mcs52"
    // whether or not that directory exists.
    return QDir::cleanPath(QDir(appDir).filePath(kPrivateDir));
}

Lookup find(const QString &appDir, const QString &pathVariable)
{
    const QStringList names { kName, kPlainName };
    QStringList places;
    // A relative or empty appDir would be resolved against the working directory, so it adds no
    // place to search.
    if (QDir::isAbsolutePath(appDir))
        places << appDir << privateDirectory(appDir);
    const QStringList path = absoluteDirectories(pathVariable);

    Lookup lookup;
    // The name is the outer loop, so "obj2bin.exe" in the last PATH directory still wins over
    // "obj2bin" in appDir.
    for (const QString &name : names) {
        for (const QStringList &where : { places, path }) {
            // Given an empty list, findExecutable() searches the system PATH by itself, which
            // would bring back the entries that absoluteDirectories() dropped.
            if (where.isEmpty())
                continue;
            lookup.program = QStandardPaths::findExecutable(name, where);
            if (!lookup.program.isEmpty())
                return Lookup { lookup.program, {} };
        }
    }
    // Same order as the search, so the first entry, the one notFoundMessage() names, is the
    // candidate that would have been preferred.
    for (const QString &name : names)
        noteNotExecutable(places + path, name, lookup.notExecutable);
    return lookup;
}

Message notFoundMessage(const Lookup &lookup, const QString &appDir)
{
    QString informative;
    if (!lookup.notExecutable.isEmpty())
        informative = QStringLiteral("%1 is not an executable program.").arg(lookup.notExecutable.first());
    else
        informative
            = QStringLiteral("%1 was not found in %2, in %3 nor in the directories of PATH.")
                  .arg(kName, QDir::toNativeSeparators(appDir), QDir::toNativeSeparators(privateDirectory(appDir)));
    return Message { kNotStarted, informative, {} };
}

// The tests run from start to crash to exit code, because the exit code means something only for a
// program that started and ended normally. Only the exit code branch fills "ended"; the other two
// put their reason straight into the paragraphs.
std::optional<Message> failureMessage(
    const ProgramStarter::Outcome &outcome, const QString &program, const ConverterReply::Names &names)
{
    const QString shownProgram = QDir::toNativeSeparators(program);
    Message message;
    QStringList paragraphs;
    QString ended;
    if (!outcome.started) {
        message.text = kNotStarted;
        paragraphs << QStringLiteral("%1: %2").arg(shownProgram, outcome.errorString);
    } else if (outcome.crashed) {
        message.text = kCrashed;
        paragraphs << QStringLiteral("%1 ended abnormally: %2").arg(shownProgram, outcome.errorString);
    } else if (outcome.exitCode != 0) {
        message.text = kFailed;
        ended = QStringLiteral("%1 ended with exit status %2.").arg(shownProgram).arg(outcome.exitCode);
    } else {
        return std::nullopt;
    }
    // What the converter said is what the user acts on; where it said nothing, how it ended.
    const QString reply = ConverterReply::explain(outcome.errorOutput, names);
    // After a failed start or a crash with no error output, both strings are empty; the empty
    // paragraph this adds is removed before the join.
    paragraphs << (reply.isEmpty() ? ended : reply);
    // The window passes no options, so the converter's own limit holds: say what can be done from here instead.
    if (outcome.started && !outcome.crashed && outcome.exitCode == int(obj2bin::ExitCode::TooLarge))
        paragraphs << QStringLiteral(
            "This window converts images of up to %1, from the lowest address in the file to the highest. "
            "Remove the records far above the program (such as configuration words) from the HEX file, or convert "
            "it on the command line with obj2bin --end ADDR or --max-size N.")
                          .arg(QLocale::c().formattedDataSize(
                              qint64(obj2bin::kDefaultMaxSize), 0, QLocale::DataSizeIecFormat));
    paragraphs.removeAll(QString());
    message.informative = paragraphs.join(QStringLiteral("\n\n"));
    // "ended" stands here even when the converter's own words replaced it above, so the exit
    // status is not lost. After a failed start or a crash it is empty and is dropped below.
    QStringList detail { QStringLiteral("Program: ") + shownProgram, ended,
        QStringLiteral("Hex file: \"%1\"").arg(FileNames::display(names.hexFile)),
        QStringLiteral("Binary file: \"%1\"").arg(FileNames::display(names.binFile)),
        QStringLiteral("Folder: ") + FileNames::display(names.folder) };
    detail.removeAll(QString());
    message.detail = detail.join(u'\n');
    return message;
}

} // namespace ConverterProgram

ConverterLauncher::ConverterLauncher(ProgramStarter *starter, MessageBox *messages, QObject *parent)
    : QObject(parent)
    , m_starter(starter)
    , m_messages(messages)
{ }

void ConverterLauncher::setSearchPlaces(const QString &appDir, const QString &pathVariable)
{
    m_appDir = appDir;
    m_pathVariable = pathVariable;
}

void ConverterLauncher::launch(const QString &hexFile, const QString &binFile, QWidget *window)
{
    // The fallbacks apply only while setSearchPlaces() has not been called; an empty string set
    // there counts as set and leaves that part of the search without places.
    const QString appDir = m_appDir.value_or(QCoreApplication::applicationDirPath());
    const QString pathVariable = m_pathVariable.value_or(qEnvironmentVariable("PATH"));
    const ConverterProgram::Lookup lookup = ConverterProgram::find(appDir, pathVariable);
    if (lookup.program.isEmpty()) {
        report(ConverterProgram::notFoundMessage(lookup, appDir), window);
        return;
    }

    // Each name is one argument exactly as typed: a blank inside a name stays part of that name. The
    // converter takes a name without a full path in the folder it shares with the program.
    QPointer<ConverterLauncher> self(this);
    // The run can outlast the window, which deletes itself when closed. The pointer then turns
    // null and the failure is reported without a parent.
    QPointer<QWidget> parent(window);
    const QString program = lookup.program;
    // The working directory is taken now, so that a later change of it cannot make the message
    // name the wrong folder.
    const ConverterReply::Names names { hexFile, binFile, QDir::currentPath() };
    m_starter->start(program, ConverterProgram::arguments(hexFile, binFile),
        [self, parent, program, names](const ProgramStarter::Outcome &outcome) {
            if (!self)
                return;
            if (const auto message = ConverterProgram::failureMessage(outcome, program, names))
                self->report(*message, parent);
        });
}

void ConverterLauncher::report(const Message &message, QWidget *window)
{
    m_messages->showModeless(window, message);
}
