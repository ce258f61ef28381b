// SPDX-License-Identifier: MIT
#include "ConverterLauncher.h"
#include "FileNames.h"
#include "Obj2binContract.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Where the converter window looks for the converter, and what it says when the converter fails.
class tst_ConverterProgram : public QObject
{
    Q_OBJECT

private slots:
    // The slots come in pairs: Qt Test calls the _data one to fill a table and then the other once
    // per row. find() works on real files in a temporary folder; the rest pass made-up outcomes
    // and names and compare the texts.
    void find_data();
    void find();
    void notFoundMessage();
    void failureMessage_data();
    void failureMessage();
    void linesTellThePathTried_data();
    void linesTellThePathTried();
    void longOutputKeepsItsReason_data();
    void longOutputKeepsItsReason();
    void cutMiddle_data();
    void cutMiddle();
};

// Read together, the rows fix the order of the search: obj2bin.exe beside the program, then in the
// private directory, then along PATH, and only after that the plain name obj2bin.
void tst_ConverterProgram::find_data()
{
    // files: what lies where, "-" in front for a file without execute permission, "/" after for a
    // directory; path: the entries of PATH, the folders below the fixture made absolute, others as
    // they stand (relative, so the working directory); expected: what is started, empty for none.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("notExecutable");

    // The paths here are relative to the fixture's root; find() makes them absolute, since the
    // root gets a new name on each run.
    const QString app = QStringLiteral("app/obj2bin.exe");
    // Where the package installs it, seen from the program in app/.
    const QString lib = QStringLiteral("lib/mcs52/obj2bin.exe");
    const QString path1 = QStringLiteral("path1/obj2bin.exe");
    const QString path2 = QStringLiteral("path2/obj2bin.exe");
    const QStringList bothPaths { QStringLiteral("path1"), QStringLiteral("path2") };

    QTest::newRow("beside the program first") << QStringList { app, path1 } << bothPaths << app << QStringList();
    QTest::newRow("then on PATH") << QStringList { path2 } << bothPaths << path2 << QStringList();
    // The lookup is given app/ as the program's folder and has to reach the private directory as
    // ../lib/mcs52 from there.
    QTest::newRow("the private directory before PATH")
        << QStringList { lib, path1 } << bothPaths << lib << QStringList();
    QTest::newRow("beside the program before the private directory")
        << QStringList { app, lib } << bothPaths << app << QStringList();
    // A file that cannot run does not end the search. Both PATH folders are empty, so nothing is
    // found, and the blocked file is reported instead.
    QTest::newRow("private one that cannot run")
        << QStringList { QLatin1Char('-') + lib } << bothPaths << QString() << QStringList { lib };
    QTest::newRow("PATH in its order") << QStringList { path1, path2 } << bothPaths << path1 << QStringList();
    // "." and the empty entry both stand for the working directory, which holds runnable files
    // under both names while the lookup runs. Relative entries have to be skipped, or the folder
    // the user happens to be in would decide which program is started.
    QTest::newRow("never the working directory")
        << QStringList { QStringLiteral("cwd/obj2bin.exe"), QStringLiteral("cwd/obj2bin") }
        << QStringList { QStringLiteral("."), QString(), QStringLiteral("cwd"), QStringLiteral("path1") } << QString()
        << QStringList();
    // The last column is empty although a blocked file was met: such files are reported when the
    // search ends without a program, not when another one is found.
    QTest::newRow("not executable is passed over")
        << QStringList { QLatin1Char('-') + app, path1 } << bothPaths << path1 << QStringList();
    // A directory usually has execute permission too, so testing for that alone would accept it.
    // It is not reported as a blocked file either.
    QTest::newRow("a directory is passed over")
        << QStringList { app + QLatin1Char('/'), path1 } << bothPaths << path1 << QStringList();
    QTest::newRow("nothing anywhere") << QStringList() << bothPaths << QString() << QStringList();
    QTest::newRow("only one that cannot run")
        << QStringList { QLatin1Char('-') + app } << bothPaths << QString() << QStringList { app };
    QTest::newRow("plain name beside the program")
        << QStringList { QStringLiteral("app/obj2bin") } << bothPaths << QStringLiteral("app/obj2bin") << QStringList();
    // The name outranks the place: obj2bin.exe in the last PATH folder is preferred to obj2bin
    // right beside the program.
    QTest::newRow("obj2bin.exe on PATH before plain name")
        << QStringList { QStringLiteral("app/obj2bin"), path2 } << bothPaths << path2 << QStringList();
    QTest::newRow("obj2bin.exe in the private directory before plain name beside the program")
        << QStringList { QStringLiteral("app/obj2bin"), lib } << bothPaths << lib << QStringList();
}

