// SPDX-License-Identifier: MIT
#include "ConverterProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Where the converter window looks for the converter, and what it says when the converter fails.
class tst_ConverterProgram : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one named like it plus _data: that one fills a table, and the
    // test then runs once for each row, taking its columns with QFETCH. The names must therefore
    // stay in step.
    void find_data();
    void find();
    void notFoundMessage();
    void failureMessage_data();
    void failureMessage();
    void longErrorOutputIsCut();
};

void tst_ConverterProgram::find_data()
{
    // files: what lies where, "-" in front for a file without execute permission, "/" after for a
    // directory; path: the entries of PATH, the folders below the fixture made absolute, others as
    // they stand (relative, so the working directory); expected: what is started, empty for none.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("expected");
    // Files that the lookup must report as found but not runnable, relative to the fixture like
    // the other names; find() makes them absolute and compares the lists in order.
    QTest::addColumn<QStringList>("notExecutable");

    const QString app = QStringLiteral("app/obj2bin.exe");
    // Where the package installs it, seen from the program in app/.
    const QString lib = QStringLiteral("lib/mcs52/obj2bin.exe");
    const QString path1 = QStringLiteral("path1/obj2bin.exe");
    const QString path2 = QStringLiteral("path2/obj2bin.exe");
    const QStringList bothPaths { QStringLiteral("path1"), QStringLiteral("path2") };

    QTest::newRow("beside the program first") << QStringList { app, path1 } << bothPaths << app << QStringList();
    QTest::newRow("then on PATH") << QStringList { path2 } << bothPaths << path2 << QStringList();
    QTest::newRow("the private directory before PATH")
        << QStringList { lib, path1 } << bothPaths << lib << QStringList();
    QTest::newRow("beside the program before the private directory")
        << QStringList { app, lib } << bothPaths << app << QStringList();
    // The leading "-" has find() create the file without execute permission. Nothing is left to
    // start, so the program is empty and the file is reported.
    QTest::newRow("private one that cannot run")
        << QStringList { QLatin1Char('-') + lib } << bothPaths << QString() << QStringList { lib };
    QTest::newRow("PATH in its order") << QStringList { path1, path2 } << bothPaths << path1 << QStringList();
    // find() makes cwd the working directory, so "." and the empty entry both lead to the folder
    // that holds the two files, yet neither may be picked. Only path1 becomes an absolute entry,
    // and it is empty here, so nothing is found.
    QTest::newRow("never the working directory")
        << QStringList { QStringLiteral("cwd/obj2bin.exe"), QStringLiteral("cwd/obj2bin") }
        << QStringList { QStringLiteral("."), QString(), QStringLiteral("cwd"), QStringLiteral("path1") } << QString()
        << QStringList();
    // The blocked file beside the program is not reported here, because the search goes on and
    // succeeds in path1. The report is expected only when nothing can be started, as in the row
    // "only one that cannot run".
    QTest::newRow("not executable is passed over")
        << QStringList { QLatin1Char('-') + app, path1 } << bothPaths << path1 << QStringList();
    // The trailing slash makes app/obj2bin.exe a directory.
    QTest::newRow("a directory is passed over")
        << QStringList { app + QLatin1Char('/'), path1 } << bothPaths << path1 << QStringList();
    QTest::newRow("nothing anywhere") << QStringList() << bothPaths << QString() << QStringList();
    QTest::newRow("only one that cannot run")
        << QStringList { QLatin1Char('-') + app } << bothPaths << QString() << QStringList { app };
#ifndef Q_OS_WIN
    QTest::newRow("plain name beside the program")
        << QStringList { QStringLiteral("app/obj2bin") } << bothPaths << QStringLiteral("app/obj2bin") << QStringList();
    // The name counts before the place: obj2bin.exe is looked for in every place, PATH included,
    // before the plain name gets its turn, so path2 wins over app here.
    QTest::newRow("obj2bin.exe on PATH before plain name")
        << QStringList { QStringLiteral("app/obj2bin"), path2 } << bothPaths << path2 << QStringList();
    QTest::newRow("obj2bin.exe in the private directory before plain name beside the program")
        << QStringList { QStringLiteral("app/obj2bin"), lib } << bothPaths << lib << QStringList();
#endif
}

