// SPDX-License-Identifier: MIT
#include "Browser.h"
#include "DirList.h"
#include "DriveList.h"
#include "FakeFileSystem.h"
#include "FileList.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The directory the panels start in. It lies three levels below the root, so the directory list
// has parent entries "/", "/home" and "/home/user" to show and to climb back through.
const QString kWork = QStringLiteral("/home/user/work");
const QString kSub = QStringLiteral("/home/user/work/sub");
// A mount point below "/", so paths on the stick also begin with the root volume's own path. The
// tests of setDrive() and currentDirectory() depend on that overlap.
const QString kStick = QStringLiteral("/media/stick");
const QString kCdrom = QStringLiteral("/mnt/cd");

// A machine with three drives: the root volume holding the working directory, a stick and a CD drive.
void fillMachine(FakeFileSystem &files)
{
    // Not in sorted order by accident of mounting: the tests find a drive by its text, so the
    // positions here don't matter to them.
    files.driveList = { QStringLiteral("/"), kStick, kCdrom };
    // Must be set before a Panel is built on these files: the lists are expected to come up in
    // this directory without being told.
    files.cwd = kWork;
    files.addFile(QStringLiteral("/A.HEX"));
    files.addFile(QStringLiteral("/boot.ihx"));
    // The four visible names differ in case and extension to show the sorting. Without regard to
    // case, prog.hex comes before PROG2.HEX because "." sorts before "2".
    files.addFile(kWork + QStringLiteral("/prog.hex"));
    files.addFile(kWork + QStringLiteral("/PROG2.HEX"));
    files.addFile(kWork + QStringLiteral("/notes.txt"));
    files.addFile(kWork + QStringLiteral("/README"));
    files.addFile(kWork + QStringLiteral("/.hidden.hex"));
    // Capitalised, yet expected before "sub"; .git below is expected to be absent from the
    // entries.
    files.addDirectory(kWork + QStringLiteral("/Another"));
    files.addDirectory(kWork + QStringLiteral("/.git"));
    // No addDirectory() is called for kSub: adding a file in it is what makes the directory exist.
    files.addFile(kSub + QStringLiteral("/x.hex"));
    files.addFile(kStick + QStringLiteral("/fw.hex"));
    files.addDirectory(kStick + QStringLiteral("/docs"));
    files.addFile(kCdrom + QStringLiteral("/disc.hex"));
}

// The five browsing controls in a window, wired as the frame and the chooser wire them.
struct Panel
{
    // The controls are children of the window, which deletes them. The initialisers run in the
    // order of the member declarations, so the window exists before the first child and all five
    // controls before the Browser that takes them. The file system is borrowed and must outlive
    // the panel.
    explicit Panel(FakeFileSystem *files)
        : drvList(new DriveList(files, &window))
        , dirList(new DirList(files, &window))
        , filList(new FileList(files, &window))
        , txtSearchSpec(new QLineEdit(QStringLiteral("*.*"), &window))
        , choose(new QLineEdit(&window))
        , other(new QPushButton(QStringLiteral("Other"), &window))
        , browser(drvList, dirList, filList, txtSearchSpec, choose)
    {
        // Fixed places without overlap, because the tests aim the mouse at computed points: the
        // file list ends at x 200 and the column beside it begins at 210, the bottom row starts at
        // y 410 below the file list's end at 400, and everything fits in 640 by 480.
        window.resize(640, 480);
        filList->setGeometry(0, 0, 200, 400);
        drvList->setGeometry(210, 0, 200, 24);
        dirList->setGeometry(210, 30, 200, 300);
        txtSearchSpec->setGeometry(210, 340, 200, 24);
        choose->setGeometry(0, 410, 400, 24);
        other->setGeometry(420, 410, 100, 24);
        window.show();
    }

    // Stays the first member: members are destroyed in reverse order, so the window, and with it
    // the controls it owns, goes last.
    QWidget window;
    DriveList *drvList;
    DirList *dirList;
    FileList *filList;
    QLineEdit *txtSearchSpec;
    QLineEdit *choose;
    QPushButton *other;
    // Stays the last member: it is built on the finished controls and is destroyed while they
    // still exist.
    Browser browser;
};

// The row whose entry is exactly this path, or -1. The result goes into clickEntry() or
// doubleClickEntry(), which report -1 as a failure, or is compared with -1 to show that an entry
// is gone.
int rowOf(const DirList *list, const QString &path)
{
    for (int i = 0; i < list->entryCount(); ++i) {
        if (list->entry(i) == path)
            return i;
    }
    return -1;
}