void tst_ConverterProgram::find()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, path);
    QFETCH(QString, expected);
    QFETCH(QStringList, notExecutable);

    // The folder and all that was made in it are removed when this goes out of scope, also when a
    // check returns early.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    // All the folders are made for every row, so a row that finds nothing does so because the file
    // is missing, not its folder.
    for (const char *folder : { "app", "lib/mcs52", "path1", "path2", "cwd" })
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    // A copy, because the leading marker is cut off before the name is used as a path.
    for (QString file : files) {
        const bool runnable = !file.startsWith(QLatin1Char('-'));
        if (!runnable)
            file.remove(0, 1);
        if (file.endsWith(QLatin1Char('/'))) {
            QVERIFY(dir.mkpath(file));
            continue;
        }
        QFile made(dir.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
        // The content is of no account: the test looks the file up but does not start it.
        made.write("#!/bin/true\n");
        made.close();
        // Set in full and not left to the defaults, so that the result does not depend on the
        // umask of whoever runs the tests.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (runnable)
            permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(made.setPermissions(permissions));
    }
    QStringList entries;
    // Entries such as "path1" become absolute paths in the fixture; ".", "" and "cwd" go in
    // unchanged, as a user's PATH might hold them.
    for (const QString &entry : path)
        entry.startsWith(QLatin1String("path")) ? entries << dir.filePath(entry) : entries << entry;

    // The working directory belongs to the whole process. It is put back straight after the lookup
    // and before the comparisons, because a failed comparison returns at once and would leave the
    // later tests in a folder that has been deleted.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("cwd"))));
    // PATH is passed as an argument, so the test needn't change the environment. The separator is
    // the platform's own, ":" on Unix and ";" on Windows.
    const ConverterProgram::Lookup lookup
        = ConverterProgram::find(dir.filePath(QStringLiteral("app")), entries.join(QDir::listSeparator()));
    QDir::setCurrent(before);

    QCOMPARE(lookup.program, expected.isEmpty() ? QString() : dir.filePath(expected));
    QStringList expectedNotes;
    // The notes are meant to be shown to the user, so they are expected with the platform's
    // separators, while the program's path above keeps Qt's forward slashes.
    for (const QString &file : notExecutable)
        expectedNotes << QDir::toNativeSeparators(dir.filePath(file));
    QCOMPARE(lookup.notExecutable, expectedNotes);
}

// Checks that the message names what was looked for and where, without fixing its wording: the
// file, the program's folder, PATH, and the private directory, which for /opt/mcs52/bin comes out
// as /opt/mcs52/lib/mcs52.
void tst_ConverterProgram::notFoundMessage()
{
    const Message missing = ConverterProgram::notFoundMessage({}, QStringLiteral("/opt/mcs52/bin"));
    QCOMPARE(missing.text, QStringLiteral("The converter could not be started."));
    QVERIFY2(missing.informative.contains(QLatin1String("obj2bin.exe")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("/opt/mcs52/bin")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("/opt/mcs52/lib/mcs52")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("PATH")), qPrintable(missing.informative));

    // A lookup that found no program but met one file that cannot run. The message must name that
    // file, as the cure is a permission and not an installation.
    const Message blocked = ConverterProgram::notFoundMessage(
        { QString(), { QStringLiteral("/opt/mcs52/bin/obj2bin.exe") } }, QStringLiteral("/opt/mcs52/bin"));
    QVERIFY2(blocked.informative.contains(QLatin1String("/opt/mcs52/bin/obj2bin.exe is not an executable")),
        qPrintable(blocked.informative));
}

