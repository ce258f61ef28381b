// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "DirList.h"
#include "DriveList.h"
#include "FakeFileSystem.h"
#include "FileChooser.h"
#include "FileList.h"
#include "Fonts.h"
#include "TestDoubles.h"
#include "Twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Drives the file chooser with simulated clicks and keystrokes against a fake file system and a
// recording message box. Each test starts from a freshly filled machine and a shown, active
// dialog, finds widgets by object name, and then reads the open directory, the listed files, the
// text of Choose and the chosen signal. The expected paths all come from the one small tree set up
// below, so a file added there can change the lists that several tests compare. The dialog deletes
// itself when closed, so tests that go on after that rely on a guarded pointer and on signal
// spies.
const QString kWork = QStringLiteral("/home/user/work");
const QString kSub = QStringLiteral("/home/user/work/sub");
const QString kStick = QStringLiteral("/media/stick");

// A machine with two drives: the root volume holding the working directory, and a stick.
void fillMachine(FakeFileSystem &files)
{
    files.driveList = { QStringLiteral("/"), kStick };
    files.cwd = kWork;
    files.addFile(QStringLiteral("/A.HEX"));
    // The names exercise the starting pattern *.hex: prog.hex and PROG2.HEX must both match
    // whatever their case, while prog.ihx and notes.txt must stay out.
    files.addFile(kWork + QStringLiteral("/prog.hex"));
    files.addFile(kWork + QStringLiteral("/PROG2.HEX"));
    files.addFile(kWork + QStringLiteral("/prog.ihx"));
    files.addFile(kWork + QStringLiteral("/notes.txt"));
    // No directory is added by itself; the subdirectory and the stick's root get their content
    // through the paths of these files.
    files.addFile(kSub + QStringLiteral("/x.hex"));
    files.addFile(kSub + QStringLiteral("/y.bin"));
    files.addFile(kStick + QStringLiteral("/fw.hex"));
}

} // namespace

// The file chooser dialog `getfile`: its controls, focus, pattern box, access key, Ok and Cancel.
class tst_FileChooser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this pair around each test function and, for the data-driven ones, around each
    // row, so no row sees what an earlier one typed or opened.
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

    void loadFiltersByPattern();
    void patternFollowsEachKeystroke();
    void browsingAsInThePanel();
    void lostFocusOpensHighlightedDirectory_data();
    void lostFocusOpensHighlightedDirectory();
    void highlightThenOkHandsOverDirectory();
    void singleClickOpensNothing();
    void rootFileHasTwoSeparators();
    void vanishedDirectoryIsReported();
    void newDialogStartsInWorkingDirectory();

