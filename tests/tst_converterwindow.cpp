// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "ConverterLauncher.h"
#include "ConverterWindow.h"
#include "ConverterWindows.h"
#include "DirList.h"
#include "FakeFileSystem.h"
#include "FakeSerialPort.h"
#include "FileChooser.h"
#include "FileList.h"
#include "FileNames.h"
#include "HexRecords.h"
#include "Icons.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "RawFiles.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "TestDoubles.h"
#include "Twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <spawn.h>
#include <sys/wait.h>

namespace {

// The real starter, counting the runs that have ended, so that a test can wait for them.
class ObservedStarter final : public ProgramStarter
{
public:
    // Wraps the caller's callback instead of replacing it, so the converter window gets its
    // outcome just as with the plain ProcessStarter. The lambda holds `this`, so this object must
    // still exist when the program ends; the tests declare it before the ConverterWindows that
    // uses it and wait on `ended`.
    void start(const QString &program, const QStringList &arguments, Finished finished) override
    {
        m_real.start(program, arguments, [this, finished](const Outcome &outcome) {
            // The outcome is passed on before the count goes up. A test that has seen `ended`
            // reach 1 can therefore look at the recorded messages at once, without a second wait.
            finished(outcome);
            ++ended;
        });
    }
    // Counts ends, not starts. A run refused before the starter is called leaves it at 0, so a
    // test of such a refusal must not wait on it.
    int ended = 0;

private:
    ProcessStarter m_real;
};

// The converter run as from a shell, on the exact bytes of its names; its exit status, or -1.
int runOnCommandLine(const QByteArray &program, const QByteArray &hexFile, const QByteArray &binFile)
{
    // The array owns the bytes that argv points into, so it has to live until the spawn is done.
    // The names stay QByteArray throughout: a trip through QString could change a name that is not
    // valid UTF-8. The "--" ends the options, so a name that begins with a dash is still taken as
    // a name.
    QByteArray args[] = { program, QByteArray("--"), hexFile, binFile };
    char *argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr };
    // Its report of the image is not wanted among the test's output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Only standard output goes to /dev/null; what the converter writes to standard error still
    // appears with the test's output and helps to explain a failure.
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn takes a path and does not search PATH. It returns the error number itself, 0 for
    // success, and `child` is of use only in that case.
    const int spawned = posix_spawn(&child, argv[0], &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Waiting also reaps the child. A converter ended by a signal has no exit status, so it counts
    // as -1 and cannot be mistaken for exit 0.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Makes a file that passes for a converter when the launcher checks that it exists and may be
// executed. With the recording starter of init() it is never run, so its contents do not matter.
// The owner's execute bit is set after the file is closed; false means that the file could not be
// opened or its permissions not set.
bool makeExecutable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/true\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The converter window `hexy` as the user meets it, and what the converter keeps of it and of its chooser.
class tst_ConverterWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() by name around each test function, and around each row of
    // a test that has a _data function. Rows therefore never share a converter, a message box or a
    // starter.
    void init();
    void cleanup();

    // Each private slot is run as a test, in the order declared here, except those with a special
    // name: a slot ending in _data fills the table for the slot of the same name without that
    // ending.
    void newWindowState();
    void controlTable_data();
    void controlTable();
    void tabOrder();
    void resizeMovesNothing();

    void run_data();
    void run();
    void runTwiceStartsTwice();
    void noteOverBinfile();
    void hexbinBringsSameWindowToFront();
    void closeThenHexbinGivesFreshWindow_data();
    void closeThenHexbinGivesFreshWindow();
    void hexbinButtonOfMainWindow();

    void failureOutcomes_data();
    void failureOutcomes();
    void failureAfterWindowClosed();
    void converterNotFound_data();
    void converterNotFound();

    void chooserAtMostOnce();
    void chooserOkWritesHexfile_data();
    void chooserOkWritesHexfile();
    void chooserOkWithWindowClosed();
    void chooserCancelLeavesHexfile();
    void closingWindowLeavesChooserOpen();

    void realFailuresTellTheUser_data();
    void realFailuresTellTheUser();
    void endToEnd_data();
    void endToEnd();
    void namesLikeOptionsConvert_data();
    void namesLikeOptionsConvert();
    void namesThatAreNotUtf8Convert_data();
    void namesThatAreNotUtf8Convert();
    void editedHexfileRunsTheNameAsTyped();
    void badNamesTellWhatTheyMean_data();
    void badNamesTellWhatTheyMean();
    void longPathKeepsTheReason();
    void tooLargeImageTellsWhatToDo();

private:
    // The folder of the built converter; empty when it is not built yet.
    static QString builtConverter();
    // Runs the converter in binDir from a fresh window on the two names, and waits for it to end;
    // gives the command line the window showed in dosy.
    QString convertInWindow(const QString &binDir, const QString &hexfile, const QString &binfile);

    // Opens the window the way the program does, through hexbinClick(), so it creates a window
    // when there is none and brings up the one that exists. An unexposed window gives a warning
    // and not a failure, because the helper returns a value and the checks belong to the caller.
    // The pointer dies with the window, which deletes itself on closing; tests that close it hold
    // a QPointer.
    ConverterWindow *openWindow()
    {
        m_converter->hexbinClick();
        ConverterWindow *window = m_converter->window();
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("converter window not exposed");
        return window;
    }
    // Takes the window as an argument because it serves the file chooser's controls as well as the
    // converter window's, and those of converters that a test builds for itself.
    template <typename T = QWidget> T *child(QWidget *window, const char *name) const
    {
        return control<T>(window, name);
    }
    // Looks the box up anew in the current window at each call. After a close and a reopening it
    // therefore gives the fresh window's box, and it must not be called while there is no window.
    QLineEdit *box(const char *name) const { return child<QLineEdit>(m_converter->window(), name); }
    void click(const char *name) { QTest::mouseClick(child(m_converter->window(), name), Qt::LeftButton); }
    // The leading :: is needed: inside the class the plain name finds this member, which also
    // takes a widget, and it would call itself without end.
    QStringList tabChain(QWidget *window) const { return ::tabChain(child(window, "Command3D1")); }
    QString converterPath() const { return QDir(m_appDir.path()).filePath(QStringLiteral("obj2bin.exe")); }

    // Belongs to the test object, not to a single test, so the directory and the file in it stay
    // for the whole run.
    QTemporaryDir m_appDir; // stands in for the directory of the running program
    // Keeps each start with its arguments and its `finished` callback, and runs nothing. A test
    // decides itself when, and with what outcome, a run ends by calling that callback.
    RecordingProgramStarter *m_starter = nullptr;
    // Also handed to the converters that some tests build locally, so its counts cover them too.
    // Messages are kept apart as modal and modeless.
    RecordingMessageBox *m_messages = nullptr;
    FakeFileSystem m_files;
    // Holds plain pointers to the starter, the message box and the file system above, and takes
    // ownership of none of the first two: cleanup() deletes them.
    ConverterWindows *m_converter = nullptr;
};

void tst_ConverterWindow::init()
{
    QVERIFY(m_appDir.isValid());
    // The file is made on the first call and found again on the later ones, since m_appDir
    // outlives the single test.
    QVERIFY(QFile::exists(converterPath()) || makeExecutable(converterPath()));
    m_starter = new RecordingProgramStarter;
    m_messages = new RecordingMessageBox;
    m_converter = new ConverterWindows(m_starter, m_messages, &m_files);
    // Has the launcher look in the test's directory, so Run finds the file made above and
    // converterPath() is the program to expect in a recorded start.
    m_converter->launcher()->setSearchPlaces(m_appDir.path(), QString());
}

void tst_ConverterWindow::cleanup()
{
    // The converter goes first, because it holds pointers to the other two. init() sets all three
    // anew before the next test.
    delete m_converter;
    delete m_messages;
    delete m_starter;
}

void tst_ConverterWindow::newWindowState()
{
    // Constructing ConverterWindows opens nothing; the first hexbinClick() creates the window.
    // hexbinButtonOfMainWindow() relies on this when it counts windows.
    QVERIFY(!m_converter->window());
    ConverterWindow *window = openWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("hexy"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvimo"));
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    // QIcon has no comparison of its own, so both icons are drawn at the same size and compared as
    // images.
    QCOMPARE(window->windowIcon().pixmap(32).toImage(), Icons::converter().pixmap(32).toImage());
    // The place and size are given in twips, 1440 to the inch. Where a pixel is 15 twips (96 per
    // inch), this is a window of 377 by 203 pixels at 211, 211.
    QCOMPARE(window->geometry(), Twips::rect(3165, 3165, 5655, 3045));
    // The tests that close the window depend on this attribute: their QPointer turns null only
    // because closing deletes the window.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    // Without this, closing the converter window as the last visible one could end the whole
    // application.
    QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
    // Sizable: no fixed size.
    QVERIFY(window->minimumSize() != window->maximumSize());

    QCOMPARE(box("hexfile")->text(), QString());
    QCOMPARE(box("binfile")->text(), QString());
    QCOMPARE(box("dosy")->text(), QString());
    QVERIFY(!box("dosy")->isVisible());
    QVERIFY(!child(window, "noty")->isVisible());
    // QApplication::focusWidget() gives null while no window of the program is active, so the
    // activation has to be waited for before the focus is checked.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(QApplication::focusWidget(), child(window, "Command3D1"));
}

void tst_ConverterWindow::controlTable_data()
{
    // Adds the columns that control tables share; `visible` is added after them and so must be the
    // last value of each row.
    controlTableColumns();
    QTest::addColumn<bool>("visible");

    // The values are streamed in the order of the columns, since QtTest matches them by position
    // and by type. The control's name also serves as the row's name, so it must be unique in the
    // table.
    auto row
        = [](const char *name, const char *kind, const char *parent, const char *caption, QRect twips, bool visible) {
              QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                                  << QString::fromLatin1(parent) << QString::fromLatin1(caption) << twips << visible;
          };
    row("Command3D1", "SSCommand", "hexy", "Intel Hex File", { 120, 360, 1815, 495 }, true);
    row("Command3D2", "SSCommand", "hexy", "Output Binary File", { 120, 1080, 1815, 495 }, true);
    row("Command3D3", "SSCommand", "hexy", "Run", { 120, 2400, 1815, 495 }, true);
    row("binfile", "QLineEdit", "hexy", "", { 2040, 1200, 3495, 285 }, true);
    row("Command3D4", "SSCommand", "hexy", "Close", { 3840, 2400, 1695, 495 }, true);
    row("hexfile", "QLineEdit", "hexy", "", { 2040, 480, 3495, 285 }, true);
    row("dosy", "QLineEdit", "hexy", "", { 120, 1920, 5415, 285 }, false);
    // The note spans 2280 to 3855 across and 960 to 1815 down. The binfile box spans 2040 to 5535
    // across and 1200 to 1485 down, so the note covers part of the box's width over its full
    // height and leaves both ends free. noteOverBinfile() checks just this.
    row("noty", "SSFrame", "hexy", "Enter File Name", { 2280, 960, 1575, 855 }, false);
    // Its place is relative to the note, its parent, and not to the window. It is expected to be
    // invisible because isVisible() is false for a child of a hidden widget.
    row("Command3D5", "SSCommand", "noty", "Close", { 240, 360, 1095, 375 }, false);
}

void tst_ConverterWindow::controlTable()
{
    QFETCH(bool, visible);

    // The window has to be open for this check, because isVisible() on a control is true only when
    // its window is shown as well. checkControlRow() reads the shared columns of the row, which is
    // why only `visible` is fetched here.
    QWidget *widget = checkControlRow(openWindow());
    if (!widget)
        return;
    QCOMPARE(widget->isVisible(), visible);
    // Applies to the buttons alone: for a box or the frame the cast gives null and the check is
    // passed over.
    if (auto *button = qobject_cast<SSCommand *>(widget))
        QVERIFY(button->picture().isNull());
}

void tst_ConverterWindow::tabOrder()
{
    ConverterWindow *window = openWindow();
    // The hidden command line and the note take no focus by policy, so they stay out of the chain
    // even while the note is visible.
    QCOMPARE(child(window, "dosy")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(child(window, "noty")->focusPolicy(), Qt::NoFocus);
    // The order is not the one on the screen: the hexfile box stands beside the first button, yet
    // it comes last.
    const QStringList chain { QStringLiteral("Command3D1"), QStringLiteral("Command3D2"), QStringLiteral("Command3D3"),
        QStringLiteral("binfile"), QStringLiteral("Command3D4"), QStringLiteral("hexfile") };
    QCOMPARE(tabChain(window), chain);
    // The note's Close button can be reached by Tab only while the note is visible. Showing the
    // note adds it at the end and leaves the order of the others as it was.
    click("Command3D2");
    QCOMPARE(tabChain(window), chain + QStringList { QStringLiteral("Command3D5") });
}

void tst_ConverterWindow::resizeMovesNothing()
{
    ConverterWindow *window = openWindow();
    // Keyed by object name, so the names must be unique in the window. The search goes down
    // through all levels and thus includes the button inside the note; widgets without a name are
    // left out, as they could not be found again.
    QMap<QString, QRect> before;
    for (QWidget *widget : window->findChildren<QWidget *>())
        if (!widget->objectName().isEmpty())
            before.insert(widget->objectName(), widget->geometry());
    // Doubling the size and then maximizing give any layout or resize handler two chances to act;
    // processEvents() delivers the events before the places are compared.
    window->resize(window->width() * 2, window->height() * 2);
    window->showMaximized();
    QCoreApplication::processEvents();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(window->findChild<QWidget *>(it.key())->geometry(), it.value());
}

void tst_ConverterWindow::run_data()
{
    QTest::addColumn<QString>("hexfile");
    QTest::addColumn<QString>("binfile");
    // Whether the note is open at the moment Run is pressed. It must neither hinder the run nor be
    // closed by it.
    QTest::addColumn<bool>("noteShown");
    QTest::addColumn<QString>("dosy");

    QTest::newRow("full path and bare name") << "C:\\WORK\\HEX\\PROG.HEX"
                                             << "PROG.BIN" << false << "obj2bin.exe C:\\WORK\\HEX\\PROG.HEX PROG.BIN";
    // Empty boxes still get their separators: the program's name, a blank, nothing, a blank,
    // nothing. Hence the two blanks at the end.
    QTest::newRow("both empty") << ""
                                << "" << false << "obj2bin.exe  ";
    QTest::newRow("only binfile") << ""
                                  << "out.bin" << true << "obj2bin.exe  out.bin";
    // Nothing is trimmed. The separator and the two leading blanks of "  a.hex " make three
    // blanks, and so do that name's last blank, the separator and the first blank of " b.bin  ".
    QTest::newRow("blanks kept") << "  a.hex "
                                 << " b.bin  " << false << "obj2bin.exe   a.hex   b.bin  ";
    // The root of a drive leaves two separators, and a name may hold a blank: both pass as they are.
    QTest::newRow("doubled separator, blank in a name")
        << "C:\\\\my prog.hex"
        << "/tmp/out dir/p.bin" << true << "obj2bin.exe C:\\\\my prog.hex /tmp/out dir/p.bin";
}

void tst_ConverterWindow::run()
{
    QFETCH(QString, hexfile);
    QFETCH(QString, binfile);
    QFETCH(bool, noteShown);
    QFETCH(QString, dosy);

    ConverterWindow *window = openWindow();
    box("hexfile")->setText(hexfile);
    box("binfile")->setText(binfile);
    if (noteShown)
        click("Command3D2");
    click("Command3D3");

    // The command line in dosy is for display: it is joined with single blanks and without quotes,
    // so it cannot be split again when a name holds a blank. What is run is the argument list
    // checked below.
    QCOMPARE(box("dosy")->text(), dosy);
    QVERIFY(!box("dosy")->isVisible());
    QCOMPARE(m_starter->starts.size(), 1);
    QCOMPARE(m_starter->starts[0].program, converterPath());
    // Each name is one argument, exactly as typed, blanks included. The "--" in front is passed to
    // the converter but not shown in dosy.
    QCOMPARE(m_starter->starts[0].arguments, (QStringList { QStringLiteral("--"), hexfile, binfile }));
    QCOMPARE(box("hexfile")->text(), hexfile);
    QCOMPARE(box("binfile")->text(), binfile);
    QCOMPARE(child(window, "noty")->isVisible(), noteShown);
    // Nothing has ended yet, as the recording starter has not called `finished`, so there is
    // nothing to report even for the row with empty names.
    QCOMPARE(m_messages->count(), 0);
}

void tst_ConverterWindow::runTwiceStartsTwice()
{
    openWindow();
    box("hexfile")->setText(QStringLiteral("a.hex"));
    box("binfile")->setText(QStringLiteral("a.bin"));
    click("Command3D3");
    click("Command3D3"); // the first has not finished: Run does not wait
    QCOMPARE(m_starter->starts.size(), 2);
    QCOMPARE(m_starter->starts[1].arguments, m_starter->starts[0].arguments);
    // The second run writes the command line anew instead of adding to it.
    QCOMPARE(box("dosy")->text(), QStringLiteral("obj2bin.exe a.hex a.bin"));
}

void tst_ConverterWindow::noteOverBinfile()
{
    ConverterWindow *window = openWindow();
    // setFocus() shows in QApplication::focusWidget() only when the window is active, so this wait
    // must come before it.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *noty = child<SSFrame>(window, "noty");
    QWidget *binfile = box("binfile");
    binfile->setFocus();
    box("binfile")->setText(QStringLiteral("x.bin"));
    QVERIFY(noty->background() == Qt::black || noty->textColour() == Qt::black);

    for (int i = 0; i < 2; ++i) { // twice is the same as once
        // Calls the button's own click() and sends no mouse press, which could move the focus by
        // itself. The focus check below then speaks of what the button's action does.
        child<SSCommand>(window, "Command3D2")->click();
        QVERIFY(noty->isVisible());
        QCOMPARE(QApplication::focusWidget(), binfile); // the focus is not moved
        QCOMPARE(box("binfile")->text(), QStringLiteral("x.bin"));
    }
    // In front of the box's middle; its two ends stay visible.
    const int middle = binfile->geometry().center().y();
    // childAt() gives the topmost visible widget at a point, in window coordinates. It may be
    // something inside the note, such as its button, so a descendant of the note is accepted too.
    const QWidget *atMiddle = window->childAt(QPoint(noty->geometry().center().x(), middle));
    QVERIFY(atMiddle == noty || noty->isAncestorOf(atMiddle));
    // Two pixels inside the edge keeps the point within the box. The note starts 240 twips to the
    // right of the box's left edge and ends well before its right one.
    QCOMPARE(window->childAt(QPoint(binfile->geometry().left() + 2, middle)), binfile);
    QCOMPARE(window->childAt(QPoint(binfile->geometry().right() - 2, middle)), binfile);
    // Qt keeps sibling widgets in children() in stacking order, the topmost last. The highest
    // index among the direct children therefore means that the note lies above all of them.
    for (QWidget *sibling : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY(sibling == noty || window->children().indexOf(sibling) < window->children().indexOf(noty));

    click("Command3D5");
    QVERIFY(!noty->isVisible());
    QCOMPARE(m_starter->starts.size(), 0);
}

void tst_ConverterWindow::hexbinBringsSameWindowToFront()
{
    ConverterWindow *window = openWindow();
    box("hexfile")->setText(QStringLiteral("in.hex"));
    box("binfile")->setText(QStringLiteral("out.bin"));
    click("Command3D2");
    click("Command3D3");

    // Another window takes the activation and the converter window is hidden as well, so
    // hexbinClick() has to show it and activate it for the checks to pass.
    auto *other = new QWidget;
    other->show();
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other));
    window->hide();
    m_converter->hexbinClick();
    QCOMPARE(m_converter->window(), window);
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(box("hexfile")->text(), QStringLiteral("in.hex"));
    QCOMPARE(box("binfile")->text(), QStringLiteral("out.bin"));
    // Text, command line and open note all survive, which together with the equal pointer shows
    // that the window was neither rebuilt nor reset.
    QCOMPARE(box("dosy")->text(), QStringLiteral("obj2bin.exe in.hex out.bin"));
    QVERIFY(child(window, "noty")->isVisible());
    delete other;
}

void tst_ConverterWindow::closeThenHexbinGivesFreshWindow_data()
{
    QTest::addColumn<bool>("byFrame");
    QTest::newRow("Close") << false;
    QTest::newRow("the window's frame") << true;
}

void tst_ConverterWindow::closeThenHexbinGivesFreshWindow()
{
    QFETCH(bool, byFrame);
    QPointer<ConverterWindow> window = openWindow();
    box("hexfile")->setText(QStringLiteral("in.hex"));
    box("binfile")->setText(QStringLiteral("out.bin"));
    click("Command3D2");
    // QWidget::close() goes through the same close event as the button of the window's frame. Both
    // ways must lead to the same deletion.
    if (byFrame)
        window->close();
    else
        click("Command3D4");
    // Deletion on close is deferred to the event loop, so the pointer is still set right after the
    // click; QTRY_VERIFY runs the loop until it turns null. Opening the window again before that
    // would test another case.
    QTRY_VERIFY(!window);
    QVERIFY(!m_converter->window());

    ConverterWindow *fresh = openWindow();
    QVERIFY(fresh);
    QCOMPARE(box("hexfile")->text(), QString());
    QCOMPARE(box("binfile")->text(), QString());
    QCOMPARE(box("dosy")->text(), QString());
    QVERIFY(!child(fresh, "noty")->isVisible());
}

void tst_ConverterWindow::hexbinButtonOfMainWindow()
{
    FakeSerialPort port;
    CountingBeeper beeper;
    // The main window makes its own converter from these parts. The fixture's m_converter opens
    // nothing in this test, so it adds no window to the count below.
    MainWindow main({ &port, &beeper, m_messages, m_starter, &m_files });
    main.show();
    QTest::mouseClick(main.findChild<QPushButton *>(QStringLiteral("hexbin")), Qt::LeftButton);
    QPointer<ConverterWindow> window = main.converter()->window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QTest::mouseClick(main.findChild<QPushButton *>(QStringLiteral("hexbin")), Qt::LeftButton);
    QCOMPARE(main.converter()->window(), window.data());
    // Counts over all top-level widgets of the program, since a second window that the converter
    // no longer points to would escape the comparison above.
    int converterWindows = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        converterWindows += widget->objectName() == QLatin1String("hexy") ? 1 : 0;
    QCOMPARE(converterWindows, 1);
}

void tst_ConverterWindow::failureOutcomes_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<QString>("shown"); // empty: no message

    QTest::newRow("success") << true << false << 0 << QString() << QByteArray() << QString();
    // When the program did not start there is neither an exit code nor output, so the text must
    // come from errorString.
    QTest::newRow("not started") << false << false << 0 << QStringLiteral("the file does not exist") << QByteArray()
                                 << QStringLiteral("the file does not exist");
    QTest::newRow("exit 1 with errors") << true << false << 1 << QString() << QByteArray("in.hex:3: bad checksum\n")
                                        << QStringLiteral("in.hex:3: bad checksum");
    // The exit code is 0 here and yet the run has failed, so a crash must be checked apart from
    // the code. Both texts are present, and the converter's own output is the one expected in the
    // message.
    QTest::newRow("crash") << true << true << 0 << QStringLiteral("it was ended by signal 6")
                           << QByteArray("out of memory\n") << QStringLiteral("out of memory");
}

void tst_ConverterWindow::failureOutcomes()
{
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, errorString);
    QFETCH(QByteArray, errorOutput);
    QFETCH(QString, shown);