// The first five columns are how the converter's run ended, the last two what the window says. The
// rows cover the endings in turn: success, no start, a failing exit status with and without
// output, and a crash.
void tst_ConverterProgram::failureMessage_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<QString>("text"); // empty: no message at all
    QTest::addColumn<QString>("informative"); // whole

    const QString program = QStringLiteral("/opt/bin/obj2bin.exe");
    QTest::newRow("success") << true << false << 0 << QString() << QByteArray() << QString() << QString();
    // The exit status decides, not the output: a warning on the error stream with status 0 brings
    // up no message.
    QTest::newRow("success with a warning")
        << true << false << 0 << QString() << QByteArray("my prog.hex: warning: no end-of-file record\n") << QString()
        << QString();
    // The converter wrote nothing because it never ran, so the reason comes from the error string,
    // behind the program's path.
    QTest::newRow("not started") << false << false << 0 << QStringLiteral("the file is not executable") << QByteArray()
                                 << QStringLiteral("The converter could not be started.")
                                 << program + QStringLiteral(": the file is not executable");
    // The converter wrote the bare name it was given. The window puts the folder in front, so that
    // the user sees which file was really tried, and explains the folder in a paragraph of its
    // own.
    QTest::newRow("exit 1 with its errors")
        << true << false << 1 << QString() << QByteArray("my prog.hex:3: bad checksum\n")
        << QStringLiteral("The conversion failed.")
        << QStringLiteral("/home/ann/work/my prog.hex:3: bad checksum\n\nA name without a full path is read and "
                          "written in the folder the program was started in, /home/ann/work.");
    // The exit code comes from the converter's contract header, so the row follows if the number
    // changes. Three paragraphs are expected: the converter's line, the note on the folder, and
    // the advice.
    QTest::newRow("image too large: what the window can do instead")
        << true << false << int(obj2bin::ExitCode::TooLarge) << QString()
        << QByteArray("my prog.hex:3: image 0x00000000-0x10001017 is 256.1 MiB, more than --max-size 16M; keep a "
                      "range with --start and --end\n")
        << QStringLiteral("The conversion failed.")
        << QStringLiteral("/home/ann/work/my prog.hex:3: image 0x00000000-0x10001017 is 256.1 MiB, more than "
                          "--max-size 16M; keep a range with --start and --end\n\nA name without a full path is read "
                          "and written in the folder the program was started in, /home/ann/work.\n\nThis window "
                          "converts images of up to 16 MiB, from the lowest address in the file to the highest. "
                          "Remove the records far above the program (such as configuration words) from the HEX "
                          "file, or convert it on the command line with obj2bin --end ADDR or --max-size N.");
    // The same exit code with another sentence must give the same advice: it hangs on the code, so
    // the converter's wording can change without losing it.
    QTest::newRow("image too large in other words: the same advice")
        << true << false << int(obj2bin::ExitCode::TooLarge) << QString()
        << QByteArray("my prog.hex:3: the image would take 256.1 MiB\n") << QStringLiteral("The conversion failed.")
        << QStringLiteral("/home/ann/work/my prog.hex:3: the image would take 256.1 MiB\n\nA name without a full path "
                          "is read and written in the folder the program was started in, /home/ann/work.\n\nThis "
                          "window converts images of up to 16 MiB, from the lowest address in the file to the "
                          "highest. Remove the records far above the program (such as configuration words) from the "
                          "HEX file, or convert it on the command line with obj2bin --end ADDR or --max-size N.");
    // With nothing written there is no reason to repeat, so the text falls back to the program and
    // its status. The note on the folder is left out too, as no name is mentioned.
    QTest::newRow("exit 2 without output")
        << true << false << 2 << QString() << QByteArray() << QStringLiteral("The conversion failed.")
        << program + QStringLiteral(" ended with exit status 2.");
    // After a crash the exit code means nothing; the error string gives the reason and the output
    // follows as it was, less its last line break. "out.bin" stands inside the line and not at its
    // start, so it gets no folder.
    QTest::newRow("crash") << true << true << 0 << QStringLiteral("it was ended by signal 11")
                           << QByteArray("writing out.bin\n") << QStringLiteral("The converter stopped abnormally.")
                           << program
            + QStringLiteral(" ended abnormally: it was ended by signal 11\n\nwriting out.bin");
}