void tst_ConverterProgram::find()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, path);
    QFETCH(QString, expected);
    QFETCH(QStringList, notExecutable);

    // Each row gets a fresh tree, removed with its contents when root goes out of scope, so files
    // of one row cannot be found by the next.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    // All folders exist in each row, even the unused ones, so that an empty folder is what gets
    // searched and cwd can be entered below.
    for (const char *folder : { "app", "lib/mcs52", "path1", "path2", "cwd" })
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    // The loop takes a copy of each name because the "-" marker is cut off it.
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
        made.write("#!/bin/true\n");
        made.close();
        // These permissions replace those the file was created with, so without the execute bits
        // added below it is readable and writable by its owner and nothing more.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (runnable)
            permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(made.setPermissions(permissions));
    }
    QStringList entries;
    // Only names starting with "path" become absolute. Entries such as "." and the empty one must
    // reach the lookup unchanged, or the working directory row would test nothing.
    for (const QString &entry : path)
        entry.startsWith(QLatin1String("path")) ? entries << dir.filePath(entry) : entries << entry;

    // The working directory belongs to the whole process. It is put back before the comparisons,
    // since a failing QCOMPARE leaves the function at once and later rows would start in a folder
    // that has been deleted.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("cwd"))));
    const ConverterProgram::Lookup lookup
        = ConverterProgram::find(dir.filePath(QStringLiteral("app")), entries.join(QDir::listSeparator()));
    QDir::setCurrent(before);

    // An empty name needs its own case: filePath() would turn it into the fixture's root instead
    // of an empty string.
    QCOMPARE(lookup.program, expected.isEmpty() ? QString() : dir.filePath(expected));
    // The notes are expected with native separators, whereas the program above is compared with
    // the forward slashes of QDir.
    QStringList expectedNotes;
    for (const QString &file : notExecutable)
        expectedNotes << QDir::toNativeSeparators(dir.filePath(file));
    QCOMPARE(lookup.notExecutable, expectedNotes);
}

void tst_ConverterProgram::notFoundMessage()
{
    // An empty lookup, with neither a program nor a blocked file. The text must name each place
    // searched, and the private directory follows from the program's: /opt/mcs52/bin leads to
    // /opt/mcs52/lib/mcs52.
    const Message missing = ConverterProgram::notFoundMessage({}, QStringLiteral("/opt/mcs52/bin"));
    QCOMPARE(missing.text, QStringLiteral("The converter could not be started."));
    QVERIFY2(missing.informative.contains(QLatin1String("obj2bin.exe")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("/opt/mcs52/bin")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("/opt/mcs52/lib/mcs52")), qPrintable(missing.informative));
    QVERIFY2(missing.informative.contains(QLatin1String("PATH")), qPrintable(missing.informative));

    // Still no program, but one blocked file, which the text must name along with the reason.
    const Message blocked = ConverterProgram::notFoundMessage(
        { QString(), { QStringLiteral("/opt/mcs52/bin/obj2bin.exe") } }, QStringLiteral("/opt/mcs52/bin"));
    QVERIFY2(blocked.informative.contains(QLatin1String("/opt/mcs52/bin/obj2bin.exe is not an executable")),
        qPrintable(blocked.informative));
}