    openWindow();
    box("hexfile")->setText(QStringLiteral("in.hex"));
    box("binfile")->setText(QStringLiteral("out.bin"));
    click("Command3D3");
    QCOMPARE(m_starter->starts.size(), 1);
    // Plays the end of the program by calling the stored callback directly, so any message is
    // there as soon as the call returns. The fields follow the order of Outcome: started, crashed,
    // exit code, error string, error output.
    m_starter->starts[0].finished({ started, crashed, exitCode, errorString, errorOutput });

    // Failures are told in a modeless message, which does not hold up the caller. The full path of
    // the program belongs in the detail, not in the informative text that the user reads first.
    QCOMPARE(m_messages->modal.size(), 0);
    QCOMPARE(m_messages->modeless.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        QVERIFY2(m_messages->modeless[0].informative.contains(shown), qPrintable(m_messages->modeless[0].informative));
        QVERIFY(m_messages->modeless[0].detail.contains(converterPath()));
    }
    // The window is as it was, and can run again at once.
    QCOMPARE(box("hexfile")->text(), QStringLiteral("in.hex"));
    click("Command3D3");
    QCOMPARE(m_starter->starts.size(), 2);
}

void tst_ConverterWindow::failureAfterWindowClosed()
{
    QPointer<ConverterWindow> window = openWindow();
    click("Command3D3");
    click("Command3D4");
    // The window must really be gone before the outcome is delivered; otherwise the callback would
    // still find it alive. The report may therefore not depend on the window that started the run.
    QTRY_VERIFY(!window);
    m_starter->starts[0].finished({ true, false, 1, {}, QByteArray("x: no data records\n") });
    QCOMPARE(m_messages->modeless.size(), 1);
    QVERIFY(m_messages->modeless[0].informative.contains(QLatin1String("no data records")));
}

