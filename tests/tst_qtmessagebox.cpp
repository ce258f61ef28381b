// SPDX-License-Identifier: MIT
#include "QtMessageBox.h"

#include <QLabel>
#include <QMessageBox>
#include <QtTest>

// The real message box shows the program's texts as they are, whatever a file name in them holds.
class tst_QtMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void textsShownAsWritten_data();
    void textsShownAsWritten();
};

void tst_QtMessageBox::textsShownAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::newRow("plain") << QStringLiteral("File Not Sent")
                           << QStringLiteral("/home/ann/prog.hex cannot be read: no such file.");
    // Under Qt::AutoText a label guesses from its content whether it is rich text, so a known tag
    // in a file name would turn into formatting and vanish from view.
    QTest::newRow("a name holding a tag")
        << QStringLiteral("/tmp/<b>x.hex") << QStringLiteral("/tmp/<b>x.hex: cannot open\n\nSecond paragraph.");
    QTest::newRow("a name holding an entity")
        << QStringLiteral("COM1 &amp; more") << QStringLiteral("/dev/<i>tty</i> &lt; 1\nnext line");
}

void tst_QtMessageBox::textsShownAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, informative);
    // Owns the box found below, so the box goes with it even when a failed check returns early.
    QWidget parent;
    QtMessageBox boxes;
    boxes.showModeless(&parent, Message { text, informative, QStringLiteral("detail") });
    auto *box = parent.findChild<QMessageBox *>(QStringLiteral("messageBox"));
    QVERIFY(box);
    int shown = 0;
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        // text() gives back the string as set, not as drawn, so a label in the wrong format still
        // matches here and fails on its format below.
        if (label->text() != text && label->text() != informative)
            continue;
        ++shown;
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }
    // One label for each text; without this count, a box with no matching label would pass.
    QCOMPARE(shown, 2);
}

// Widgets need the QApplication that this macro creates.
QTEST_MAIN(tst_QtMessageBox)
#include "tst_qtmessagebox.moc"
