// SPDX-License-Identifier: MIT
#include "FileNames.h"
#include "ProcessStarter.h"
#include "SessionBus.h"

#include <QDBusConnection>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs the program and gives what it wrote to its standard error.
QByteArray errorOutputOf(const QString &program, const QStringList &arguments)
{
    ProcessStarter starter;
    std::optional<ProgramStarter::Outcome> result;
    starter.start(program, arguments, [&result](const ProgramStarter::Outcome &outcome) { result = outcome; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
    if (!result || !result->started)
        return "not started: " + (result ? result->errorString.toUtf8() : QByteArray("no outcome"));
    return result->errorOutput;
}

} // namespace

// Where libdbus would only fork for a launcher that is not there, the program names a bus that fails
// at once; where a bus can be had, and for the programs it starts, nothing changes.
class tst_SessionBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void canBeFound_data();
    void canBeFound();
    void markedOnlyWhereNoneCanBeFound();
    void marksFailAtOnceAndStayWithThisProcess();
    void programsGetOneEnvironmentWhateverTheirNames_data();
    void programsGetOneEnvironmentWhateverTheirNames();

private:
    QTemporaryDir m_dir;
    QByteArray m_withSocket; // a runtime directory holding the user's bus socket
    QByteArray m_withFile; // ... holding a plain file of that name
    QByteArray m_launcher; // an executable file
    QByteArray m_notExecutable;
};

void tst_SessionBus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray root = QFile::encodeName(m_dir.path());
    m_withSocket = root + "/socket";
    m_withFile = root + "/file";
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(m_withSocket)));
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(m_withFile)));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = m_withSocket + "/bus";
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(listener); // the socket file stays

    QFile plain(QString::fromLocal8Bit(m_withFile + "/bus"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    m_launcher = root + "/launcher";
    m_notExecutable = root + "/not-executable";
    for (const QByteArray &name : { m_launcher, m_notExecutable }) {
        QFile file(QString::fromLocal8Bit(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    QVERIFY(QFile::setPermissions(QString::fromLocal8Bit(m_launcher), QFile::ReadOwner | QFile::ExeOwner));
}

void tst_SessionBus::canBeFound_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("runtimeDir");
    QTest::addColumn<QByteArray>("launcher");
    QTest::addColumn<bool>("found");

    const QByteArray none = QFile::encodeName(m_dir.path()) + "/none";
    QTest::newRow("nothing") << QByteArray() << QByteArray() << none << false;
    QTest::newRow("an address") << QByteArray("unix:path=/run/user/1000/bus") << QByteArray() << none << true;
    QTest::newRow("the user's bus socket") << QByteArray() << m_withSocket << none << true;
    QTest::newRow("a plain file where the socket would be") << QByteArray() << m_withFile << none << false;
    QTest::newRow("a runtime directory that does not exist") << QByteArray() << none << none << false;
    QTest::newRow("a launcher") << QByteArray() << QByteArray() << m_launcher << true;
    QTest::newRow("a launcher that cannot run") << QByteArray() << QByteArray() << m_notExecutable << false;
}

void tst_SessionBus::canBeFound()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QByteArray, launcher);
    QFETCH(bool, found);
    QCOMPARE(SessionBus::canBeFound(address, runtimeDir, { launcher }), found);
}

void tst_SessionBus::markedOnlyWhereNoneCanBeFound()
{
    // A bus named by the desktop is left as it is.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    QVERIFY(!SessionBus::markAbsent({ m_launcher }));
    QVERIFY(!SessionBus::markAbsent({ m_notExecutable }));
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("unix:path=/run/user/1000/bus"));
    // A bus a launcher could start is left to libdbus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(!SessionBus::markAbsent({ m_launcher }));
    QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    // So is the user's bus socket.
    qputenv("XDG_RUNTIME_DIR", m_withSocket);
    QVERIFY(!SessionBus::markAbsent({ m_notExecutable }));
    QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
}

void tst_SessionBus::marksFailAtOnceAndStayWithThisProcess()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", m_withFile);
    qputenv("MCS52_TEST_KEPT", "kept");
    QVERIFY(SessionBus::markAbsent({ m_notExecutable }));
    QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));

    // Qt's connection, made the first time here, fails without a bus to connect to.
    QVERIFY(!QDBusConnection::sessionBus().isConnected());

    // A program started from the window gets the environment as the desktop gave it.
    QCOMPARE(errorOutputOf(QStringLiteral("/bin/sh"),
                 { QStringLiteral("-c"),
                     QStringLiteral("echo \"[${DBUS_SESSION_BUS_ADDRESS-unset}] [$MCS52_TEST_KEPT]\" >&2") }),
        QByteArray("[unset] [kept]\n"));
}

void tst_SessionBus::programsGetOneEnvironmentWhateverTheirNames_data()
{
    // A name that is not UTF-8 is started by its bytes, past QProcess's own exec.
    QTest::addColumn<QByteArray>("program"); // a link to the shell, named so below the fixture
    QTest::addColumn<QByteArray>("argument"); // the shell's $0

    QTest::newRow("plain names") << QByteArray("sh") << QByteArray("plain");
    QTest::newRow("an argument in Latin-1") << QByteArray("sh") << QByteArray("caf\xe9.hex");
    QTest::newRow("a program named in Latin-1") << QByteArray("sh\xe9") << QByteArray("plain");
}

void tst_SessionBus::programsGetOneEnvironmentWhateverTheirNames()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, argument);

    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", m_withFile);
    qputenv("MCS52_TEST_KEPT", "kept \xff");
    QVERIFY(SessionBus::markAbsent({ m_notExecutable }));
    const QByteArray link = QFile::encodeName(m_dir.path()) + '/' + program;
    QVERIFY(::symlink("/bin/sh", link.constData()) == 0);
    // The temporary directory takes every name as UTF-8: it could not remove this one.
    const auto removeLink = qScopeGuard([&link] { ::unlink(link.constData()); });

    // The variables, one a line, in order: QProcess passes them in an order of its own.
    const auto variables = [](const QString &shell, const QByteArray &name) {
        QList<QByteArray> lines
            = errorOutputOf(shell, { QStringLiteral("-c"), QStringLiteral("env >&2"), FileNames::decode(name) })
                  .split('\n');
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // The bus address a program was given, or nothing.
    const auto marks = [](const QList<QByteArray> &lines) {
        const auto found = std::find_if(lines.begin(), lines.end(),
            [](const QByteArray &line) { return line.startsWith("DBUS_SESSION_BUS_ADDRESS="); });
        return found == lines.end() ? QByteArray() : *found;
    };
    const QList<QByteArray> plain = variables(QStringLiteral("/bin/sh"), "plain");
    QVERIFY2(plain.contains("MCS52_TEST_KEPT=kept \xff"), plain.join('\n').constData());
    QCOMPARE(marks(plain), QByteArray());
    const QList<QByteArray> named = variables(FileNames::decode(link), argument);
    QCOMPARE(marks(named), QByteArray());
    QCOMPARE(named, plain);
}

QTEST_GUILESS_MAIN(tst_SessionBus)
#include "tst_sessionbus.moc"