// The same for a file name. indexOf() compares with regard to case, so the name must be spelled as
// listed: "PROG2.HEX", not "prog2.hex". The cast narrows Qt's size type to the int that rows use.
int rowOf(const FileList *list, const QString &name)
{
    return int(list->fileNames().indexOf(name));
}

// In viewport coordinates, as the mouse helpers need them. The row must exist, since item()
// returns null for one that does not; the callers check it first. Nothing scrolls here, so the row
// has to be in view already.
QPoint centreOf(QListWidget *list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

// A failed QVERIFY returns from this helper alone: the test is marked as failed but its own
// function runs on. Tests therefore check the resulting state themselves instead of relying on the
// click.
void clickEntry(QListWidget *list, int row)
{
    QVERIFY(row >= 0);
    // An item view takes its mouse events on the viewport, not on the frame around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, row));
}

// Through the window, as the platform delivers it: press, release, press, double click, release.
void doubleClickEntry(QListWidget *list, int row)
{
    QVERIFY(row >= 0);
    // The event enters at the native window, so the point is mapped from the viewport to the
    // top-level widget. windowHandle() is there because the panel has been shown.
    QWidget *window = list->window();
    QTest::mouseDClick(
        window->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(window, centreOf(list, row)));
}

// The user picks a drive in the drive list.
void pickDrive(DriveList *list, const QString &drive)
{
    // findText() matches the whole text with regard to case and gives -1 for a drive that isn't
    // listed.
    const int index = list->findText(drive);
    QVERIFY(index >= 0);
    // Any reaction runs inside this call, so a test can check the other controls on the next line.
    // Setting the index that is already current changes nothing in a combo box.
    list->setCurrentIndex(index);
}

} // namespace

// Drives the three lists, the pattern box and the Choose box together over a fake file system, and
// checks what the user would see after each step. Most tests act through mouse, keyboard or drive
// list, then compare the paths, the file names and the text of Choose, and count signals to show
// that a step caused one reaction and not two or none. The fake machine can lose drives and
// directories between two steps, which is how the failure tests work. Every test function, and
// every row of its data, starts from a fresh machine and panel.
class tst_Browser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, once per data row where
    // there is a table, so no row sees what another one left behind.
    void init();
    void cleanup();

    void startsInWorkingDirectoryWithChooseEmpty();
    void directoryEntriesAreParentsOpenDirectoryAndSubdirectories();
    // Qt Test calls a slot ending in _data to fill the table for the test of the same name; it is
    // not run as a test itself.
    void fileInDirectoryComposesPath_data();
    void fileInDirectoryComposesPath();
    void fileChosenWithKeyboard();
    void fileClickOncePerUserSelection();
    void openingDirectoryPutsItsPathAloneInChoose();
    void singleClickOnlyHighlights();
    void enterOpensHighlightedDirectory();
    void workingDriveMovesEverythingInOneStep();
    void failingDriveFallsBack_data();
    void failingDriveFallsBack();
    void driveThatGoesAwayWhileShown();
    void drivesAreReadAgainWhenTheListOpens();
    void patternFollowsEachKeystroke();
    void patterns_data();
    void patterns();
    void directoryVanishedBeforeOpened();
    void directoryWithoutReadPermission();
    void setPathFailureLeavesListAsItWas();
    void settingCurrentValueRaisesNothing();
    void setDriveSelectsVolumeHoldingPath_data();
    void setDriveSelectsVolumeHoldingPath();
    void driveCurrentDirectory();
    void lostFocusComesBeforeClickOfNewControl();
    void highlightedEntryOpensThroughListIndex();

private:
    // Declared before the panel so that, even without cleanup(), it is destroyed after the panel
    // that points to it.
    std::unique_ptr<FakeFileSystem> m_files;
    std::unique_ptr<Panel> m_panel;
};

void tst_Browser::init()
{
    m_files = std::make_unique<FakeFileSystem>();
    fillMachine(*m_files);
    // Built after the machine has been filled, since the lists read their first content from it.
    m_panel = std::make_unique<Panel>(m_files.get());
    // The double clicks go through the native window, so it has to be on screen before a test
    // begins. If this fails, Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(&m_panel->window));
}

void tst_Browser::cleanup()
{
    // The panel first: its lists hold a pointer to the file system.
    m_panel.reset();
    m_files.reset();
}

