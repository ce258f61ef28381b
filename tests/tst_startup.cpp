#include "Startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Whether the start looks for a session bus: it must whenever one could be found or started, and may
// pass over it only where libdbus would fail to start one anyway.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void sessionBusPossible_data();
    void sessionBusPossible();

private:
    QTemporaryDir m_dir;
};

void tst_Startup::sessionBusPossible_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("runtimeDirectory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("possible");

    QVERIFY(m_dir.isValid());
    const QString root = m_dir.path();
    // A run-time directory with a bus socket's name in it, one without; a folder with an executable
    // launcher, one with a launcher that cannot be run, and one without.
    for (const char *folder : { "/run-bus", "/run-empty", "/launcher", "/not-executable", "/empty" })
        QVERIFY(QDir().mkpath(root + QLatin1String(folder)));
    QFile bus(root + QStringLiteral("/run-bus/bus"));
    QVERIFY(bus.open(QIODevice::WriteOnly));
    for (const char *name : { "/launcher/dbus-launch", "/not-executable/dbus-launch" }) {
        QFile launcher(root + QLatin1String(name));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\n");
    }
    QVERIFY(QFile::setPermissions(
        root + QStringLiteral("/launcher/dbus-launch"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString none = root + QStringLiteral("/empty");
    QTest::newRow("address given") << QByteArray("unix:path=/run/user/1000/bus") << QString() << none << true;
    QTest::newRow("bus in the run-time directory") << QByteArray() << root + QStringLiteral("/run-bus") << none << true;
    QTest::newRow("launcher on the path") << QByteArray() << root + QStringLiteral("/run-empty")
                                          << none + QLatin1Char(':') + root + QStringLiteral("/launcher") << true;
    QTest::newRow("nothing") << QByteArray() << root + QStringLiteral("/run-empty") << none << false;
    QTest::newRow("no run-time directory, empty path") << QByteArray() << QString() << QString() << false;
    QTest::newRow("launcher that cannot be run")
        << QByteArray() << QString() << root + QStringLiteral("/not-executable") << false;
}

void tst_Startup::sessionBusPossible()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, runtimeDirectory);
    QFETCH(QString, path);
    QFETCH(bool, possible);
    if (!possible && QFile::exists(QStringLiteral("/usr/bin/dbus-launch")))
        QSKIP("this machine has a launcher of its own");
    QCOMPARE(Startup::sessionBusPossible(address, runtimeDirectory, path), possible);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