private:
    // The lookup goes through m_dialog at each call, so it follows when a test puts a second
    // dialog there.
    template <typename T = QWidget> T *child(const char *name) const { return control<T>(m_dialog, name); }
    // The :: is needed because this member hides the free function of the same name. The chain is
    // walked from Close, the control that has the focus at the start.
    QStringList tabChain() const { return ::tabChain(child("Close")); }

    // Highlights a directory entry with a single click, which gives the list the focus.
    void highlight(const QString &path)
    {
        // Entries are compared by full path, so the directory's ancestors can be named as well as
        // its children. If nothing matches, QFAIL records the failure but leaves only this helper;
        // the calling test carries on.
        auto *dirList = child<DirList>("dirList");
        for (int i = 0; i < dirList->entryCount(); ++i) {
            if (dirList->entry(i) == path) {
                QListWidgetItem *item = dirList->item(i);
                // Item rectangles are in viewport coordinates, so the click has to go to the
                // viewport and not to the list itself.
                QTest::mouseClick(dirList->viewport(), Qt::LeftButton, {}, dirList->visualItemRect(item).center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry ") + path));
    }
    QStringList files() const { return child<FileList>("filList")->fileNames(); }
    QString choose() const { return child<QLineEdit>("Choose")->text(); }

    FakeFileSystem m_files;
    RecordingMessageBox m_messages;
    // Turns null when the dialog is destroyed, which is how the tests see that it has closed.
    QPointer<FileChooser> m_dialog;
};

void tst_FileChooser::init()
{
    // The doubles are reset and filled before the dialog is built, because it gets pointers to
    // them and shows the working directory from the start. Assigning in place keeps their
    // addresses the same.
    m_files = FakeFileSystem();
    fillMachine(m_files);
    m_messages = RecordingMessageBox();
    m_dialog = new FileChooser(&m_files, &m_messages);
    m_dialog->show();
    // Without an active window the focus checks and the access key would not work.
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
}

void tst_FileChooser::cleanup()
{
    // Does nothing if Ok or Cancel has already led to the dialog's deletion. If that deletion is
    // still pending, destroying the dialog here also drops the pending request.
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
    // Closing the chooser must not count as closing the application's last window.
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
    controlTableColumns();

    // Rectangles are in twips and relative to the named parent, so the children of Picture1 start
    // again from 0, 0.
    auto row = [](const char *name, const char *kind, const char *parent, const char *caption, QRect twips) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent)
                            << QString::fromLatin1(caption) << twips;
    };
    row("Close", "QPushButton", "getfile", "Cancel", { 3960, 1560, 1080, 720 });
    row("Picture1", "QWidget", "getfile", "", { 120, 120, 3732, 2892 });
    row("drvList", "DriveList", "Picture1", "", { 2040, 0, 1575, 315 });
    row("dirList", "DirList", "Picture1", "", { 2040, 480, 1575, 1380 });
    row("filList", "FileList", "Picture1", "", { 0, 240, 1815, 2175 });
    row("txtSearchSpec", "QLineEdit", "Picture1", "*.hex", { 2040, 2040, 1575, 285 });
    row("lblCriteria", "QLabel", "Picture1", "Search &Criteria:", { 0, 0, 1335, 255 });
    row("Choose", "QLineEdit", "getfile", "", { 120, 2640, 4935, 375 });
    row("Ok", "QPushButton", "getfile", "Ok", { 3960, 360, 1095, 735 });
}

void tst_FileChooser::controlTable()
{
    // A row whose widget was not found has nothing further to check, and the return keeps the null
    // pointer from being used.
    QWidget *widget = checkControlRow(m_dialog);
    if (!widget)
        return;
    QVERIFY(widget->isVisible());
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->palette().color(QPalette::Button), QColor(192, 192, 192));
        // In a QDialog, push buttons are autoDefault unless told otherwise, and Enter in a list or
        // text box could then press one.
        QVERIFY(!button->autoDefault());
    }
}