void tst_ConverterWindow::converterNotFound_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing") << false << QStringLiteral("was not found");
    QTest::newRow("not executable") << true << QStringLiteral("is not an executable program");
}

void tst_ConverterWindow::converterNotFound()
{
    QFETCH(bool, present);
    QFETCH(QString, shown);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // Opening for writing creates an empty file without execute permission; it is closed at the
    // end of this block. That gives the row where the name exists but cannot be run.
    if (present) {
        QFile file(QDir(elsewhere.path()).filePath(QStringLiteral("obj2bin.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Replaces the place set by init(), where a suitable file does exist.
    m_converter->launcher()->setSearchPlaces(elsewhere.path(), QString());
    openWindow();
    click("Command3D3");
    QCOMPARE(m_starter->starts.size(), 0);
    QCOMPARE(m_messages->modal.size(), 0);
    QCOMPARE(m_messages->modeless.size(), 1);
    QVERIFY2(m_messages->modeless[0].informative.contains(shown), qPrintable(m_messages->modeless[0].informative));
    // The command line is shown even though nothing was started, so dosy tells what was asked for
    // and is no proof of a run. The two blanks come from the two empty boxes.
    QCOMPARE(box("dosy")->text(), QStringLiteral("obj2bin.exe  "));
}

void tst_ConverterWindow::chooserAtMostOnce()
{
    openWindow();
    QVERIFY(!m_converter->chooser());
    click("Command3D1");
    QPointer<FileChooser> chooser = m_converter->chooser();
    QVERIFY(chooser);
    QVERIFY(chooser->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(chooser));
    // A mark in the chooser's box: if it is still there after the second click, the chooser was
    // brought forward and not made again.
    child<QLineEdit>(chooser, "Choose")->setText(QStringLiteral("kept"));

    // Puts the converter window in front first, so that the wait after the second click shows that
    // the click activated the chooser.
    m_converter->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_converter->window()));
    click("Command3D1");
    QCOMPARE(m_converter->chooser(), chooser.data());
    QVERIFY(QTest::qWaitForWindowActive(chooser));
    QCOMPARE(child<QLineEdit>(chooser, "Choose")->text(), QStringLiteral("kept"));

    QTest::mouseClick(child(chooser, "Close"), Qt::LeftButton);
    QTRY_VERIFY(!chooser);
    click("Command3D1");
    QVERIFY(m_converter->chooser());
    // The closed chooser's text is not carried over: once it has been deleted, the next click
    // makes one that starts empty.
    QCOMPARE(child<QLineEdit>(m_converter->chooser(), "Choose")->text(), QString());
}

void tst_ConverterWindow::chooserOkWritesHexfile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::newRow("a file") << QStringLiteral("/tmp/work/prog.hex");
    // Ok with nothing chosen still writes: the old name is replaced by an empty text and not kept.
    QTest::newRow("empty") << QString();
}

void tst_ConverterWindow::chooserOkWritesHexfile()
{
    QFETCH(QString, chosen);
    openWindow();
    box("hexfile")->setText(QStringLiteral("old.hex"));
    box("binfile")->setText(QStringLiteral("out.bin"));
    click("Command3D2");
    click("Command3D1");
    QPointer<FileChooser> chooser = m_converter->chooser();
    child<QLineEdit>(chooser, "Choose")->setText(chosen);
    QTest::mouseClick(child(chooser, "Ok"), Qt::LeftButton);

    // The name is in the box as soon as the click returns, while the chooser is deleted later
    // through the event loop, which is why only its end is waited for.
    QCOMPARE(box("hexfile")->text(), chosen);
    QCOMPARE(box("binfile")->text(), QStringLiteral("out.bin"));
    QVERIFY(child(m_converter->window(), "noty")->isVisible());
    QTRY_VERIFY(!chooser);
}

void tst_ConverterWindow::chooserOkWithWindowClosed()
{
    QPointer<ConverterWindow> window = openWindow();
    box("binfile")->setText(QStringLiteral("gone.bin"));
    click("Command3D1");
    QPointer<FileChooser> chooser = m_converter->chooser();
    // The chooser does not belong to the converter window and outlives it, so its Ok can arrive
    // when there is no window to write to.
    click("Command3D4");
    QTRY_VERIFY(!window);
    QVERIFY(chooser);

    child<QLineEdit>(chooser, "Choose")->setText(QStringLiteral("/tmp/a.hex"));
    QTest::mouseClick(child(chooser, "Ok"), Qt::LeftButton);
    // Writing the name creates a new window to hold it. The user closed the old one, so this one
    // stays hidden until it is asked for.
    QVERIFY(m_converter->window());
    QVERIFY(!m_converter->window()->isVisible()); // created, not shown
    QTRY_VERIFY(!chooser);

    openWindow();
    QVERIFY(m_converter->window()->isVisible());
    QCOMPARE(box("hexfile")->text(), QStringLiteral("/tmp/a.hex"));
    // The empty box shows that this is a new window: the closed one held "gone.bin".
    QCOMPARE(box("binfile")->text(), QString());
    QVERIFY(QTest::qWaitForWindowActive(m_converter->window()));
    // The window was created and filled while hidden, yet the focus starts on the first button as
    // in a window that is opened directly.
    QCOMPARE(QApplication::focusWidget(), child(m_converter->window(), "Command3D1"));
}

void tst_ConverterWindow::chooserCancelLeavesHexfile()
{
    openWindow();
    box("hexfile")->setText(QStringLiteral("kept.hex"));
    click("Command3D1");
    QPointer<FileChooser> chooser = m_converter->chooser();
    child<QLineEdit>(chooser, "Choose")->setText(QStringLiteral("/tmp/other.hex"));
    QTest::mouseClick(child(chooser, "Close"), Qt::LeftButton);
    QTRY_VERIFY(!chooser);
    QCOMPARE(box("hexfile")->text(), QStringLiteral("kept.hex"));
}

void tst_ConverterWindow::closingWindowLeavesChooserOpen()
{
    QPointer<ConverterWindow> window = openWindow();
    click("Command3D1");
    QPointer<FileChooser> chooser = m_converter->chooser();
    window->close();
    QTRY_VERIFY(!window);
    // The wait above has run the event loop until the window was deleted, so a chooser tied to its
    // life would be gone by now.
    QVERIFY(chooser);
    QVERIFY(chooser->isVisible());
}

void tst_ConverterWindow::realFailuresTellTheUser_data()
{
    QTest::addColumn<QString>("hexfile"); // what the stand-in converter is told to do
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("shown");

    QTest::newRow("crash") << QStringLiteral("crash") << true << QStringLiteral("signal");
    QTest::newRow("exit 1") << QStringLiteral("fail:in.hex:1: bad checksum") << true
                            << QStringLiteral("in.hex:1: bad checksum");
    QTest::newRow("not executable") << QStringLiteral("ok") << false << QStringLiteral("not an executable");
}

void tst_ConverterWindow::realFailuresTellTheUser()
{
    QFETCH(QString, hexfile);
    QFETCH(bool, executable);
    QFETCH(QString, shown);

    QTemporaryDir app;
    QVERIFY(app.isValid());
    const QString program = QDir(app.path()).filePath(QStringLiteral("obj2bin.exe"));
    // Each row gets its own copy in its own directory, because the permissions of the copy are
    // changed below. FAKE_CONVERTER must be defined by the build as a string literal, as
    // QStringLiteral takes nothing else.
    QVERIFY(QFile::copy(QStringLiteral(FAKE_CONVERTER), program));
    if (!executable)
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));

    // Declared before the converter that uses it, so it is destroyed after it. Real processes run
    // here, unlike in the tests that use m_starter.
    ObservedStarter starter;
    ConverterWindows converter(&starter, m_messages, &m_files);
    converter.launcher()->setSearchPlaces(app.path(), QString());
    converter.hexbinClick();
    ConverterWindow *window = converter.window();
    child<QLineEdit>(window, "hexfile")->setText(hexfile);
    QTest::mouseClick(child(window, "Command3D3"), Qt::LeftButton);
    // A file that may not be executed is refused before the starter is called, so `ended` would
    // stay at 0 and the wait would run out. In that case the message is already there when the
    // click returns.
    if (executable)
        QTRY_COMPARE_WITH_TIMEOUT(starter.ended, 1, 30000);
    QCOMPARE(m_messages->modal.size(), 0);
    QCOMPARE(m_messages->modeless.size(), 1);
    QVERIFY2(m_messages->modeless[0].informative.contains(shown), qPrintable(m_messages->modeless[0].informative));
}