void tst_ConverterProgram::failureMessage_data()
{
    // The first five columns are the members of ProgramStarter::Outcome, in the order
    // failureMessage() fills them in.
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<QString>("text"); // empty: no message at all
    QTest::addColumn<QStringList>("shown"); // each must stand in the informative text

    const QString program = QStringLiteral("/opt/bin/obj2bin.exe");
    QTest::newRow("success") << true << false << 0 << QString() << QByteArray() << QString() << QStringList();
    // Error output alone is no failure: with exit code 0 no message is expected.
    QTest::newRow("success with a warning")
        << true << false << 0 << QString() << QByteArray("in.hex: warning: no end-of-file record\n") << QString()
        << QStringList();
    // The exit code is 0 here too, so it says nothing until the program is known to have started.
    QTest::newRow("not started") << false << false << 0 << QStringLiteral("the file is not executable") << QByteArray()
                                 << QStringLiteral("The converter could not be started.")
                                 << QStringList { program + QStringLiteral(": the file is not executable") };
    QTest::newRow("exit 1 with its errors")
        << true << false << 1 << QString() << QByteArray("in.hex:3: bad checksum\n")
        << QStringLiteral("The conversion failed.")
        << QStringList { QStringLiteral("exit status 1"), QStringLiteral("in.hex:3: bad checksum") };
    // The range includes its end, so it spans 0x10001018 bytes, just over 256 MiB. The converter's
    // own line must be kept, and advice that fits the window must be added to it.
    QTest::newRow("image too large: what the window can do instead")
        << true << false << 1 << QString()
        << QByteArray("fw.hex:3: image 0x00000000-0x10001017 is 256.1 MiB, more than --max-size 16M; keep a range "
                      "with --start and --end\n")
        << QStringLiteral("The conversion failed.")
        << QStringList { QStringLiteral("is 256.1 MiB, more than --max-size 16M"),
               QStringLiteral("This window converts images of up to 16 MiB"),
               QStringLiteral("Remove the records far above the program"),
               QStringLiteral("obj2bin --end ADDR or --max-size N") };
    QTest::newRow("exit 2 without output")
        << true << false << 2 << QString() << QByteArray() << QStringLiteral("The conversion failed.")
        << QStringList { QStringLiteral("exit status 2") };
    // The exit code is 0 although the program crashed, so the crash has to be considered before
    // the code. What it wrote until then is still shown.
    QTest::newRow("crash") << true << true << 0 << QStringLiteral("it was ended by signal 11")
                           << QByteArray("writing out.bin\n") << QStringLiteral("The converter stopped abnormally.")
                           << QStringList { QStringLiteral("signal 11"), QStringLiteral("writing out.bin") };
}

void tst_ConverterProgram::failureMessage()
{
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, errorString);
    QFETCH(QByteArray, errorOutput);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);

    const ProgramStarter::Outcome outcome { started, crashed, exitCode, errorString, errorOutput };
    const auto message = ConverterProgram::failureMessage(
        outcome, QStringLiteral("/opt/bin/obj2bin.exe"), QStringLiteral("my prog.hex"), QStringLiteral("out.bin"));
    // No message at all is the expected result for the success rows, which end here because there
    // is nothing to dereference.
    QCOMPARE(message.has_value(), !text.isEmpty());
    if (!message)
        return;
    QCOMPARE(message->text, text);
    for (const QString &part : shown)
        QVERIFY2(message->informative.contains(part), qPrintable(message->informative));
    // The names as they were passed, so that a blank in one shows.
    QVERIFY2(message->detail.contains(QLatin1String("\"my prog.hex\"")), qPrintable(message->detail));
}

void tst_ConverterProgram::longErrorOutputIsCut()
{
    // Each line has 22 bytes, so this is 220000 bytes of error output. The message must stay below
    // 5000 characters and still hold the opening sentence and at least one of the lines.
    const QByteArray flood = QByteArray("x.hex:1: bad checksum\n").repeated(10000);
    const auto message
        = ConverterProgram::failureMessage({ true, false, 1, {}, flood }, QStringLiteral("obj2bin"), {}, {});
    QVERIFY(message);
    QVERIFY(message->informative.startsWith(QLatin1String("obj2bin ended with exit status 1.")));
    QVERIFY(message->informative.contains(QLatin1String("x.hex:1: bad checksum")));
    QVERIFY(message->informative.size() < 5000);
}

// Runs with a QCoreApplication, so the test needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ConverterProgram)
#include "tst_converterprogram.moc"