// The state the other tests start from: the root drive, the working directory in both lists,
// nothing selected and Choose empty. Filling the lists at the start must not count as a choice by
// the user.
void tst_Browser::startsInWorkingDirectoryWithChooseEmpty()
{
    QCOMPARE(m_panel->drvList->drive(), QStringLiteral("/"));
    QCOMPARE(m_panel->drvList->count(), 3);
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->filList->path(), kWork);
    QCOMPARE(m_panel->filList->pattern(), QStringLiteral("*.*"));
    // Sorted without regard to case; names starting with a dot are hidden.
    QCOMPARE(m_panel->filList->fileNames(),
        (QStringList { QStringLiteral("notes.txt"), QStringLiteral("prog.hex"), QStringLiteral("PROG2.HEX"),
            QStringLiteral("README") }));
    QCOMPARE(m_panel->filList->fileName(), QString());
    QCOMPARE(m_panel->choose->text(), QString());
}

// The entries are full paths in one flat list: the parents from the root down, the open directory,
// then its subdirectories. For the start directory that makes six entries, with the open one at
// index 3.
void tst_Browser::directoryEntriesAreParentsOpenDirectoryAndSubdirectories()
{
    const DirList *list = m_panel->dirList;
    QStringList entries;
    for (int i = 0; i < list->entryCount(); ++i)
        entries << list->entry(i);
    QCOMPARE(entries,
        (QStringList { QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("/home/user"), kWork,
            kWork + QStringLiteral("/Another"), kSub }));
    // Nothing highlighted yet: the index designates the open directory.
    QCOMPARE(list->entry(list->listIndex()), kWork);
    // The valid indexes are 0 to 5 here; -1 and 6, just outside on either side, give an empty
    // string.
    QCOMPARE(list->entry(-1), QString());
    QCOMPARE(list->entry(list->entryCount()), QString());
}

// Each row opens a directory, clicks a file and names the text expected in Choose. For the root
// that is "/" + "/" + "A.HEX", hence the two slashes.
void tst_Browser::fileInDirectoryComposesPath_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("choose");

    // The separator is added whatever the directory ends with, and nothing tidies the result.
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("A.HEX") << QStringLiteral("//A.HEX");
    QTest::newRow("subdirectory") << kSub << QStringLiteral("x.hex") << QStringLiteral("/home/user/work/sub/x.hex");
    QTest::newRow("start directory") << kWork << QStringLiteral("PROG2.HEX")
                                     << QStringLiteral("/home/user/work/PROG2.HEX");
    QTest::newRow("root of another drive")
        << kStick << QStringLiteral("fw.hex") << QStringLiteral("/media/stick/fw.hex");
}

void tst_Browser::fileInDirectoryComposesPath()
{
    QFETCH(QString, directory);
    QFETCH(QString, file);
    QFETCH(QString, choose);

    // The panel already shows the start directory, so that row needs no step.
    if (directory != kWork) {
        // Opened as a user does, through the entries; a drive of its own through the drive list.
        if (directory == kStick)
            pickDrive(m_panel->drvList, kStick);
        else
            doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, directory));
    }
    // Stops the row here if the directory did not open; otherwise the click below would test the
    // wrong list.
    QCOMPARE(m_panel->dirList->path(), directory);
    // Made after the directory was opened, so it counts the file click alone.
    QSignalSpy clicks(m_panel->filList, &FileList::clicked);
    clickEntry(m_panel->filList, rowOf(m_panel->filList, file));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(m_panel->filList->fileName(), file);
    QCOMPARE(m_panel->choose->text(), choose);
}

// Moving through the list with the arrow keys counts as choosing: Choose follows each press
// without Enter or a click. With nothing selected, the first Down lands on the first row,
// notes.txt.
void tst_Browser::fileChosenWithKeyboard()
{
    m_panel->filList->setFocus();
    QTest::keyClick(m_panel->filList, Qt::Key_Down);
    QCOMPARE(m_panel->filList->fileName(), QStringLiteral("notes.txt"));
    QCOMPARE(m_panel->choose->text(), QStringLiteral("/home/user/work/notes.txt"));
    QTest::keyClick(m_panel->filList, Qt::Key_Down);
    QCOMPARE(m_panel->choose->text(), QStringLiteral("/home/user/work/prog.hex"));
}

