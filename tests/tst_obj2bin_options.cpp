// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexText.h"
#include "Program.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using obj2bin::ExitCode;

// The command line: its faults, its help and version, the end of the options, and the manual page held to the
// help.
class tst_Obj2binOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
    // made there.
    void commandLine_data();
    void commandLine();
    void optionsEnd();
    void manualListsTheHelpOptions();
    void manualListsTheExitStatuses();
};

void tst_Obj2binOptions::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Both texts are fragments to be found in the stream, not the whole of it, so a message can be
    // reworded around them.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const int usage = int(ExitCode::UsageError);
    QTest::newRow("no arguments") << QStringList {} << usage << ""
                                  << "a HEXFILE and a BINFILE are needed";
    QTest::newRow("one name") << QStringList { "in.hex" } << usage << ""
                              << "Usage: obj2bin [options] HEXFILE BINFILE";
    QTest::newRow("three names") << QStringList { "a", "b", "c" } << usage << ""
                                 << "too many file names";
    QTest::newRow("unknown option") << QStringList { "--frob", "a", "b" } << usage << ""
                                    << "unknown option '--frob'";
    QTest::newRow("short unknown option") << QStringList { "-x", "a", "b" } << usage << ""
                                          << "unknown option '-x'";
    QTest::newRow("fill not hex") << QStringList { "--fill", "ZZ", "a", "b" } << usage << ""
                                  << "--fill wants a byte";
    // 0x100 is 256, one more than a byte holds; the value is read as hex without a prefix.
    QTest::newRow("fill too wide") << QStringList { "--fill", "100", "a", "b" } << usage << ""
                                   << "--fill wants";
    QTest::newRow("fill without value") << QStringList { "a", "b", "--fill" } << usage << ""
                                        << "option '--fill' needs a value";
    // 0x100000000 is 2^32, one past the highest 32-bit address.
    QTest::newRow("start beyond 4 GiB") << QStringList { "--start", "0x100000000", "a", "b" } << usage << ""
                                        << "--start wants an address";
    // Hex digits without 0x are not taken as an address. The row also covers a value joined to its
    // option by an equals sign.
    QTest::newRow("start not a number") << QStringList { "--start=12ab", "a", "b" } << usage << ""
                                        << "--start wants";
    QTest::newRow("max size zero") << QStringList { "--max-size", "0", "a", "b" } << usage << ""
                                   << "--max-size wants";
    QTest::newRow("max size over 4G") << QStringList { "--max-size", "5G", "a", "b" } << usage << ""
                                      << "--max-size";
    QTest::newRow("end zero") << QStringList { "--end", "0", "a", "b" } << usage << ""
                              << "--end wants an address from 1 to 0x100000000, not '0'";
    // The end may be 0x100000000 itself, one past the last address, so the first value refused is
    // one higher than for --start.
    QTest::newRow("end beyond 4 GiB") << QStringList { "--end=0x100000001", "a", "b" } << usage << ""
                                      << "--end wants an address";
    // Equal addresses are the boundary case: the end has to be strictly greater than the start.
    QTest::newRow("end not above the start")
        << QStringList { "--start", "0x100", "--end", "0x100", "a", "b" } << usage << ""
        << "--end must lie above --start";
    // An option that takes no value is not split at the equals sign: the message names the whole
    // argument.
    QTest::newRow("a flag given a value") << QStringList { "--quiet=yes", "a", "b" } << usage << ""
                                          << "unknown option '--quiet=yes'";
    QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: obj2bin [options] HEXFILE BINFILE"
                          << "";
    QTest::newRow("-h") << QStringList { "-h" } << 0 << "--max-size N"
                        << "";
    QTest::newRow("version") << QStringList { "--version" } << 0 << QString("obj2bin %1\n").arg(obj2bin::kVersion)
                             << "";
}

void tst_Obj2binOptions::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // No row creates the files it names, so the expected message has to come from the arguments
    // alone.
    const Run run = convert(arguments);
    QCOMPARE(int(run.status), status);
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    // Any text contains an empty fragment, so the check above would pass whatever was printed; a
    // row that expects no error needs this one.
    if (err.isEmpty())
        QVERIFY(run.err.isEmpty());
}

