// SPDX-License-Identifier: MIT
#include "FileSystem.h"
#include "Sanitizers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;
// Above what the driver uses when the limit is set: room for one copy of a 640 MiB file, not for two,
// nor for the 1 GiB that a buffer grown by doubling would ask for.
const QString kHeadroom = QStringLiteral("+1024");
constexpr qint64 kFitsOnce = 640 * kMiB;

} // namespace

// Files larger than the memory the program may have, read by the machine's file system and sent
// through the frame, with the address space really limited: in a driver process, so that the
// limit holds for it alone.
class tst_LargeFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readWhole_data();
    void readWhole();
    void sendThroughFrame_data();
    void sendThroughFrame();

private:
    QString sparseFile(qint64 size);
    QMap<QByteArray, QByteArray> runDriver(const QString &mode, const QString &path);

    QTemporaryDir m_dir;
};

void tst_LargeFile::initTestCase()
{
#ifdef MCS52_SHADOW_MEMORY
    QSKIP("built with a sanitizer, which reserves terabytes of address space: a limit on it cannot work");
#endif
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(LARGEFILESEND)).isExecutable(), LARGEFILESEND);
}

QString tst_LargeFile::sparseFile(qint64 size)
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("zeros-%1.bin").arg(size));
    QFile file(path);
    if (!file.exists()) {
        // Only a hole: nothing is written to the disk, and reading gives zeros.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return {};
        file.close();
    }
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || status.st_blocks * 512 > kMiB)
        return {};
    return path;
}

QMap<QByteArray, QByteArray> tst_LargeFile::runDriver(const QString &mode, const QString &path)
{
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // One malloc arena: each thread's own would take 64 MiB of the room at a time of its choosing.
    environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    driver.setProcessEnvironment(environment);
    driver.start(QStringLiteral(LARGEFILESEND), { mode, path, kHeadroom });
    QMap<QByteArray, QByteArray> report;
    if (!driver.waitForFinished(60000) || driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0) {
        report.insert("failed",
            QStringLiteral("the driver ended with status %1%2: %3")
                .arg(driver.exitCode())
                .arg(driver.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString())
                .arg(QString::fromLocal8Bit(driver.readAllStandardError().right(400)))
                .toUtf8());
        return report;
    }
    for (const QByteArray &line : driver.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            report.insert(line.left(colon), line.mid(colon + 2));
    }
    return report;
}

void tst_LargeFile::readWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fits");

    QTest::newRow("6 GiB, far more than there is") << 6 * kGiB << false;
    // Fits once, as it is; not when the buffer grows by doubling as it fills.
    QTest::newRow("640 MiB, in one piece of its size") << kFitsOnce << true;
}

void tst_LargeFile::readWhole()
{
    QFETCH(qint64, size);
    QFETCH(bool, fits);

    const QString path = sparseFile(size);
    if (path.isEmpty())
        QSKIP("the temporary directory's file system keeps no sparse files");
    const QMap<QByteArray, QByteArray> report = runDriver(QStringLiteral("read"), path);
    QVERIFY2(!report.contains("failed"), report.value("failed").constData());
    if (fits) {
        QCOMPARE(report.value("reason"), QByteArray());
        QCOMPARE(report.value("kind").toInt(), int(FileSystemError::None));
        QCOMPARE(report.value("read").toLongLong(), size);
        return;
    }
    QCOMPARE(report.value("kind").toInt(), int(FileSystemError::NoMemory));
    QCOMPARE(report.value("reason"), QByteArray("not enough memory"));
    QCOMPARE(report.value("size").toLongLong(), size);
    QCOMPARE(report.value("read").toLongLong(), 0);
}

void tst_LargeFile::sendThroughFrame_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text"); // the message's headline, empty for none
    QTest::addColumn<QString>("informative"); // %1 stands for the path; no message, the file is sent

    const QString send = QStringLiteral("send");
    QTest::newRow("6 GiB: not sent, nothing touched") << 6 * kGiB << send << "File Not Sent"
                                                      << "\"%1\" (6 GiB) cannot be read: not enough memory.";
    // The echo takes memory only as the bytes leave.
    QTest::newRow("640 MiB: sent, held once") << kFitsOnce << send << QString() << QString();
    QTest::newRow("16 MiB: sent and shown") << 16 * kMiB << QStringLiteral("send-read") << QString() << QString();
}

void tst_LargeFile::sendThroughFrame()
{
    QFETCH(qint64, size);
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    const bool sent = text.isEmpty();

    const QString path = sparseFile(size);
    if (path.isEmpty())
        QSKIP("the temporary directory's file system keeps no sparse files");
    const QMap<QByteArray, QByteArray> report = runDriver(mode, path);
    QVERIFY2(!report.contains("failed"), report.value("failed").constData());

    QCOMPARE(report.value("messages").toInt(), text.isEmpty() ? 0 : 1);
    QCOMPARE(QString::fromUtf8(report.value("text")), text);
    QCOMPARE(QString::fromUtf8(report.value("informative")), informative.isEmpty() ? QString() : informative.arg(path));
    if (sent) {
        // Emptied for the send; what it shows is what has left of the file's zeros.
        QByteArray terminal = report.value("terminal");
        QVERIFY2(terminal.replace("%00", "").isEmpty(), report.value("terminal").constData());
    } else {
        QVERIFY2(
            report.value("terminal").startsWith("board%20ready%0D%0A%0D%0AAB"), report.value("terminal").constData());
    }
    QCOMPARE(report.value("keyline"), QByteArray("AB"));
    // The board reads nothing: all but what the kernel's queue took waits in the program.
    const qint64 queued = report.value("queued").toLongLong();
    if (sent)
        QVERIFY2(queued > size - kMiB && queued <= size, report.value("queued").constData());
    else
        QCOMPARE(queued, 0);
    if (mode == QLatin1String("send-read")) {
        QCOMPARE(report.value("shown").toLongLong(), size);
        QCOMPARE(report.value("shownMessages").toInt(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_LargeFile)
#include "tst_largefile.moc"
