// SPDX-License-Identifier: MIT
#include "FileNames.h"
#include "ProcessStarter.h"
#include "RawFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// The real program starter: two arguments exactly as given, and every way a program can fail.
class tst_ProcessStarter : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void argumentsAsTheyStand();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void returnsAtOnce();

private:
    // Starts and waits for the outcome.
    ProgramStarter::Outcome run(const QString &program, const QStringList &arguments);
    ProcessStarter m_starter;
};

ProgramStarter::Outcome tst_ProcessStarter::run(const QString &program, const QStringList &arguments)
{
    // Empty until the callback has run, which tells "no outcome yet" from an outcome whose fields
    // all have their defaults.
    std::optional<ProgramStarter::Outcome> result;
    m_starter.start(program, arguments, [&result](const ProgramStarter::Outcome &outcome) { result = outcome; });
    // On failure the QTRY macro executes a plain return, which does not compile in a function that
    // returns a value. The lambda gives it a void function to leave, so after a timeout run() goes
    // on and returns a default outcome, with the failure already recorded.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
    return result.value_or(ProgramStarter::Outcome {});
}

void tst_ProcessStarter::outcomes_data()
{
    QTest::addColumn<QString>("program"); // "fake", or a file made in a temporary directory
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // a part of errorString
    QTest::addColumn<QByteArray>("errorOutput");

    QTest::newRow("success") << "fake"
                             << "ok" << true << false << 0 << QString() << QByteArray();
    // The fake writes what follows "fail:" and a newline to its error output and exits with 1. A
    // program that fails this way still counts as started and not crashed.
    QTest::newRow("exit 1 with errors") << "fake"
                                        << "fail:in.hex:2: bad checksum" << true << false << 1 << QString()
                                        << QByteArray("in.hex:2: bad checksum\n");
    // A crash also counts as started. The exit code is then 0, so the code alone cannot tell it
    // from success.
    QTest::newRow("crash") << "fake"
                           << "crash" << true << true << 0 << "signal" << QByteArray();
    QTest::newRow("missing") << "missing"
                             << "" << false << false << 0 << "does not exist" << QByteArray();
    QTest::newRow("not executable") << "noexec"
                                    << "" << false << false << 0 << "not executable" << QByteArray();
    QTest::newRow("a directory") << "directory"
                                 << "" << false << false << 0 << "directory" << QByteArray();
}

void tst_ProcessStarter::outcomes()
{
    QFETCH(QString, program);
    QFETCH(QString, argument);
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QFETCH(QByteArray, errorOutput);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = QStringLiteral(FAKE_CONVERTER);
    if (program == QLatin1String("missing")) {
        // Nothing is created under this name, which is what makes the program missing.
        path = dir.filePath(QStringLiteral("obj2bin.exe"));
    } else if (program == QLatin1String("noexec")) {
        path = dir.filePath(QStringLiteral("obj2bin.exe"));
        // The copy takes over the execute permission of the original, so the permissions are set
        // again afterwards, to reading and writing only.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_CONVERTER), path));
        // Even root cannot run a file without any execute bit.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    } else if (program == QLatin1String("directory")) {
        path = dir.filePath(QStringLiteral("obj2bin.exe"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("obj2bin.exe")));
    }

    const ProgramStarter::Outcome outcome = run(path, { argument, QStringLiteral("out.bin") });
    QCOMPARE(outcome.started, started);
    QCOMPARE(outcome.crashed, crashed);
    QCOMPARE(outcome.exitCode, exitCode);
    // Every text contains the empty string, so rows without a reason check nothing here.
    QVERIFY2(outcome.errorString.contains(reason), qPrintable(outcome.errorString));
    QCOMPARE(outcome.errorOutput, errorOutput);
}

void tst_ProcessStarter::argumentsAsTheyStand()
{
    // The program reports its first argument back through a failure: blanks and quotes arrive untouched.
    const QString awkward = QStringLiteral("fail: C:\\dir with blank\\\"a b\".hex  ");
    const ProgramStarter::Outcome outcome = run(QStringLiteral(FAKE_CONVERTER), { awkward, QString() });
    QCOMPARE(outcome.exitCode, 1);
    // mid(5) drops "fail:" and keeps the blank after it. The two blanks at the end, the
    // backslashes and the quotes must all come back as well, followed by the newline the fake
    // adds.
    QCOMPARE(QString::fromLocal8Bit(outcome.errorOutput), awkward.mid(5) + QLatin1Char('\n'));
}