void tst_ConverterProgram::failureMessage()
{
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, errorString);
    QFETCH(QByteArray, errorOutput);
    QFETCH(QString, text);
    QFETCH(QString, informative);

    // Positional, so the order must stay that of ProgramStarter::Outcome: started, crashed, exit
    // code, error string, error output.
    const ProgramStarter::Outcome outcome { started, crashed, exitCode, errorString, errorOutput };
    // The last argument holds the HEX file, the binary file and the folder that relative names are
    // read from. One set serves all rows, with a blank in the first name to test the quoting.
    const auto message = ConverterProgram::failureMessage(outcome, QStringLiteral("/opt/bin/obj2bin.exe"),
        { QStringLiteral("my prog.hex"), QStringLiteral("out.bin"), QStringLiteral("/home/ann/work") });
    // A row with an empty text expects no message at all, which is different from a message with
    // an empty text.
    QCOMPARE(message.has_value(), !text.isEmpty());
    if (!message)
        return;
    QCOMPARE(message->text, text);
    QCOMPARE(message->informative, informative);
    // The names as they were passed, so that a blank in one shows, and how the converter ended.
    QVERIFY2(message->detail.contains(QLatin1String("\"my prog.hex\"")), qPrintable(message->detail));
    QVERIFY2(message->detail.contains(QLatin1String("/opt/bin/obj2bin.exe")), qPrintable(message->detail));
    // Left out for a converter that did not start or crashed: its exit code of 0 in those rows
    // would read like a success.
    if (started && !crashed)
        QVERIFY2(message->detail.contains(QStringLiteral("exit status %1").arg(exitCode)), qPrintable(message->detail));
}

// The window recognises a line by the name at its start, followed by a colon. It then shows the
// full path, begins the reason with a small letter, and adds the note on the folder if a relative
// name was completed.
void tst_ConverterProgram::linesTellThePathTried_data()
{
    // What the converter wrote about the names it was given, and what the window says of it; the
    // folder is /home/ann/work.
    QTest::addColumn<QString>("hexFile");
    QTest::addColumn<QString>("binFile");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<QString>("told");

    // Appended to the rows in which a relative name was completed, and absent from those with full
    // paths.
    const QString relative = QStringLiteral(
        "\n\nA name without a full path is read and written in the folder the program was started in, /home/ann/work.");
    // An empty name leaves the converter's line starting with the colon. Putting the folder in
    // front would blame the folder, so the window names the box that was left empty instead.
    QTest::newRow("Intel Hex File empty")
        << QString() << QStringLiteral("out.bin") << QByteArray(": cannot open: No such file or directory\n")
        << QStringLiteral("Intel Hex File is empty: choose or type the file to convert.");
    // Both names match the empty start of the line; the HEX file is the one to report, since it
    // has to be filled in first.
    QTest::newRow("both empty") << QString() << QString() << QByteArray(": cannot open: No such file or directory\n")
                                << QStringLiteral("Intel Hex File is empty: choose or type the file to convert.");
    // Here the HEX file has a name, so the line that starts with a colon can only be about the
    // output file.
    QTest::newRow("Output Binary File empty")
        << QStringLiteral("/data/in.hex") << QString() << QByteArray(": cannot create: not a file name\n")
        << QStringLiteral("Output Binary File is empty: type the name of the binary file to write.");
    QTest::newRow("a bare name missing") << QStringLiteral("in.hex") << QStringLiteral("out.bin")
                                         << QByteArray("in.hex: cannot open: No such file or directory\n")
                                         << QStringLiteral(
                                                "/home/ann/work/in.hex: cannot open: no such file or directory")
            + relative;
    QTest::newRow("a relative output folder")
        << QStringLiteral("/data/in.hex") << QStringLiteral("bin/out.bin")
        << QByteArray("bin/out.bin: cannot create: No such file or directory\n")
        << QStringLiteral("/home/ann/work/bin/out.bin: cannot create: no such file or directory") + relative;
    // The path is unchanged and there is no note, though the line is still recognised:
    // "Permission" becomes "permission".
    QTest::newRow("full paths stand as they are") << QStringLiteral("/data/in.hex") << QStringLiteral("/data/out.bin")
                                                  << QByteArray("/data/out.bin: cannot create: Permission denied\n")
                                                  << QStringLiteral("/data/out.bin: cannot create: permission denied");
    // The folder is simply put in front: "../in.hex" becomes "/home/ann/work/../in.hex", with the
    // ".." left in. Every line that begins with the name is treated this way, and the note follows
    // once at the end.
    QTest::newRow("warnings, then the error, each with its line")
        << QStringLiteral("../in.hex") << QStringLiteral("/data/out.bin")
        << QByteArray("../in.hex:2: warning: record type 03 ignored\n../in.hex:7: bad checksum\n")
        << QStringLiteral("/home/ann/work/../in.hex:2: warning: record type 03 ignored\n"
                          "/home/ann/work/../in.hex:7: bad checksum")
            + relative;
    // Cutting the line at its first colon would give "/data/a" as the name. The comparison has to
    // use the whole name that was passed.
    QTest::newRow("a name holding a colon and a blank")
        << QStringLiteral("/data/a: b.hex") << QStringLiteral("/data/out.bin")
        << QByteArray("/data/a: b.hex: cannot read: Is a directory\n")
        << QStringLiteral("/data/a: b.hex: cannot read: is a directory");
    // The byte E9 alone is not valid UTF-8. The name and the converter's line must be decoded
    // alike, or the line would not be recognised; what is shown is the letter itself.
    QTest::newRow("a name in Latin-1") << FileNames::decode("caf\xe9.hex") << QStringLiteral("/data/out.bin")
                                       << QByteArray("caf\xe9.hex: cannot open: No such file or directory\n")
                                       << QStringLiteral("/home/ann/work/caf\u00e9.hex: cannot open: no such file or "
                                                         "directory")
            + relative;
    // "Out" keeps its capital: a line that is not about one of the two names is not touched at
    // all.
    QTest::newRow("a line about neither name stands as it is")
        << QStringLiteral("/data/in.hex") << QStringLiteral("/data/out.bin") << QByteArray("obj2bin: Out of memory\n")
        << QStringLiteral("obj2bin: Out of memory");
    // The line begins with the text "/data/in", but a "." follows and not a colon, so it is about
    // another file. The capital in "No such" shows that it was left alone.
    QTest::newRow("a name only begun by another")
        << QStringLiteral("/data/in") << QStringLiteral("/data/out.bin")
        << QByteArray("/data/in.hex: cannot open: No such file or directory\n")
        << QStringLiteral("/data/in.hex: cannot open: No such file or directory");
}