// One running count covers the whole test: 1 after the first click, 2 after the second on the same
// entry, 3 after the drag, and still 3 after the changes the list makes by itself.
void tst_Browser::fileClickOncePerUserSelection()
{
    FileList *list = m_panel->filList;
    QSignalSpy clicks(list, &FileList::clicked);
    clickEntry(list, rowOf(list, QStringLiteral("prog.hex")));
    QCOMPARE(clicks.count(), 1);
    // Clicking the entry already selected composes the path again, over what was typed.
    m_panel->choose->setText(QStringLiteral("typed"));
    // The selection does not change here, so a list that reported selection changes alone would
    // miss this click and leave "typed" standing.
    clickEntry(list, rowOf(list, QStringLiteral("prog.hex")));
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(m_panel->choose->text(), QStringLiteral("/home/user/work/prog.hex"));
    // Dragging onto another entry selects it.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centreOf(list, rowOf(list, QStringLiteral("prog.hex"))));
    // Built by hand to control both button fields: a move has no button that caused it (NoButton),
    // but the left one is held down, and that is what makes it a drag for the list.
    QMouseEvent move(QEvent::MouseMove, QPointF(centreOf(list, rowOf(list, QStringLiteral("README")))),
        list->viewport()->mapToGlobal(QPointF(centreOf(list, rowOf(list, QStringLiteral("README"))))), Qt::NoButton,
        Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centreOf(list, rowOf(list, QStringLiteral("README"))));
    QCOMPARE(m_panel->choose->text(), QStringLiteral("/home/user/work/README"));
    // Press, move and release together add one: the press on prog.hex, which was selected already,
    // does not count separately from the entry the drag ends on.
    QCOMPARE(clicks.count(), 3);
    // The list's own changes raise nothing: a new pattern, the same directory read again.
    m_panel->txtSearchSpec->setText(QStringLiteral("R*"));
    QVERIFY(list->setPath(kWork));
    QCOMPARE(list->fileName(), QStringLiteral("README"));
    QCOMPARE(clicks.count(), 3);
}

void tst_Browser::openingDirectoryPutsItsPathAloneInChoose()
{
    // Puts a full file path into Choose first, so that the check below shows the directory's path
    // replacing it and not being joined to it.
    clickEntry(m_panel->filList, rowOf(m_panel->filList, QStringLiteral("prog.hex")));
    QSignalSpy changes(m_panel->dirList, &DirList::changed);
    doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, kSub));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_panel->dirList->path(), kSub);
    QCOMPARE(m_panel->choose->text(), kSub);
    QCOMPARE(m_panel->filList->path(), kSub);
    QCOMPARE(m_panel->filList->fileNames(), QStringList { QStringLiteral("x.hex") });
    QCOMPARE(m_panel->filList->fileName(), QString());

    // Up again through a parent entry.
    doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, QStringLiteral("/home")));
    QCOMPARE(m_panel->choose->text(), QStringLiteral("/home"));
    QCOMPARE(m_panel->filList->fileNames(), QStringList());
}

void tst_Browser::singleClickOnlyHighlights()
{
    // Text that no control would compose: if it is still there at the end, nothing has written to
    // Choose.
    m_panel->choose->setText(QStringLiteral("typed by hand"));
    QSignalSpy changes(m_panel->dirList, &DirList::changed);
    const int row = rowOf(m_panel->dirList, kSub);
    // The highlight moves the list index, while path() still names the open directory. The two
    // differ until the entry is opened.
    clickEntry(m_panel->dirList, row);
    QCOMPARE(m_panel->dirList->listIndex(), row);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->filList->path(), kWork);
    QCOMPARE(m_panel->choose->text(), QStringLiteral("typed by hand"));
}

// The click highlights and the key opens, with the same result as a double click.
void tst_Browser::enterOpensHighlightedDirectory()
{
    clickEntry(m_panel->dirList, rowOf(m_panel->dirList, kSub));
    QTest::keyClick(m_panel->dirList, Qt::Key_Return);
    QCOMPARE(m_panel->dirList->path(), kSub);
    QCOMPARE(m_panel->choose->text(), kSub);
}

// Picking a drive carries through to the directory list, the file list and Choose before
// pickDrive() returns. One change of the directory list shows that it goes straight to its target,
// without a stop in between.
void tst_Browser::workingDriveMovesEverythingInOneStep()
{
    QSignalSpy dirChanges(m_panel->dirList, &DirList::changed);
    pickDrive(m_panel->drvList, kStick);
    // The working directory is not on the stick, so its current directory is its root.
    QCOMPARE(m_panel->drvList->drive(), kStick);
    QCOMPARE(dirChanges.count(), 1);
    QCOMPARE(m_panel->dirList->path(), kStick);
    QCOMPARE(m_panel->filList->fileNames(), QStringList { QStringLiteral("fw.hex") });
    QCOMPARE(m_panel->choose->text(), kStick);

    // Back on the root volume, its current directory is the working directory, not where the user was.
    pickDrive(m_panel->drvList, QStringLiteral("/"));
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->choose->text(), kWork);
}