void tst_Obj2binOptions::optionsEnd()
{
    // The names must begin with a dash to be mistaken for options, which a full path would not, so
    // the test works inside the directory.
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("-q", data(0, "01") + kEnd));
    // After the double dash both arguments are file names, though each is spelled like an option
    // and --max-size would otherwise want a value.
    Run run = convert({ "--", "-q", "--max-size" });
    QCOMPARE(run.status, ExitCode::Success);
    QCOMPARE(readFile("--max-size"), QByteArray("\x01"));
    // The range shown includes its last address: one byte at 0 runs from 0x0000 to 0x0000.
    QCOMPARE(run.out, QString("--max-size: 1 byte, 0x0000-0x0000\n"));

    // The first -q is the option and silences the summary; the second, past the double dash, is
    // the input file.
    run = convert({ "-q", "--", "-q", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readFile("out.bin"), QByteArray("\x01"));
    // Leave the directory before dir goes out of scope and removes it.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// The manual page's options are those of --help, by name and value name, in the same order.
void tst_Obj2binOptions::manualListsTheHelpOptions()
{
    const QString source = qEnvironmentVariable("MCS52_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("MCS52_SOURCE_DIR is not set: run through ctest");
    const QByteArray manual = readFile(source + "/packaging/man/obj2bin.1");
    QVERIFY(manual != "<missing>");

    // In the help: each line of the options' block, up to the run of blanks before its text.
    const Run run = convert({ "--help" });
    QCOMPARE(run.status, ExitCode::Success);
    QStringList help;
    const QStringList helpLines = run.out.split('\n');
    // Without an "Options:" line indexOf() gives -1, i starts at 0 and the loop does not run. Each
    // line up to the first empty one adds an entry, so a description wrapped onto a second line
    // would count as an option of its own.
    for (qsizetype i = helpLines.indexOf("Options:") + 1; i > 0 && i < helpLines.size() && !helpLines[i].isEmpty(); ++i)
        help << helpLines[i].trimmed().section(QRegularExpression("\\s{2,}"), 0, 0);

    // In the manual: the line after each .TP of the OPTIONS section, its font macro and escapes taken out.
    QStringList listed;
    const QStringList lines = QString::fromUtf8(manual).split('\n');
    const qsizetype options = lines.indexOf(".SH OPTIONS");
    QVERIFY(options >= 0);
    // The search starts past the section's own heading, which would end the loop at once, and
    // stops one line early because the body reads the line after .TP.
    for (qsizetype i = options + 1; i + 1 < lines.size() && !lines[i].startsWith(".SH"); ++i) {
        if (lines[i] != ".TP")
            continue;
        // .B and .I join their words with blanks, the alternating ones (.BI, .BR, ...) without.
        const QRegularExpression macro("^\\.([A-Z]+) (.*)$");
        const QRegularExpressionMatch line = macro.match(lines[i + 1]);
        QVERIFY2(line.hasMatch(), qPrintable(lines[i + 1]));
        QStringList words;
        // An argument is either a quoted string, whose blanks count, or a run of non-blanks. The
        // quoted form is tried first, or its opening quote would be taken as part of a word.
        for (const QRegularExpressionMatch &word :
            QRegularExpression("\"([^\"]*)\"|(\\S+)").globalMatch(line.captured(2)))
            words << (word.hasCaptured(1) ? word.captured(1) : word.captured(2));
        // A one-letter macro joins with a blank, a longer one with nothing. For example, .BI
        // "\-\-max\-size " N gives the words "\-\-max\-size " and "N", joined and unescaped to
        // "--max-size N".
        listed << words.join(line.captured(1).size() == 1 ? " " : "").replace("\\-", "-");
    }
    // Lists are compared entry by entry, so an option moved in only one of the two texts fails as
    // well.
    QCOMPARE(listed, help);
}

// The exit statuses a caller may rely on, each in the manual page and in --help.
void tst_Obj2binOptions::manualListsTheExitStatuses()
{
    const QString source = qEnvironmentVariable("MCS52_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("MCS52_SOURCE_DIR is not set: run through ctest");
    const QByteArray manual = readFile(source + "/packaging/man/obj2bin.1");
    QVERIFY(manual != "<missing>");
    // The order matters: both lists collected below are compared with this one in sequence.
    const QList<int> statuses { int(ExitCode::Success), int(ExitCode::DataError), int(ExitCode::UsageError),
        int(ExitCode::TooLarge) };

    // In the manual: the ".B N" after each .TP of the EXIT STATUS section.
    QList<int> listed;
    const QStringList lines = QString::fromUtf8(manual).split('\n');
    for (qsizetype i = lines.indexOf(".SH EXIT STATUS") + 1;
         i > 0 && i + 1 < lines.size() && !lines[i].startsWith(".SH"); ++i) {
        // A tagged entry set in another font is passed over, not reported here; the comparison
        // then shows it as absent. For ".B 2", dropping three characters leaves "2".
        if (lines[i] == ".TP" && lines[i + 1].startsWith(".B "))
            listed << lines[i + 1].mid(3).toInt();
    }
    QCOMPARE(listed, statuses);

    // In the help: each number after "Exit status:" that begins one of its items.
    const Run run = convert({ "--help" });
    // Line breaks and indents become single blanks, so an item wrapped onto the next line still
    // matches the pattern below.
    const QString help = run.out.mid(run.out.indexOf("Exit status:")).simplified();
    QList<int> told;
    // A status follows ": " or ", " and has a blank after it. In a text such as "Exit status: 0 on
    // success, 1 on an error" that finds 0 and 1, while a number in the middle of a phrase is not
    // taken.
    for (const QRegularExpressionMatch &item : QRegularExpression("(?:: |, )(\\d+) ").globalMatch(help))
        told << item.captured(1).toInt();
    QCOMPARE(told, statuses);
}

QTEST_GUILESS_MAIN(tst_Obj2binOptions)
#include "tst_obj2bin_options.moc"