void tst_ConverterWindow::endToEnd_data()
{
    QTest::addColumn<QString>("output"); // relative to the work directory
    QTest::addColumn<QByteArray>("image"); // empty: the conversion fails and the user is told

    // Two records with a gap between them, the gap filled as an erased EPROM reads.
    QTest::newRow("converts") << QStringLiteral("out put.bin") << QByteArray("\xAA\xBB\xFF\xFF\xCC\xDD", 6);
    // The folder is not created for the user: the converter's error is passed on, and it must name
    // the path at fault.
    QTest::newRow("output directory missing") << QStringLiteral("no such dir/out.bin") << QByteArray();
}

void tst_ConverterWindow::endToEnd()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, image);

    const QString binDir = builtConverter();
    if (binDir.isEmpty())
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the end-to-end conversion needs it");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // A blank in the directory: the name must reach the converter as one argument.
    const QDir dir(work.path());
    QVERIFY(dir.mkpath(QStringLiteral("my hex")));
    const QString hexPath = dir.filePath(QStringLiteral("my hex/prog one.hex"));
    QFile hex(hexPath);
    QVERIFY(hex.open(QIODevice::WriteOnly));
    // The last byte of a record makes the sum of all its bytes 0 modulo 256. For the first one,
    // 02+00+00+00+AA+BB is 167 hex; 67 and 99 add up to 100. The second record begins at address
    // 4, which leaves bytes 2 and 3 unfilled and gives an image of six bytes.
    hex.write(":02000000AABB99\r\n:02000400CCDD51\r\n:00000001FF\r\n");
    hex.close();
    const QString binPath = dir.filePath(output);

    // The file names hold blanks, and the line in dosy shows them without quotes. That the
    // conversion works all the same proves that the names were not taken from this line.
    QCOMPARE(convertInWindow(binDir, hexPath, binPath), QStringLiteral("obj2bin.exe ") + hexPath + ' ' + binPath);

    if (image.isEmpty()) {
        QCOMPARE(m_messages->modeless.size(), 1);
        QVERIFY2(m_messages->modeless[0].informative.contains(QLatin1String("no such dir")),
            qPrintable(m_messages->modeless[0].informative));
        QVERIFY(!QFile::exists(binPath));
        return;
    }
    QCOMPARE(m_messages->count(), 0);
    QFile bin(binPath);
    QVERIFY(bin.open(QIODevice::ReadOnly));
    QCOMPARE(bin.readAll(), image);
}