// Both rows end in the working directory; they differ in where the panel was before the pick. That
// decides whether falling back changes the directory list, and so whether Choose is overwritten.
void tst_Browser::failingDriveFallsBack_data()
{
    QTest::addColumn<QString>("shown"); // the directory shown before the pick
    QTest::addColumn<QString>("choose"); // Choose afterwards
    QTest::addColumn<int>("expectedDirChanges"); // raised by the fall-back

    // The nested run opens the working directory, which is where the list already is: nothing follows.
    QTest::newRow("shown is the current directory") << kWork << QStringLiteral("/home/user/work/prog.hex") << 0;
    // The nested run opens the working directory, which differs: the file list and Choose follow it.
    QTest::newRow("shown is elsewhere on the drive") << kSub << kWork << 1;
}

void tst_Browser::failingDriveFallsBack()
{
    QFETCH(QString, shown);
    QFETCH(QString, choose);
    QFETCH(int, expectedDirChanges);

    // Set after the panel was built, so the CD drive is still listed and can be picked.
    m_files->failDrive(kCdrom);
    // In the first row a file is clicked instead, so that Choose holds a path whose survival can
    // be checked.
    if (shown != kWork)
        doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, shown));
    else
        clickEntry(m_panel->filList, rowOf(m_panel->filList, QStringLiteral("prog.hex")));

    QSignalSpy drvChanges(m_panel->drvList, &DriveList::changed);
    QSignalSpy dirChanges(m_panel->dirList, &DirList::changed);
    // Drops the reads made while the panel was set up; what remains comes from the pick alone.
    m_files->directoryReads.clear();
    pickDrive(m_panel->drvList, kCdrom);

    QCOMPARE(m_panel->drvList->drive(), QStringLiteral("/"));
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->filList->path(), kWork);
    QCOMPARE(m_panel->choose->text(), choose);
    // The pick and the restore; the nested run opened the restored drive's current directory.
    QCOMPARE(drvChanges.count(), 2);
    QCOMPARE(dirChanges.count(), expectedDirChanges);
    // The reads in order: the failed try on the CD drive, then the working directory for the
    // directory list. When that is a change, the file list reads it once more, so the second row
    // expects the CD drive, kWork, kWork.
    QStringList reads { kCdrom, kWork };
    if (expectedDirChanges)
        reads << kWork; // the file list following
    QCOMPARE(m_files->directoryReads, reads);
}

// The hardest case for the fall-back: the drive to return to has failed as well. The runs must
// end, not bounce between the two drives, and the lists keep showing what they had.
void tst_Browser::driveThatGoesAwayWhileShown()
{
    pickDrive(m_panel->drvList, kStick);
    QCOMPARE(m_panel->dirList->path(), kStick);
    // Nothing on screen reacts to this: the lists learn of the failure when they next read the
    // drive.
    m_files->failDrive(kStick);
    m_files->failDrive(kCdrom);

    // Another failing drive: the list goes back to the stick, whose nested run fails too and sets
    // the drive already shown, which ends both runs.
    QSignalSpy drvChanges(m_panel->drvList, &DriveList::changed);
    QSignalSpy dirChanges(m_panel->dirList, &DirList::changed);
    pickDrive(m_panel->drvList, kCdrom);
    // To the CD drive and back to the stick. The second run, failing in turn, adds none, because
    // the drive it restores is the current one.
    QCOMPARE(drvChanges.count(), 2);
    QCOMPARE(dirChanges.count(), 0);
    QCOMPARE(m_panel->drvList->drive(), kStick);
    QCOMPARE(m_panel->dirList->path(), kStick);
    QCOMPARE(m_panel->choose->text(), kStick);

    // Opening an entry of the gone drive fails and says why; the list stays.
    QSignalSpy failures(m_panel->dirList, &DirList::openFailed);
    doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, kStick + QStringLiteral("/docs")));
    QCOMPARE(failures.count(), 1);
    // The spy keeps arguments as QVariants: the first signal's first argument is the error, with
    // the kind a message can be chosen by.
    QCOMPARE(failures.first().first().value<FileSystemError>().kind, FileSystemError::NotReady);
    QCOMPARE(m_panel->dirList->path(), kStick);

    // A drive that works still takes the user away from it.
    pickDrive(m_panel->drvList, QStringLiteral("/"));
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->choose->text(), kWork);
}