void tst_ConverterProgram::linesTellThePathTried()
{
    QFETCH(QString, hexFile);
    QFETCH(QString, binFile);
    QFETCH(QByteArray, errorOutput);
    QFETCH(QString, told);

    // Started, not crashed, exit status 1 and no error string: the ordinary failure, so that the
    // rows differ in names and output alone.
    const auto message = ConverterProgram::failureMessage({ true, false, 1, {}, errorOutput },
        QStringLiteral("obj2bin"), { hexFile, binFile, QStringLiteral("/home/ann/work") });
    QVERIFY(message);
    QCOMPARE(message->informative, told);
}

// Output far beyond what a message box can show. The beginning and the end are given, since the
// middle is cut: the beginning tells which file, the end holds the reason.
void tst_ConverterProgram::longOutputKeepsItsReason_data()
{
    QTest::addColumn<QString>("hexFile");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("ends");

    // A path typed or pasted into the box that the system refuses for its length.
    const QString longPath
        = QStringLiteral("/data/") + QStringLiteral("deep folder/").repeated(800) + QStringLiteral("in.hex");
    QTest::newRow("a long path") << longPath << longPath.toUtf8() + ": cannot open: File name too long\n"
                                 << QStringLiteral("/data/deep folder/")
                                 << QStringLiteral("/in.hex: cannot open: file name too long");
    // A relative name, so the full path in front and the note on the folder behind must both
    // survive the cut.
    const QString longName = QStringLiteral("x").repeated(9000);
    QTest::newRow("a long bare name") << longName << longName.toUtf8() + ": cannot open: File name too long\n"
                                      << QStringLiteral("/home/ann/work/xxx")
                                      << QStringLiteral("xxx: cannot open: file name too long\n\nA name without a full "
                                                        "path is read and written in the folder the program was "
                                                        "started in, /home/ann/work.");
    // Some 470,000 characters of warnings with the one line that matters at the very end. Here
    // whole lines are left out and counted; the expected end starts after the number, so the test
    // does not fix how many.
    QTest::newRow("a flood of warnings, then the error")
        << QStringLiteral("/data/x.hex")
        << QByteArray("/data/x.hex:1: warning: record type 03 ignored\n").repeated(10000)
            + "/data/x.hex:10001: bad checksum\n"
        << QStringLiteral("/data/x.hex:1: warning: record type 03 ignored\n")
        << QStringLiteral(" lines left out \u2026\n/data/x.hex:10001: bad checksum");
    // Not a line about a file, and a single one, so there are no lines to leave out: the cut has
    // to fall inside it.
    QTest::newRow("a long line about neither name")
        << QStringLiteral("/data/x.hex") << QByteArray("obj2bin: ") + QByteArray("y").repeated(6000) + " the end\n"
        << QStringLiteral("obj2bin: yyy") << QStringLiteral("yyy the end");
}