void tst_ConverterWindow::namesLikeOptionsConvert_data()
{
    // Names as typed, relative to the working directory, which the converter shares with the program.
    QTest::addColumn<QString>("hexfile");
    QTest::addColumn<QString>("binfile");

    QTest::newRow("a short option's look") << QStringLiteral("-prog.hex") << QStringLiteral("-prog.bin");
    // Each of these would be read as an option if the converter did not get a "--" before the
    // names.
    QTest::newRow("the help option itself") << QStringLiteral("--help") << QStringLiteral("--version");
    QTest::newRow("a lone dash, then the quiet option") << QStringLiteral("-") << QStringLiteral("-q");
    // Here the hex file itself is called "--". The first "--" ends the options, so the second one
    // is a plain name.
    QTest::newRow("the end of options, then an option with a value")
        << QStringLiteral("--") << QStringLiteral("--fill=00");
    QTest::newRow("a dash and a blank") << QStringLiteral("-my prog.hex") << QStringLiteral("- out.bin");
}

void tst_ConverterWindow::namesLikeOptionsConvert()
{
    QFETCH(QString, hexfile);
    QFETCH(QString, binfile);

    const QString binDir = builtConverter();
    if (binDir.isEmpty())
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the conversion needs it");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    QFile hex(dir.filePath(hexfile));
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(":02000000AABB99\r\n:00000001FF\r\n");
    hex.close();
    // The working directory belongs to the whole process, so it must be put back even when a check
    // fails and returns early. The guard is declared after `work` and so runs first: the program
    // has left the folder before it is removed.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });

    // The names are passed bare, without the folder. A full path would begin with a slash and hide
    // the leading dash that is being tested.
    QCOMPARE(convertInWindow(binDir, hexfile, binfile), QStringLiteral("obj2bin.exe ") + hexfile + ' ' + binfile);

    QVERIFY2(m_messages->count() == 0,
        qPrintable(m_messages->modeless.value(0).text + ' ' + m_messages->modeless.value(0).informative));
    QFile bin(dir.filePath(binfile));
    QVERIFY2(bin.open(QIODevice::ReadOnly), qPrintable(binfile + QStringLiteral(": no image written")));
    QCOMPARE(bin.readAll(), QByteArray("\xAA\xBB"));
}