void tst_Browser::drivesAreReadAgainWhenTheListOpens()
{
    pickDrive(m_panel->drvList, kStick);
    // A stick plugged in, the one shown pulled out.
    m_files->driveList = { QStringLiteral("/"), kCdrom, QStringLiteral("/media/new") };
    QSignalSpy changes(m_panel->drvList, &DriveList::changed);
    // Opening the list is what reads the drives again; it is closed at once so that no popup stays
    // open over the panel.
    m_panel->drvList->showPopup();
    m_panel->drvList->hidePopup();
    QStringList listed;
    for (int i = 0; i < m_panel->drvList->count(); ++i)
        listed << m_panel->drvList->itemText(i);
    // The one shown stays listed and selected while the directory list still shows it.
    QCOMPARE(listed, (QStringList { QStringLiteral("/"), QStringLiteral("/media/new"), kStick, kCdrom }));
    QCOMPARE(m_panel->drvList->drive(), kStick);
    QCOMPARE(changes.count(), 0);
}

// The filter applies while the user is still typing, so half-finished patterns are normal. They
// may empty the list, but must not touch a path already in Choose.
void tst_Browser::patternFollowsEachKeystroke()
{
    // notes.txt drops out of the list during the steps below, which makes it a real test that
    // Choose keeps it.
    clickEntry(m_panel->filList, rowOf(m_panel->filList, QStringLiteral("notes.txt")));
    const QString chosen = m_panel->choose->text();
    QLineEdit *box = m_panel->txtSearchSpec;
    box->setFocus();
    box->selectAll();
    // With everything selected, one key press empties the box in a single edit.
    QTest::keyClick(box, Qt::Key_Backspace);
    // An empty pattern shows every file.
    QCOMPARE(m_panel->filList->pattern(), QString());
    QCOMPARE(m_panel->filList->count(), 4);

    // The box reads "*", "*.", "*.h", "*.he" and "*.hex" in turn. The three in the middle match no
    // file, and the last brings back both spellings of the extension.
    const QList<QPair<QChar, QStringList>> steps {
        { QLatin1Char('*'), { "notes.txt", "prog.hex", "PROG2.HEX", "README" } },
        { QLatin1Char('.'), {} },
        { QLatin1Char('h'), {} },
        { QLatin1Char('e'), {} },
        { QLatin1Char('x'), { "prog.hex", "PROG2.HEX" } },
    };
    for (const auto &[key, names] : steps) {
        QTest::keyClick(box, key.toLatin1());
        QCOMPARE(m_panel->filList->pattern(), box->text());
        QCOMPARE(m_panel->filList->fileNames(), names);
        QCOMPARE(m_panel->choose->text(), chosen);
    }
}

void tst_Browser::patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("names");

    // The names in the order the list shows them, not the order patterns() creates them in. The
    // hidden file is left out, though patterns() creates it as well.
    const QStringList all { "a.hex", "B.HEX", "c.ihx", "Makefile.am", "noext", "README", "x.y.z" };
    QTest::newRow("star dot star: every file, with or without a dot") << "*.*" << all;
    QTest::newRow("star") << "*" << all;
    QTest::newRow("empty") << "" << all;
    // Blank parts are dropped; nothing is left, which counts as an empty pattern and shows
    // everything.
    QTest::newRow("only separators and blanks") << " ; ;" << all;
    QTest::newRow("extension, any case") << "*.hex" << QStringList { "a.hex", "B.HEX" };
    QTest::newRow("extension in capitals") << "*.HEX" << QStringList { "a.hex", "B.HEX" };
    QTest::newRow("two patterns") << "*.hex;*.ihx" << QStringList { "a.hex", "B.HEX", "c.ihx" };
    QTest::newRow("two patterns with blanks") << " *.ihx ; *.am " << QStringList { "c.ihx", "Makefile.am" };
    QTest::newRow("question mark") << "?.hex" << QStringList { "a.hex", "B.HEX" };
    QTest::newRow("whole name, other case") << "readme" << QStringList { "README" };
    // A final ".*" also matches a name that has no dot, so "noext" fits "no*.*" as it would fit
    // "no*".
    QTest::newRow("prefix and any extension") << "no*.*" << QStringList { "noext" };
    QTest::newRow("several dots") << "*.z" << QStringList { "x.y.z" };
    QTest::newRow("no match") << "*.zip" << QStringList();
    // The one row that shows the hidden file: the pattern itself begins with a dot. None of the
    // other names do, so they drop out.
    QTest::newRow("hidden names need a leading dot") << ".*" << QStringList { ".hidden.hex" };
    // A malformed pattern is expected to match nothing; it neither fails nor shows every file.
    QTest::newRow("unclosed bracket") << "[" << QStringList();
}