void tst_ConverterProgram::longOutputKeepsItsReason()
{
    QFETCH(QString, hexFile);
    QFETCH(QByteArray, errorOutput);
    QFETCH(QString, begins);
    QFETCH(QString, ends);

    const auto message = ConverterProgram::failureMessage({ true, false, 1, {}, errorOutput },
        QStringLiteral("obj2bin"), { hexFile, QStringLiteral("/data/out.bin"), QStringLiteral("/home/ann/work") });
    QVERIFY(message);
    const QString &informative = message->informative;
    QVERIFY2(informative.startsWith(begins), qPrintable(informative.left(200)));
    QVERIFY2(informative.endsWith(ends), qPrintable(informative.right(200)));
    // The ellipsis shows the user that something was left out.
    QVERIFY2(informative.contains(QChar(0x2026)), qPrintable(informative.left(200)));
    // The limit holds for the whole text, the note on the folder included. On a failure the size
    // is printed and not the text, which could be very long.
    QVERIFY2(informative.size() <= 4200, qPrintable(QString::number(informative.size())));
    // The names in full stay in the detail.
    QVERIFY(message->detail.contains(FileNames::display(hexFile)));
}

void tst_ConverterProgram::cutMiddle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("cut");

    // A text of exactly the maximum length is not cut, so the limit is inclusive.
    QTest::newRow("short enough") << QStringLiteral("abcdef") << 6 << QStringLiteral("abcdef");
    // Seven characters into six: the ellipsis takes one, and the other five are shared as two in
    // front and three behind, "ab" and "efg". The odd one goes to the end, where the reason
    // stands.
    QTest::newRow("one too long") << QStringLiteral("abcdefg") << 6 << QStringLiteral("ab\u2026efg");
    // A character outside the first plane is two code units: kept whole or left out whole.
    QTest::newRow("wide character kept whole")
        << QStringLiteral("a\U0001F600bcdefgh\U0001F600") << 7 << QStringLiteral("a\U0001F600\u2026h\U0001F600");
    // The two units in front would be "a" and half of the wide character. The half is dropped, so
    // the result has five units and not the six allowed.
    QTest::newRow("wide character before the cut")
        << QStringLiteral("a\U0001F600cdefgh") << 6 << QStringLiteral("a\u2026fgh");
    // The mirror image: the three units behind would begin with the second half of the wide
    // character, so just "fg" is kept.
    QTest::newRow("wide character after the cut")
        << QStringLiteral("abcde\U0001F600fg") << 6 << QStringLiteral("ab\u2026fg");
}

void tst_ConverterProgram::cutMiddle()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, cut);
    const QString result = ConverterReply::cutMiddle(text, maxLength);
    QCOMPARE(result, cut);
    // At most and not exactly: a result may be one unit shorter on a side where a wide character
    // would have been split.
    QVERIFY(result.size() <= maxLength);
    // Fails on a lone half of a surrogate pair, whatever the expected text in the table says.
    QVERIFY(result.isValidUtf16());
}

// Runs with a QCoreApplication, since no widget is created here, and so needs no display, unlike
// the tests of the controls.
QTEST_GUILESS_MAIN(tst_ConverterProgram)
#include "tst_converterprogram.moc"