void tst_ProcessStarter::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("program"); // empty: the fake itself; else a name made for it below a directory
    QTest::addColumn<QString>("kind"); // what lies under that name: "copy", "noexec", "directory", or nothing
    QTest::addColumn<QByteArray>("argument"); // its bytes
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("reason"); // a part of errorString
    QTest::addColumn<QByteArray>("errorOutput");

    // A lone e9 byte is not valid UTF-8. An ordinary decoding would replace it, and the program
    // would be given a different name.
    QTest::newRow("Latin-1 in an argument") << QByteArray() << QString() << QByteArray("fail:caf\xe9.hex") << true
                                            << QString() << QByteArray("caf\xe9.hex\n");
    QTest::newRow("ff and a blank in an argument")
        << QByteArray() << QString() << QByteArray("fail:a \xff b") << true << QString() << QByteArray("a \xff b\n");
    // c3 a9 is a valid UTF-8 character and the e9 after it is not. Both kinds have to survive in
    // one text, so decoding cannot simply switch to Latin-1 for the whole of it.
    QTest::newRow("UTF-8 and Latin-1 in one argument") << QByteArray() << QString() << QByteArray("fail:\xc3\xa9\xe9")
                                                       << true << QString() << QByteArray("\xc3\xa9\xe9\n");
    QTest::newRow("a program named in Latin-1")
        << QByteArray("conv\xe9") << "copy" << QByteArray("fail:x") << true << QString() << QByteArray("x\n");
    QTest::newRow("a missing program named in Latin-1")
        << QByteArray("conv\xe9") << QString() << QByteArray("fail:x") << false << "does not exist" << QByteArray();
    QTest::newRow("not executable, named in Latin-1")
        << QByteArray("conv\xe9") << "noexec" << QByteArray("fail:x") << false << "not executable" << QByteArray();
    QTest::newRow("a directory named in Latin-1")
        << QByteArray("conv\xe9") << "directory" << QByteArray("fail:x") << false << "directory" << QByteArray();
}

void tst_ProcessStarter::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, kind);
    QFETCH(QByteArray, argument);
    QFETCH(bool, started);
    QFETCH(QString, reason);
    QFETCH(QByteArray, errorOutput);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir, so it runs before the directory's own destructor, and on each way out,
    // including the return inside a failed QVERIFY. It removes the entries whose names are not
    // UTF-8.
    const auto removeAll = qScopeGuard([&dir] { RawFiles::removeTree(dir.path()); });
    QByteArray path = QByteArrayLiteral(FAKE_CONVERTER);
    if (!program.isEmpty()) {
        // The name is put together as bytes. Only the directory part comes from a QString; the
        // program's name is never decoded on the way to the disk.
        path = QFile::encodeName(dir.path()) + '/' + program;
        if (kind == QLatin1String("directory")) {
            QVERIFY(RawFiles::makeDirectory(path));
        } else if (!kind.isEmpty()) {
            QVERIFY(RawFiles::writeFile(path, RawFiles::readFile(QByteArrayLiteral(FAKE_CONVERTER))));
            // writeFile is given only the contents, so the mode is set here: 0755 makes the copy
            // executable, 0644 leaves it without any execute bit. With an empty kind nothing is
            // created and the program is missing.
            QVERIFY(::chmod(path.constData(), kind == QLatin1String("copy") ? 0755 : 0644) == 0);
        }
    }

    // FileNames::decode turns the bytes into QStrings that the starter must be able to turn back
    // into the same bytes. The error output, compared as bytes below, shows whether it did.
    const ProgramStarter::Outcome outcome
        = run(FileNames::decode(path), { FileNames::decode(argument), QStringLiteral("out.bin") });
    QCOMPARE(outcome.started, started);
    QVERIFY2(outcome.errorString.contains(reason), qPrintable(outcome.errorString));
    QCOMPARE(outcome.errorOutput, errorOutput);
    // Each row passes a "fail:" argument, so any program that started must have exited with 1.
    if (started)
        QCOMPARE(outcome.exitCode, 1);
}

void tst_ProcessStarter::returnsAtOnce()
{
    bool finished = false;
    m_starter.start(QStringLiteral(FAKE_CONVERTER), { QStringLiteral("ok") },
        [&finished](const ProgramStarter::Outcome &) { finished = true; });
    // No event loop has run since start(), so the callback must not have been called yet, however
    // quickly the program ends. It may come only once the loop runs, in the wait below.
    QVERIFY(!finished);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
}

QTEST_GUILESS_MAIN(tst_ProcessStarter)
#include "tst_processstarter.moc"