void tst_Browser::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, names);

    // Deliberately unsorted, so that the expected order can come from the list alone. Adding the
    // files also creates /p.
    for (const char *name : { "a.hex", "B.HEX", "c.ihx", "README", "Makefile.am", ".hidden.hex", "x.y.z", "noext" })
        m_files->addFile(QStringLiteral("/p/") + QLatin1String(name));
    FileList *list = m_panel->filList;
    QVERIFY(list->setPath(QStringLiteral("/p")));
    // Set on the list directly, without the text box, so the row tests the matching alone.
    list->setPattern(pattern);
    QCOMPARE(list->fileNames(), names);
}

// The directory list shows what it read earlier, so an entry can be stale. Opening it fails with
// an error that names the path, and the open directory is then read again so that the stale entry
// goes.
void tst_Browser::directoryVanishedBeforeOpened()
{
    const QString chosen = m_panel->choose->text();
    // Done behind the list's back: the entry is still there to be double-clicked.
    m_files->remove(kSub);
    QSignalSpy failures(m_panel->dirList, &DirList::openFailed);
    QSignalSpy changes(m_panel->dirList, &DirList::changed);
    doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, kSub));
    QCOMPARE(failures.count(), 1);
    const auto error = failures.first().first().value<FileSystemError>();
    QCOMPARE(error.kind, FileSystemError::NotFound);
    QCOMPARE(error.path, kSub);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_panel->dirList->path(), kWork);
    // Read again, the open directory no longer lists it.
    QCOMPARE(rowOf(m_panel->dirList, kSub), -1);
    QCOMPARE(m_panel->choose->text(), chosen);
}

// Unlike a directory that has vanished, one that cannot be read still exists, so its entry stays
// in the list after the failure.
void tst_Browser::directoryWithoutReadPermission()
{
    m_files->failPath(kSub, FileSystemError::NoPermission);
    QSignalSpy failures(m_panel->dirList, &DirList::openFailed);
    doubleClickEntry(m_panel->dirList, rowOf(m_panel->dirList, kSub));
    QCOMPARE(failures.count(), 1);
    const auto error = failures.first().first().value<FileSystemError>();
    QCOMPARE(error.kind, FileSystemError::NoPermission);
    QCOMPARE(error.reason, QStringLiteral("permission denied"));
    QCOMPARE(m_panel->dirList->path(), kWork);
    QVERIFY(rowOf(m_panel->dirList, kSub) >= 0);
    QCOMPARE(m_panel->choose->text(), QString());
}

// The two lists fail differently. The directory list keeps its path and entries, for a missing
// path as for a path that is a file; the file list becomes empty, so that it never shows another
// directory's files under the new one.
void tst_Browser::setPathFailureLeavesListAsItWas()
{
    const int entries = m_panel->dirList->entryCount();
    QVERIFY(!m_panel->dirList->setPath(QStringLiteral("/nowhere")));
    QCOMPARE(m_panel->dirList->lastError().kind, FileSystemError::NotFound);
    QVERIFY(!m_panel->dirList->setPath(kWork + QStringLiteral("/prog.hex")));
    QCOMPARE(m_panel->dirList->lastError().kind, FileSystemError::NotADirectory);
    QCOMPARE(m_panel->dirList->path(), kWork);
    QCOMPARE(m_panel->dirList->entryCount(), entries);

    // The file list of a directory that cannot be read is empty.
    m_files->failPath(kSub, FileSystemError::IoError);
    QVERIFY(!m_panel->filList->setPath(kSub));
    QCOMPARE(m_panel->filList->lastError().kind, FileSystemError::IoError);
    QCOMPARE(m_panel->filList->count(), 0);
}

void tst_Browser::settingCurrentValueRaisesNothing()
{
    QSignalSpy drvChanges(m_panel->drvList, &DriveList::changed);
    QSignalSpy dirChanges(m_panel->dirList, &DirList::changed);
    // setDrive() takes any path, not just a mount point. kWork lies on "/", the current drive, so
    // this succeeds without a change, as do the two calls below: kWork is open, and it is the
    // current directory of "/".
    QVERIFY(m_panel->drvList->setDrive(kWork));
    QVERIFY(m_panel->dirList->setPath(kWork));
    QVERIFY(m_panel->dirList->openDrive(QStringLiteral("/")));
    QCOMPARE(drvChanges.count(), 0);
    QCOMPARE(dirChanges.count(), 0);

    // A setter raises the event at once, before it returns.
    QVERIFY(m_panel->drvList->setDrive(kStick + QStringLiteral("/docs")));
    QCOMPARE(drvChanges.count(), 1);
    QCOMPARE(m_panel->dirList->path(), kStick);
    QCOMPARE(dirChanges.count(), 1);
}

