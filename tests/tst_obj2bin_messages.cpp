// SPDX-License-Identifier: MIT
#include "Messages.h"

#include <QTest>

// How the messages show what they speak of.
class tst_Obj2binMessages : public QObject
{
    Q_OBJECT

private slots:
    void sizeFormat_data();
    void sizeFormat();
};

void tst_Obj2binMessages::sizeFormat_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("text");

    QTest::newRow("bytes") << quint64(1023) << "1023 bytes";
    QTest::newRow("one KiB") << quint64(1024) << "1 KiB";
    // Tenths are rounded up, not to the nearest: 1025 / 1024 is about 1.001 and shows as 1.1, so a
    // size just over a unit does not read as exactly that unit.
    QTest::newRow("a little over a KiB") << quint64(1025) << "1.1 KiB";
    QTest::newRow("16 MiB") << quint64(16 << 20) << "16 MiB";
    // This is 65535 bytes short of 4 GiB, about 3.99994 GiB: rounding up gives 4.0, and the zero
    // tenth is dropped.
    QTest::newRow("4 GiB less 64 KiB") << quint64(0xFFFF0001) << "4 GiB";
}

void tst_Obj2binMessages::sizeFormat()
{
    QFETCH(quint64, size);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(obj2bin::formatSize(size)), text);
}

QTEST_GUILESS_MAIN(tst_Obj2binMessages)
#include "tst_obj2bin_messages.moc"
