#include "FileChooser.h"
#include "Fonts.h"
#include "Twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The file chooser dialog `getfile`: its controls, focus, pattern box, access key, Ok and Cancel.
class tst_FileChooser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDialogState();
    void controlTable_data();
    void controlTable();
    void tabOrder();
    void accessKeyMovesFocusToChoose();
    void patternSelectedOnFocus_data();
    void patternSelectedOnFocus();
    void okHandsOverChoose_data();
    void okHandsOverChoose();
    void cancelHandsOverNothing();

private:
    template <typename T = QWidget> T *child(const char *name) const
    {
        auto *widget = m_dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QStringList tabChain() const
    {
        QStringList names;
        QWidget *start = child("Close");
        QWidget *widget = start;
        do {
            if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
                names << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != start);
        return names;
    }

    QPointer<FileChooser> m_dialog;
};

void tst_FileChooser::init()
{
    m_dialog = new FileChooser(nullptr);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
}

void tst_FileChooser::cleanup()
{
    delete m_dialog;
}

void tst_FileChooser::newDialogState()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("getfile"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("SELECT FILE"));
    QVERIFY(m_dialog->isWindow());
    QVERIFY(m_dialog->windowFlags() & Qt::Dialog);
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(m_dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!m_dialog->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(m_dialog->pos(), QPoint(Twips::toPixels(3675), Twips::toPixels(3180)));
    const QSize client(Twips::toPixels(5160), Twips::toPixels(3210));
    QCOMPARE(m_dialog->size(), client);
    QCOMPARE(m_dialog->minimumSize(), client); // not resizable
    QCOMPARE(m_dialog->maximumSize(), client);
    QCOMPARE(m_dialog->palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(m_dialog->palette().color(QPalette::WindowText), QColor(128, 0, 0));

    QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.hex"));
    QCOMPARE(child<QLineEdit>("Choose")->text(), QString());
    QCOMPARE(QApplication::focusWidget(), child("Close"));
}

void tst_FileChooser::controlTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");

    auto row = [](const char *name, const char *kind, const char *parent, const char *caption, QRect twips) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent)
                            << QString::fromLatin1(caption) << twips;
    };
    row("Close", "QPushButton", "getfile", "Cancel", { 3960, 1560, 1080, 720 });
    row("Picture1", "QWidget", "getfile", "", { 120, 120, 3732, 2892 });
    row("txtSearchSpec", "QLineEdit", "Picture1", "*.hex", { 2040, 2040, 1575, 285 });
    row("lblCriteria", "QLabel", "Picture1", "Search &Criteria:", { 0, 0, 1335, 255 });
    row("Choose", "QLineEdit", "getfile", "", { 120, 2640, 4935, 375 });
    row("Ok", "QPushButton", "getfile", "Ok", { 3960, 360, 1095, 735 });
}

void tst_FileChooser::controlTable()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    auto *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QVERIFY2(widget->inherits(kind.toLatin1().constData()), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), Twips::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    QVERIFY(widget->isVisible());
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->palette().color(QPalette::Button), QColor(192, 192, 192));
        QVERIFY(!button->autoDefault());
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), caption);
    } else if (auto *box = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(box->text(), caption);
    }
}

void tst_FileChooser::tabOrder()
{
    QCOMPARE(child("Picture1")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(child<QLineEdit>("Choose")->font(), Fonts::roundedBold(9));
    // Choose lies in front of the container's lower band.
    const QWidget *choose = child("Choose");
    QCOMPARE(m_dialog->childAt(choose->geometry().center()), choose);
    QCOMPARE(tabChain(),
        (QStringList { QStringLiteral("Close"), QStringLiteral("txtSearchSpec"), QStringLiteral("Choose"),
            QStringLiteral("Ok") }));
}

void tst_FileChooser::accessKeyMovesFocusToChoose()
{
    QCOMPARE(child<QLabel>("lblCriteria")->buddy(), child("Choose"));
    QTest::keyClick(m_dialog, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), child("Choose"));
}

void tst_FileChooser::patternSelectedOnFocus_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("tab") << false;
    QTest::newRow("click") << true;
}

void tst_FileChooser::patternSelectedOnFocus()
{
    QFETCH(bool, byMouse);
    auto *pattern = child<QLineEdit>("txtSearchSpec");
    pattern->setText(QStringLiteral("*.ihx"));
    pattern->deselect();
    if (byMouse) {
        QTest::mouseClick(pattern, Qt::LeftButton, {}, QPoint(3, pattern->height() / 2));
    } else {
        child("Choose")->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }
    QCOMPARE(QApplication::focusWidget(), pattern);
    QTRY_COMPARE(pattern->selectedText(), QStringLiteral("*.ihx"));
    QTest::keyClicks(pattern, QStringLiteral("*.a"));
    QCOMPARE(pattern->text(), QStringLiteral("*.a"));
}

void tst_FileChooser::okHandsOverChoose_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::newRow("a file") << QStringLiteral("/home/u/prog.hex");
    QTest::newRow("a root and a file, two separators") << QStringLiteral("C:\\\\A.HEX");
    QTest::newRow("typed by hand") << QStringLiteral("  anything  ");
    QTest::newRow("nothing") << QString();
}

void tst_FileChooser::okHandsOverChoose()
{
    QFETCH(QString, chosen);
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    child<QLineEdit>("Choose")->setText(chosen);
    QTest::mouseClick(child("Ok"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toString(), chosen);
    QTRY_VERIFY(!m_dialog);
}

void tst_FileChooser::cancelHandsOverNothing()
{
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    child<QLineEdit>("Choose")->setText(QStringLiteral("/tmp/x.hex"));
    QTest::mouseClick(child("Close"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog);
    QCOMPARE(spy.size(), 0);
}

QTEST_MAIN(tst_FileChooser)
#include "tst_filechooser.moc"