void tst_Browser::setDriveSelectsVolumeHoldingPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("drive");

    // The volume chosen is the mount point that holds the path. "/" is a candidate for each of
    // these paths, so the deeper mount point has to win wherever it really holds the path.
    QTest::newRow("mount point") << kStick << kStick;
    QTest::newRow("file on the stick") << QStringLiteral("/media/stick/docs/a.txt") << kStick;
    QTest::newRow("doubled separator") << QStringLiteral("/media//stick/fw.hex") << kStick;
    // "/media/sticky" begins with the text "/media/stick", but the next character is "y" and not a
    // separator, so the root volume holds it.
    QTest::newRow("name that only starts like the mount point")
        << QStringLiteral("/media/sticky") << QStringLiteral("/");
    QTest::newRow("parent of a mount point") << QStringLiteral("/media") << QStringLiteral("/");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
}

void tst_Browser::setDriveSelectsVolumeHoldingPath()
{
    QFETCH(QString, path);
    QFETCH(QString, drive);

    // A list of its own, not the panel's, so that no other control reacts to the change.
    DriveList list(m_files.get());
    // Starts on the CD drive, which no row expects. Otherwise the rows expecting "/" could pass
    // without setDrive() doing anything.
    list.setCurrentIndex(list.findText(kCdrom));
    QVERIFY(list.setDrive(path));
    QCOMPARE(list.drive(), drive);
}

// Pins down the fake file system itself, which the drive tests lean on: a drive's current
// directory is the working directory if that lies on the drive, and the drive's root otherwise.
void tst_Browser::driveCurrentDirectory()
{
    QCOMPARE(m_files->currentDirectory(QStringLiteral("/")), kWork);
    QCOMPARE(m_files->currentDirectory(kStick), kStick);
    m_files->cwd = kStick + QStringLiteral("/docs");
    QCOMPARE(m_files->currentDirectory(kStick), kStick + QStringLiteral("/docs"));
    // The working directory is now on the stick. Although its path begins with "/", it doesn't
    // count as lying on the root volume, which falls back to its own root.
    QCOMPARE(m_files->currentDirectory(QStringLiteral("/")), QStringLiteral("/"));
}

// The order matters to code that acts on leaving the list: it must have finished before the button
// that was clicked does its work.
void tst_Browser::lostFocusComesBeforeClickOfNewControl()
{
    // Focus events reach a widget only in an active window, so the test waits for that before it
    // gives the list the focus.
    m_panel->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_panel->window));
    QStringList order;
    connect(m_panel->dirList, &DirList::lostFocus, this, [&] { order << QStringLiteral("lostFocus"); });
    connect(m_panel->other, &QPushButton::pressed, this, [&] { order << QStringLiteral("pressed"); });
    connect(m_panel->other, &QPushButton::clicked, this, [&] { order << QStringLiteral("clicked"); });

    m_panel->dirList->setFocus();
    QVERIFY(m_panel->dirList->hasFocus());
    // The press moves the focus to the button first, which is why lostFocus comes ahead of pressed
    // as well as clicked.
    QTest::mouseClick(m_panel->other, Qt::LeftButton);
    QCOMPARE(order, (QStringList { "lostFocus", "pressed", "clicked" }));

    // Tabbing away raises it too; the focus coming back does not.
    order.clear();
    // Returns the focus to the list after the order was cleared; had this raised the signal, the
    // list below would hold two entries.
    m_panel->dirList->setFocus();
    QTest::keyClick(m_panel->dirList, Qt::Key_Tab);
    QCOMPARE(order, QStringList { "lostFocus" });
}

void tst_Browser::highlightedEntryOpensThroughListIndex()
{
    // What the chooser does when its list loses the focus: open the entry at the list index.
    DirList *list = m_panel->dirList;
    QSignalSpy changes(list, &DirList::changed);
    // Nothing is highlighted, so the index stands for the open directory and opening it again
    // changes nothing. The caller needs no special case for a user who touched nothing.
    QVERIFY(list->setPath(list->entry(list->listIndex())));
    QCOMPARE(changes.count(), 0);

    clickEntry(list, rowOf(list, kSub));
    QCOMPARE(list->entry(list->listIndex()), kSub);
    QVERIFY(list->setPath(list->entry(list->listIndex())));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_panel->choose->text(), kSub);
    // After opening, the index designates the new open directory, so a second loss of focus would
    // again change nothing.
    QCOMPARE(list->entry(list->listIndex()), kSub);
}

// The main function with a full QApplication, which widgets need. The .moc include below brings in
// the meta-object code of a Q_OBJECT class that is defined in a .cpp file.
QTEST_MAIN(tst_Browser)
#include "tst_browser.moc"