void tst_FileChooser::tabOrder()
{
    QCOMPARE(child("Picture1")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(child<QLineEdit>("Choose")->font(), Fonts::roundedBold(9));
    // Choose lies in front of the container's lower band.
    const QWidget *choose = child("Choose");
    // In the table Picture1 covers 120 to 3012 twips from the top and Choose starts at 2640, so
    // they overlap by 372. The centre of Choose, at about 2827, lies inside both, and childAt
    // returns whichever is in front.
    QCOMPARE(m_dialog->childAt(choose->geometry().center()), choose);
    QCOMPARE(tabChain(),
        (QStringList { QStringLiteral("Close"), QStringLiteral("drvList"), QStringLiteral("dirList"),
            QStringLiteral("filList"), QStringLiteral("txtSearchSpec"), QStringLiteral("Choose"),
            QStringLiteral("Ok") }));
}

void tst_FileChooser::accessKeyMovesFocusToChoose()
{
    // The mnemonic in "Search &Criteria:" is Alt+C, and it goes to the label's buddy. That is
    // Choose, not the pattern box.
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
    // Starts with nothing selected, so a selection seen later can only come from the box gaining
    // the focus.
    pattern->deselect();
    if (byMouse) {
        QTest::mouseClick(pattern, Qt::LeftButton, {}, QPoint(3, pattern->height() / 2));
    } else {
        // Choose follows the pattern box in the tab order, so one step back from it lands there.
        child("Choose")->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }
    QCOMPARE(QApplication::focusWidget(), pattern);
    // Polled, because the selection may be made after the focus event: a mouse press places the
    // cursor and would clear a selection made before it.
    QTRY_COMPARE(pattern->selectedText(), QStringLiteral("*.ihx"));
    // Typing replaces the text only if all of it is selected; with the cursor merely at the end
    // the box would read "*.ihx*.a".
    QTest::keyClicks(pattern, QStringLiteral("*.a"));
    QCOMPARE(pattern->text(), QStringLiteral("*.a"));
}

void tst_FileChooser::okHandsOverChoose_data()
{
    QTest::addColumn<QString>("chosen");
    // None of these texts names a file of the fake machine. They must come out exactly as they
    // went in: not checked for existence, doubled separators not collapsed, blanks not trimmed.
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
    // Deletion on close is deferred to the event loop, so it has to be waited for. The spy keeps
    // its records after the sender is gone.
    QTRY_VERIFY(!m_dialog);
}

void tst_FileChooser::cancelHandsOverNothing()
{
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    // Choose is filled so that the missing signal shows Cancel ignoring a path, not just an empty
    // box.
    child<QLineEdit>("Choose")->setText(QStringLiteral("/tmp/x.hex"));
    QTest::mouseClick(child("Close"), Qt::LeftButton);
    // Waiting for the dialog to go first means a signal sent while it closes would be counted too.
    QTRY_VERIFY(!m_dialog);
    QCOMPARE(spy.size(), 0);
}

void tst_FileChooser::loadFiltersByPattern()
{
    QCOMPARE(child<DriveList>("drvList")->drive(), QStringLiteral("/"));
    QCOMPARE(child<DirList>("dirList")->path(), kWork);
    // The order ignores case as well: "." sorts before "2", so prog.hex comes first. By character
    // code the capital P would put PROG2.HEX ahead.
    QCOMPARE(files(), (QStringList { QStringLiteral("prog.hex"), QStringLiteral("PROG2.HEX") }));
    QCOMPARE(choose(), QString());
}

void tst_FileChooser::patternFollowsEachKeystroke()
{
    auto *pattern = child<QLineEdit>("txtSearchSpec");
    // The point 5, 5 falls on the first row, here prog.hex.
    QTest::mouseClick(child<QListWidget>("filList")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(choose(), kWork + QStringLiteral("/prog.hex"));
    QTest::keyClick(m_dialog, Qt::Key_Tab); // the pattern box, its text selected
    QCOMPARE(QApplication::focusWidget(), pattern);
    QTRY_COMPARE(pattern->selectedText(), QStringLiteral("*.hex"));

    // The key replaces the selected "*.hex" with "p". The list is filtered again after each key,
    // and a pattern must match the whole name: "p" and "p*.i" find nothing, "p*.ihx" finds
    // prog.ihx.
    QTest::keyClick(pattern, Qt::Key_P);
    QCOMPARE(files(), QStringList());
    QTest::keyClicks(pattern, QStringLiteral("*.i"));
    QCOMPARE(files(), QStringList());
    QTest::keyClicks(pattern, QStringLiteral("hx"));
    QCOMPARE(pattern->text(), QStringLiteral("p*.ihx"));
    QCOMPARE(files(), QStringList { QStringLiteral("prog.ihx") });
    QCOMPARE(choose(), kWork + QStringLiteral("/prog.hex")); // the last path composed stays
}

void tst_FileChooser::browsingAsInThePanel()
{
    auto *drvList = child<DriveList>("drvList");
    auto *dirList = child<DirList>("dirList");
    drvList->setCurrentIndex(drvList->findText(kStick));
    QCOMPARE(dirList->path(), kStick);
    QCOMPARE(files(), QStringList { QStringLiteral("fw.hex") });
    // Changing the drive opens its root and puts that directory into Choose, with no separator
    // after it.
    QCOMPARE(choose(), kStick);

    // A drive that cannot be read: back to the drive still shown, no message.
    m_files.failDrive(QStringLiteral("/"));
    // The root was readable until now; the failure is set only once the stick is open, so there is
    // a drive to fall back to.
    drvList->setCurrentIndex(drvList->findText(QStringLiteral("/")));
    QCOMPARE(drvList->drive(), kStick);
    QCOMPARE(dirList->path(), kStick);
    QCOMPARE(m_messages.count(), 0);
}

void tst_FileChooser::lostFocusOpensHighlightedDirectory_data()
{
    QTest::addColumn<bool>("byTab");
    QTest::newRow("tab") << true;
    QTest::newRow("click elsewhere") << false;
}

void tst_FileChooser::lostFocusOpensHighlightedDirectory()
{
    QFETCH(bool, byTab);
    highlight(kSub);
    QCOMPARE(child<DirList>("dirList")->path(), kWork); // highlighted, not opened
    // Both ways take the focus from the directory list, which opens the highlighted entry and
    // refreshes the file list and Choose.
    if (byTab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else
        QTest::mouseClick(child("Choose"), Qt::LeftButton);
    QCOMPARE(child<DirList>("dirList")->path(), kSub);
    QCOMPARE(files(), QStringList { QStringLiteral("x.hex") });
    QCOMPARE(choose(), kSub);
}

void tst_FileChooser::highlightThenOkHandsOverDirectory()
{
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    // Picking a file first leaves its path in Choose, so the test can tell a stale path from the
    // directory highlighted afterwards.
    QTest::mouseClick(child<QListWidget>("filList")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(choose(), kWork + QStringLiteral("/prog.hex"));
    highlight(kSub);
    // The order within this click matters: the press moves the focus, which opens the directory
    // and rewrites Choose, and only the release triggers Ok, which reads it.
    QTest::mouseClick(child("Ok"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toString(), kSub);
}

void tst_FileChooser::singleClickOpensNothing()
{
    highlight(kSub);
    QCOMPARE(child<DirList>("dirList")->path(), kWork);
    QCOMPARE(choose(), QString());
    highlight(kWork); // back on the open directory: losing the focus then opens nothing new
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(child<DirList>("dirList")->path(), kWork);
    QCOMPARE(choose(), QString());
}

void tst_FileChooser::rootFileHasTwoSeparators()
{
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    // The list also shows the ancestors of the open directory, so the root can be reached from the
    // working directory.
    highlight(QStringLiteral("/"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(choose(), QStringLiteral("/"));
    QCOMPARE(files(), QStringList { QStringLiteral("A.HEX") });
    QTest::mouseClick(child<QListWidget>("filList")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(child("Ok"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // The file name is joined to the directory with a separator even when the directory ends in
    // one: "/" + "/" + "A.HEX".
    QCOMPARE(spy[0][0].toString(), QStringLiteral("//A.HEX"));
}

void tst_FileChooser::vanishedDirectoryIsReported()
{
    QSignalSpy spy(m_dialog.data(), &FileChooser::chosen);
    highlight(kSub);
    // Removed between highlighting and opening, so the attempt made when the list loses the focus
    // fails.
    m_files.remove(kSub);
    QTest::mouseClick(child("Ok"), Qt::LeftButton);
    // The report has to be modeless; a modal box would block the dialog in the middle of the click
    // on Ok.
    QCOMPARE(m_messages.modal.size(), 0);
    QCOMPARE(m_messages.modeless.size(), 1);
    QVERIFY2(m_messages.modeless[0].informative.contains(kSub), qPrintable(m_messages.modeless[0].informative));
    auto *dirList = child<DirList>("dirList");
    // The working directory stays open, and the list is refreshed so that the vanished entry is
    // gone.
    QCOMPARE(dirList->path(), kWork);
    for (int i = 0; i < dirList->entryCount(); ++i)
        QVERIFY(dirList->entry(i) != kSub);
    // Ok still runs: it hands over what Choose holds.
    QCOMPARE(spy.size(), 1);
    // Empty because nothing was picked before and the failed opening put no path into Choose.
    QCOMPARE(spy[0][0].toString(), QString());
}

void tst_FileChooser::newDialogStartsInWorkingDirectory()
{
    // Both the directory and the pattern are moved off their starting values, so anything carried
    // over to the next dialog would show.
    highlight(kSub);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    child<QLineEdit>("txtSearchSpec")->setText(QStringLiteral("*.*"));
    QCOMPARE(child<DirList>("dirList")->path(), kSub);
    QTest::mouseClick(child("Close"), Qt::LeftButton);
    // The first dialog must be gone before the pointer is reused, or nothing would be left to
    // delete it by.
    QTRY_VERIFY(!m_dialog);

    m_dialog = new FileChooser(&m_files, &m_messages);
    m_dialog->show();
    // Browsing in the first dialog left the file system's working directory alone, so the second
    // starts there again.
    QCOMPARE(child<DirList>("dirList")->path(), kWork);
    QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.hex"));
    QCOMPARE(files(), (QStringList { QStringLiteral("prog.hex"), QStringLiteral("PROG2.HEX") }));
    QCOMPARE(choose(), QString());
}

// The class with Q_OBJECT is defined in this source file, so its moc code has to be included after
// it.
QTEST_MAIN(tst_FileChooser)
#include "tst_filechooser.moc"