void tst_ConverterWindow::namesThatAreNotUtf8Convert_data()
{
    // The rows come from the shared table, whose columns are the four fetched below: the raw bytes
    // of the folder and of the file, each with the text that a list shows for it.
    RawFiles::nameTable();
}

void tst_ConverterWindow::namesThatAreNotUtf8Convert()
{
    QFETCH(QByteArray, directory);
    QFETCH(QString, directoryShown);
    QFETCH(QByteArray, file);
    QFETCH(QString, fileShown);

    const QString binDir = qEnvironmentVariable("MCS52_BIN_DIR");
    const QString program = QDir(binDir).filePath(QStringLiteral("obj2bin.exe"));
    if (binDir.isEmpty() || !QFileInfo(program).isExecutable())
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the conversion needs it");

    QTemporaryDir top;
    QVERIFY(top.isValid());
    // Declared after `top`, so it runs before QTemporaryDir tries its own removal, and it runs on
    // an early return too.
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    // `where` collects the name in bytes for the disk, while `shownPath` further down collects the
    // same path as text for the window. The two must be extended together.
    QByteArray where = QFile::encodeName(top.path());
    if (!directory.isEmpty()) {
        where += '/' + directory;
        QVERIFY(RawFiles::makeDirectory(where));
    }
    const QByteArray hexFile = where + '/' + file;
    QVERIFY(RawFiles::writeFile(hexFile, ":02000000AABB99\r\n:02000400CCDD51\r\n:00000001FF\r\n"));
    const QString binFile = top.path() + QStringLiteral("/window.bin");
    const QString typedBin = top.path() + QStringLiteral("/typed.bin");

    // The chooser has to list files that are really on the disk, so this test does not use the
    // fake file system of the fixture.
    LocalFileSystem disk;
    ObservedStarter starter;
    ConverterWindows converter(&starter, m_messages, &disk);
    converter.launcher()->setSearchPlaces(binDir, QString());
    converter.hexbinClick();
    ConverterWindow *window = converter.window();
    QTest::mouseClick(child(window, "Command3D1"), Qt::LeftButton);
    FileChooser *chooser = converter.chooser();
    QVERIFY(QTest::qWaitForWindowActive(chooser));
    QVERIFY(child<DirList>(chooser, "dirList")->setPath(top.path()));
    QString shownPath = top.path();
    if (!directory.isEmpty()) {
        QVERIFY2(clickEntryShown(child<DirList>(chooser, "dirList"), directoryShown, true), qPrintable(directoryShown));
        QCOMPARE(m_messages->count(), 0);
        shownPath += '/' + directoryShown;
    }
    auto *filList = child<FileList>(chooser, "filList");
    QVERIFY2(clickEntryShown(filList, fileShown), qPrintable(filList->fileNames().join(QLatin1Char('|'))));
    QTest::mouseClick(child(chooser, "Ok"), Qt::LeftButton);
    // The box holds the readable text, which need not be the file's bytes. The run below succeeds
    // only if the converter still gets those bytes.
    QCOMPARE(child<QLineEdit>(window, "hexfile")->text(), shownPath + '/' + fileShown);
    child<QLineEdit>(window, "binfile")->setText(binFile);
    QTest::mouseClick(child(window, "Command3D3"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(window, "dosy")->text(),
        QStringLiteral("obj2bin.exe ") + shownPath + '/' + fileShown + ' ' + binFile);
    QTRY_COMPARE_WITH_TIMEOUT(starter.ended, 1, 30000);
    // A message means that the run failed; its text becomes the test's failure, which says more
    // than the comparison of images below would.
    for (const Message &message : m_messages->modal + m_messages->modeless)
        QFAIL(qPrintable(message.informative + QLatin1Char('\n') + message.detail));

    // Converts the same file a second time from its exact bytes, without the window. Its result is
    // the measure for the window's, so no expected image has to be written out here.
    QCOMPARE(runOnCommandLine(QFile::encodeName(program), hexFile, QFile::encodeName(typedBin)), 0);
    const QByteArray image = RawFiles::readFile(QFile::encodeName(typedBin));
    // Two empty images would also be equal, so the comparison below counts only once this one is
    // known to hold something.
    QVERIFY(!image.isEmpty());
    QCOMPARE(RawFiles::readFile(QFile::encodeName(binFile)), image);
}

void tst_ConverterWindow::editedHexfileRunsTheNameAsTyped()
{
    // A Latin-1 name, as an old archive left it, and a UTF-8 one that reads the same.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    const QByteArray where = QFile::encodeName(top.path());
    QVERIFY(RawFiles::writeFile(where + "/caf\xe9.hex", {}));
    LocalFileSystem disk;
    // Uses the recording starter: only the bytes passed to the converter matter, so the hex file
    // can be empty and nothing is converted.
    ConverterWindows converter(m_starter, m_messages, &disk);
    converter.launcher()->setSearchPlaces(m_appDir.path(), QString());
    converter.hexbinClick();
    ConverterWindow *window = converter.window();
    QTest::mouseClick(child(window, "Command3D1"), Qt::LeftButton);
    FileChooser *chooser = converter.chooser();
    QVERIFY(QTest::qWaitForWindowActive(chooser));
    QVERIFY(child<DirList>(chooser, "dirList")->setPath(top.path()));
    QVERIFY(clickEntryShown(child<FileList>(chooser, "filList"), QStringLiteral("caf\u00e9.hex")));
    QTest::mouseClick(child(chooser, "Ok"), Qt::LeftButton);
    auto *hexfile = child<QLineEdit>(window, "hexfile");
    const QString shown = top.path() + QStringLiteral("/caf\u00e9.hex");
    QCOMPARE(hexfile->text(), shown);

    QTest::mouseClick(child(window, "Command3D3"), Qt::LeftButton);
    QCOMPARE(m_starter->starts.size(), 1);
    // The text alone would encode as UTF-8. The name taken from the chooser must give back the
    // single byte E9 that the file has on the disk.
    QCOMPARE(FileNames::encode(m_starter->starts[0].arguments.value(1)), where + "/caf\xe9.hex");

    // Typed again by the user, the same text is the name typed: UTF-8.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    hexfile->setFocus();
    // With everything selected, the first key replaces the old name. The text is entered through
    // key events and not setText(), because it is the user's editing that must undo the link to
    // the chosen file.
    hexfile->selectAll();
    QTest::keyClicks(hexfile, top.path() + QStringLiteral("/caf"));
    // This letter is sent as an event of its own that carries the character as its text; the plain
    // ASCII parts go through keyClicks().
    QKeyEvent eAcute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(hexfile, &eAcute);
    QTest::keyClicks(hexfile, QStringLiteral(".hex"));
    QCOMPARE(hexfile->text(), shown);
    QTest::mouseClick(child(window, "Command3D3"), Qt::LeftButton);
    QCOMPARE(m_starter->starts.size(), 2);
    // The box shows the same text as before, but the argument now encodes to C3 A9, the UTF-8 form
    // of U+00E9. So the bytes depend on how the name got there and not on its text alone.
    QCOMPARE(FileNames::encode(m_starter->starts[1].arguments.value(1)), where + "/caf\xc3\xa9.hex");
}

// Returns the folder and not the program, as setSearchPlaces() takes a folder. isExecutable() is
// false for a missing file too. Each caller does its own QSKIP on an empty result, because that
// macro returns from the function it stands in.
QString tst_ConverterWindow::builtConverter()
{
    const QString binDir = qEnvironmentVariable("MCS52_BIN_DIR");
    if (binDir.isEmpty() || !QFileInfo(QDir(binDir).filePath(QStringLiteral("obj2bin.exe"))).isExecutable())
        return QString();
    return binDir;
}

// Uses its own converter with a real starter but the fixture's m_messages, so callers read any
// failure there after it returns. The converter and its window are gone by then, which is why the
// command line is returned as a text.
QString tst_ConverterWindow::convertInWindow(const QString &binDir, const QString &hexfile, const QString &binfile)
{
    ObservedStarter starter;
    ConverterWindows converter(&starter, m_messages, &m_files);
    converter.launcher()->setSearchPlaces(binDir, QString());
    converter.hexbinClick();
    ConverterWindow *window = converter.window();
    child<QLineEdit>(window, "hexfile")->setText(hexfile);
    child<QLineEdit>(window, "binfile")->setText(binfile);
    QTest::mouseClick(child(window, "Command3D3"), Qt::LeftButton);
    // On a timeout the macro records the failure and executes a plain `return;`, which does not
    // compile in a function that returns a QString. The lambda returns void and takes that return;
    // the code then goes on to the next line.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(starter.ended, 1, 30000); }();
    return child<QLineEdit>(window, "dosy")->text();
}

void tst_ConverterWindow::badNamesTellWhatTheyMean_data()
{
    // The names as typed, in a work folder the test makes the working one, which holds a good
    // prog.hex and a folder; "WORK" in a name or in the message stands for that folder.
    QTest::addColumn<QString>("hexfile");
    QTest::addColumn<QString>("binfile");
    QTest::addColumn<QString>("told"); // the informative text, whole

    // Expected when at least one of the two names lacks a full path, even if the message is about
    // the other one. Rows with two full paths, or with an empty box, do without it.
    const QString relative = QStringLiteral(
        "\n\nA name without a full path is read and written in the folder the program was started in, WORK.");
    const QString hexEmpty = QStringLiteral("Intel Hex File is empty: choose or type the file to convert.");
    // With both boxes empty only the hex file is asked for, so one message names one thing to do.
    QTest::newRow("both boxes empty") << QString() << QString() << hexEmpty;
    QTest::newRow("Intel Hex File empty") << QString() << QStringLiteral("out.bin") << hexEmpty;
    QTest::newRow("Output Binary File empty")
        << QStringLiteral("prog.hex") << QString()
        << QStringLiteral("Output Binary File is empty: type the name of the binary file to write.");
    QTest::newRow("a bare name missing") << QStringLiteral("missing.hex") << QStringLiteral("out.bin")
                                         << QStringLiteral("WORK/missing.hex: cannot open: no such file or directory")
            + relative;
    QTest::newRow("a full path missing") << QStringLiteral("WORK/missing.hex") << QStringLiteral("WORK/out.bin")
                                         << QStringLiteral("WORK/missing.hex: cannot open: no such file or directory");
    QTest::newRow("a folder as the hex file") << QStringLiteral("folder") << QStringLiteral("out.bin")
                                              << QStringLiteral("WORK/folder: cannot read: is a directory") + relative;
    QTest::newRow("a folder as the binary file") << QStringLiteral("WORK/prog.hex") << QStringLiteral("WORK/folder")
                                                 << QStringLiteral("WORK/folder: cannot create: is a directory");
    QTest::newRow("a file where the output's folder should be")
        << QStringLiteral("prog.hex") << QStringLiteral("prog.hex/out.bin")
        << QStringLiteral("WORK/prog.hex/out.bin: cannot create: not a directory") + relative;
    // No user may make a file there, root included; the reason (REASON) the system gives depends on
    // the user: it is the converter's own, as it says it on the command line.
    QTest::newRow("an output where nobody may write")
        << QStringLiteral("WORK/prog.hex") << QStringLiteral("/proc/mcs52.bin")
        << QStringLiteral("/proc/mcs52.bin: cannot create: REASON");
    // The path is shown as the folder plus the name as typed: the ".." stays in it and is not
    // resolved.
    QTest::newRow("a relative folder above the work folder")
        << QStringLiteral("prog.hex") << QStringLiteral("../missing folder/out.bin")
        << QStringLiteral("WORK/../missing folder/out.bin: cannot create: no such file or directory") + relative;
}

void tst_ConverterWindow::badNamesTellWhatTheyMean()
{
    QFETCH(QString, hexfile);
    QFETCH(QString, binfile);
    QFETCH(QString, told);

    const QString binDir = builtConverter();
    if (binDir.isEmpty())
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the messages are its replies");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    QFile hex(dir.filePath(QStringLiteral("prog.hex")));
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(":02000000AABB99\r\n:00000001FF\r\n");
    hex.close();
    QVERIFY(dir.mkdir(QStringLiteral("folder")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
    // Asked of the system after the change and not taken from work.path(): where the temporary
    // folder is reached through a symbolic link the two can differ, and the messages name the
    // working directory.
    const QString folder = QDir::currentPath();
    // QFETCH gives local copies, so the replacement leaves the rows of the table as they are.
    hexfile.replace(QLatin1String("WORK"), folder);
    binfile.replace(QLatin1String("WORK"), folder);
    told.replace(QLatin1String("WORK"), folder);
    // Gets the reason by running the converter directly on the same names. Its complaint on
    // standard error has to begin with the output's name and the fixed words, and what follows is
    // the reason.
    if (told.contains(QLatin1String("REASON"))) {
        QProcess direct;
        direct.start(QDir(binDir).filePath(QStringLiteral("obj2bin.exe")), { QStringLiteral("--"), hexfile, binfile });
        QVERIFY(direct.waitForFinished(30000)); // a hang check, not a timing
        const QString said = QString::fromLocal8Bit(direct.readAllStandardError()).trimmed();
        const QString lead = binfile + QStringLiteral(": cannot create: ");
        // The length check makes sure that a reason follows, so reason[0] below exists.
        QVERIFY2(said.startsWith(lead) && said.size() > lead.size(), qPrintable(said));
        QString reason = said.mid(lead.size());
        // The window's message continues after a colon with a small letter: a reason given as
        // "Permission denied" is expected there as "permission denied".
        reason[0] = reason[0].toLower();
        told.replace(QLatin1String("REASON"), reason);
    }

    convertInWindow(binDir, hexfile, binfile);
    QCOMPARE(m_messages->modal.size(), 0);
    QCOMPARE(m_messages->modeless.size(), 1);
    QCOMPARE(m_messages->modeless[0].text, QStringLiteral("The conversion failed."));
    // Compares the whole text, so an added or missing hint about relative names fails as well.
    QCOMPARE(m_messages->modeless[0].informative, told);
}

void tst_ConverterWindow::longPathKeepsTheReason()
{
    const QString binDir = builtConverter();
    if (binDir.isEmpty())
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the message is its reply");
    // Longer than any path the system takes: the converter's reason comes after the whole name.
    const QString hexfile
        = QStringLiteral("/tmp/") + QStringLiteral("a folder of mine/").repeated(300) + QStringLiteral("prog.hex");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The hex name is 5 + 300 * 17 + 8 = 5113 characters long, above the 4096 bytes Linux allows
    // for a path. The output name is an ordinary one, so the failure can come only from the hex
    // file.
    convertInWindow(binDir, hexfile, work.filePath(QStringLiteral("out.bin")));
    QCOMPARE(m_messages->modeless.size(), 1);
    const QString &informative = m_messages->modeless[0].informative;
    qInfo().noquote() << "a name of" << hexfile.size() << "characters gives a message of" << informative.size()
                      << "characters:" << informative;
    QVERIFY2(informative.startsWith(QLatin1String("/tmp/a folder of mine/")), qPrintable(informative));
    QVERIFY2(
        informative.endsWith(QLatin1String("/prog.hex: cannot open: file name too long")), qPrintable(informative));
    // Far shorter than the name itself, so the middle of the name must have been cut. The two
    // checks above make sure that the start of the path and the reason at the end are kept.
    QVERIFY2(informative.size() < 1000, qPrintable(informative));
    // The detail is where the whole name can still be read.
    QVERIFY2(m_messages->modeless[0].detail.contains(hexfile), qPrintable(m_messages->modeless[0].detail.left(100)));
}

// Configuration words far above the program make an image larger than the converter takes by default: the
// message the real converter's failure gives says what can be done from the window.
void tst_ConverterWindow::tooLargeImageTellsWhatToDo()
{
    const QString binDir = builtConverter();
    if (binDir.isEmpty()) {
        // On a build server a missing converter is an error, as a skipped test could go unnoticed
        // there; on a developer's machine the test is skipped.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("obj2bin.exe is not built in MCS52_BIN_DIR");
        QSKIP("obj2bin.exe is not built in MCS52_BIN_DIR yet; the message is its reply");
    }
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString hexfile = work.filePath(QStringLiteral("firmware.hex"));
    const QString binfile = work.filePath(QStringLiteral("firmware.bin"));
    QFile hex(hexfile);
    QVERIFY(hex.open(QIODevice::WriteOnly));
    // The type 04 record sets the upper half of the address to 1000 hex, so the four bytes at 1014
    // lie at 10001014 hex. Measured from the two bytes at address 0, the image would take
    // 268,439,576 bytes, about 256 MiB and far above the limit of 16 MiB.
    hex.write(hexRecord(0x00, 0, "0102") + "\r\n" + hexRecord(0x04, 0, "1000") + "\r\n"
        + hexRecord(0x00, 0x1014, "AABBCCDD") + "\r\n" + hexRecord(0x01, 0, "") + "\r\n");
    hex.close();

    convertInWindow(binDir, hexfile, binfile);
    QCOMPARE(m_messages->modeless.size(), 1);
    QCOMPARE(m_messages->modeless[0].text, QStringLiteral("The conversion failed."));
    const QString &informative = m_messages->modeless[0].informative;
    // The converter names the line at fault: the third, which holds the record with the far
    // address.
    QVERIFY2(informative.startsWith(hexfile + QStringLiteral(":3: ")), qPrintable(informative));
    QVERIFY2(informative.endsWith(QStringLiteral(
                 "\n\nThis window converts images of up to 16 MiB, from the lowest address in the file to the "
                 "highest. Remove the records far above the program (such as configuration words) from the HEX "
                 "file, or convert it on the command line with obj2bin --end ADDR or --max-size N.")),
        qPrintable(informative));
    // The refusal must leave no output file, not even an empty or partial one.
    QVERIFY(!QFile::exists(binfile));
}

// Makes the main() with a QApplication, which widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_ConverterWindow)
#include "tst_converterwindow.moc"
