// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "ConverterWindow.h"
#include "ConverterWindows.h"
#include "DirList.h"
#include "DriveList.h"
#include "FakeFileSystem.h"
#include "FakeSerialPort.h"
#include "FileList.h"
#include "FileNames.h"
#include "FileReader.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "PortMessages.h"
#include "RawFiles.h"
#include "SSFrame.h"
#include "SSPanel.h"
#include "SendFile.h"
#include "StartupPlan.h"
#include "Terminal.h"
#include "TerminalRules.h"
#include "Twips.h"
#include "WindowTest.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This is the working directory the fake file system reports, set in init(), so a bare name such
// as "locked.hex" resolves to a path below it.
const QString kWork = QStringLiteral("/home/user/work");
const QString kSub = QStringLiteral("/home/user/work/sub");
// init() adds this file and also marks it with failPath(), so it appears in the file list but
// reading it ends in "permission denied".
const QString kLocked = QStringLiteral("/home/user/work/locked.hex");
// Only downloadStalled() adds this file, so it is absent from the listing that startState()
// compares.
const QString kStalled = QStringLiteral("/home/user/work/stalled.hex");
const QByteArray kProgram(":03000000020003F8\r\n:00000001FF\r\n");
const QByteArray kBoardText("board ready\r\n");

// What a window shows of its send frame, control by control, and its whole tab order: the same
// for a frame built with the window and for one built later.
QStringList frameAsBuilt(const QWidget *window)
{
    // The result is one line of text per direct child of the frame, then one line for the tab
    // order. Two windows can therefore be compared with a single QCOMPARE, and a mismatch names
    // the control that differs.
    const auto *frame = window->findChild<SSFrame *>(QStringLiteral("getfile"));
    QStringList seen;
    // The children come in the order the frame holds them, so two frames with the same controls in
    // a different order compare as different.
    for (const QWidget *control : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Visibility is asked relative to the frame, because isVisible() would be false for each
        // control while the frame is hidden or its window has not been shown, and a control hidden
        // by itself would then go unnoticed.
        QStringList line { control->objectName(), QLatin1String(control->metaObject()->className()),
            QVariant(control->geometry()).toString(), control->font().toString(), control->accessibleName(),
            control->isVisibleTo(frame) ? QStringLiteral("shown") : QStringLiteral("hidden") };
        if (const auto *button = qobject_cast<const QPushButton *>(control))
            line << button->text();
        if (const auto *box = qobject_cast<const QLineEdit *>(control))
            line << box->text();
        if (const auto *combo = qobject_cast<const QComboBox *>(control)) {
            for (int i = 0; i < combo->count(); ++i)
                line << combo->itemText(i);
            line << QString::number(combo->currentIndex());
        }
        // The current row goes in after the items, so two lists with equal contents but a
        // different selection also differ.
        if (const auto *list = qobject_cast<const QListWidget *>(control)) {
            for (int i = 0; i < list->count(); ++i)
                line << list->item(i)->text();
            line << QString::number(list->currentRow());
        }
        seen << line.join(QLatin1Char('|'));
    }
    // The focus chain is a ring, so the walk ends when it comes back to the window. The loop tests
    // at its foot because start and end are the same widget. It takes in the whole window, and a
    // frame built late must therefore slot its controls into the same place among the others. A
    // widget without a name leaves an empty entry that still holds its position.
    QStringList tabs;
    const QWidget *widget = window;
    do {
        tabs << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != window);
    seen << QStringLiteral("tab order: ") + tabs.join(QLatin1Char(' '));
    return seen;
}

// The bytes come in rising order, so mid(128) of the result is the upper half, as one row of
// downloadSendsWholeFileAndEchoes_data() uses it. The counter is an int because a char could not
// reach the end value 256.
QByteArray everyValue()
{
    QByteArray bytes;
    for (int v = 0; v < 256; ++v)
        bytes.append(char(v));
    return bytes;
}

} // namespace

// The SEND BINARY FILE frame in the main window, over the port double and a file system double.
class tst_FileSend : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameTable_data();
    void frameTable();
    void startState();
    void sendClick_data();
    void sendClick();
    void cancelClick_data();
    void cancelClick();
    void downloadSendsWholeFileAndEchoes_data();
    void downloadSendsWholeFileAndEchoes();
    void beepsWhenTheirByteIsShown();
    void badDownloadKeepsTerminal_data();
    void badDownloadKeepsTerminal();
    void messagesNameThePathTried_data();
    void messagesNameThePathTried();
    void fileInRootDirectoryIsSent();
    void twoSendsInARow();
    void barAndEchoCountThisSendAlone_data();
    void barAndEchoCountThisSendAlone();
    void echoEndsWithWhatHadLeft_data();
    void echoEndsWithWhatHadLeft();
    void readThatHangsLeavesTheWindowLive();
    void overGivesUpTheRead();
    void downloadAgainGivesUpTheRead();
    void lineClosedWhileTheFileIsRead();
    void keylineKeptAcrossSend();
    void hidingAndShowingKeepsEverything();
    void directoryThatCannotBeOpenedIsReported();
    void frameControlsFollowTabOrder();
    void namesThatAreNotUtf8AreSent_data();
    void namesThatAreNotUtf8AreSent();
    void editedChooseOpensTheNameAsTyped();
    void frameBuiltAfterTheFirstPaint();
    void frameBuiltLaterAtItsFirstUse_data();
    void frameBuiltLaterAtItsFirstUse();

private:
    // The control is looked up in m_window at each call, so this still works after useTheDisk()
    // has built another window. A pointer fetched before that call belongs to the earlier window.
    template <typename T = QWidget> T *child(const char *name) const { return control<T>(m_window.get(), name); }
    void click(const char *name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    // Click on the frame's Download, and wait for the click to come to its end: the file read and on
    // its way, or a message.
    void download();
    QLineEdit *choose() const { return child<QLineEdit>("Choose"); }
    QProgressBar *bar() const { return child<QProgressBar>("sendProgress"); }
    // The board's text shown, then a Download of kStalled, whose read the file system holds;
    // m_settled follows the click.
    void downloadStalled();
    // A leading space tells how the caption came about: the panel starts as "OFF", while opening
    // and closing the port write " ON" and " OFF". The tests use that space to see whether a click
    // repainted the panel.
    QString onoff() const { return child<SSPanel>("onoff")->caption(); }
    // The terminal's whole text, as the box holds it.
    QByteArray terminalText() const { return m_window->terminal()->text(); }
    void boardSays(const QByteArray &bytes) { m_port->receive(bytes); }
    void typeInTerminal(const QString &text) { QTest::keyClicks(m_window->terminal()->box(), text); }
    // Click on the top-row Download, then the path typed into Choose and the frame's Download clicked.
    void sendFile(const QString &path);
    // The window again, over the machine's own file system.
    void useTheDisk();
    // A second window on the same doubles, its send frame built as the program builds it: after its
    // first paint, unless it is used before.
    std::unique_ptr<MainWindow> laterWindow() const;

    // The window built by useTheDisk() is given the address of this object, so it is a member and
    // not a local: it has to outlast the window, which goes in cleanup().
    LocalFileSystem m_disk;
    // This is filled by downloadStalled() alone and is null in the other tests, so it may be used
    // only after that call. It watches an object of the window and is therefore reset before the
    // window is dropped.
    std::unique_ptr<QSignalSpy> m_settled;
};

// QtTest runs this before each test function and each data row, so a row starts with a window of
// its own. The fake's drives, working directory and files are in place before newWindow(), as
// startState() expects the lists to be filled without a click.
void tst_FileSend::init()
{
    m_files->driveList = { QStringLiteral("/"), QStringLiteral("/media/stick") };
    m_files->cwd = kWork;
    // The two files in the root serve the paths with a doubled separator, "//A.HEX" and
    // "//LOCKED.HEX", which come about when "/" and a name are joined by another "/".
    m_files->addFile(QStringLiteral("/A.HEX"), kProgram);
    m_files->addFile(QStringLiteral("/LOCKED.HEX"));
    m_files->failPath(QStringLiteral("/LOCKED.HEX"));
    m_files->addFile(kWork + QStringLiteral("/prog.hex"), kProgram);
    m_files->addFile(kWork + QStringLiteral("/second.hex"), QByteArrayLiteral("second\n"));
    m_files->addFile(kLocked);
    m_files->failPath(kLocked);
    m_files->addFile(kSub + QStringLiteral("/x.hex"), QByteArrayLiteral("x"));
    m_files->addFile(kSub + QStringLiteral("/y.ihx"), QByteArrayLiteral("y"));
    // The directory is listed but cannot be opened, which directoryThatCannotBeOpenedIsReported()
    // needs.
    m_files->addDirectory(kWork + QStringLiteral("/private"));
    m_files->failPath(kWork + QStringLiteral("/private"));
    m_files->addFile(QStringLiteral("/media/stick/fw.hex"));
    QVERIFY(newWindow());
    // hasFocus() is true only in an active window, so the focus and keyboard checks in the tests
    // depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(window()));
}

void tst_FileSend::cleanup()
{
    // A read still held by the fake goes on when let go; the fake goes only once it has left.
    m_files->releaseReads();
    QTRY_COMPARE(FileReader::readsUnderWay(), 0);
    m_settled.reset();
    dropWindow();
}

// The spy is connected before the click because the download may settle while the click is still
// being handled. wait() sees only signals that come after it is called, so the spy is first asked
// whether it already holds one. A failure here returns from this helper alone; the calling test
// goes on, though it is marked as failed.
void tst_FileSend::download()
{
    QSignalSpy settled(m_window->sendFile(), &SendFile::downloadSettled);
    click("Download");
    QVERIFY2(!settled.isEmpty() || settled.wait(), "the click on Download did not come to its end");
}

// The frame's Download is clicked directly and not through download(), which would wait for an end
// that a held read does not give. The file and its hold are set before the click.
void tst_FileSend::downloadStalled()
{
    m_files->addFile(kStalled, kProgram);
    m_files->holdReads(kStalled);
    click("send");
    boardSays(kBoardText);
    m_settled = std::make_unique<QSignalSpy>(m_window->sendFile(), &SendFile::downloadSettled);
    choose()->setText(kStalled);
    click("Download");
    // Once the fake counts one held read, the file is truly being read. A test that went on
    // earlier could act before the read had begun.
    QTRY_COMPARE(m_files->readsHeld(), 1);
}

// The first click opens the port if it is closed and shows the frame, without which there would be
// no visible Download to click. setText() replaces whatever path an earlier step left in Choose.
void tst_FileSend::sendFile(const QString &path)
{
    click("send");
    choose()->setText(path);
    download();
}

// Only the file system changes. The port, message and beeper doubles stay in use, so tests on real
// files still check m_port->written and m_messages.
void tst_FileSend::useTheDisk()
{
    buildWindow(MainWindow::Build::Whole, &m_disk)->show();
    QVERIFY(QTest::qWaitForWindowActive(window()));
}

// The window is returned unshown and belongs to the caller. finishAfterShowing() has arranged for
// the rest to be built, so the caller decides what sets that off: show() and the first paint, or
// an earlier use of the frame.
std::unique_ptr<MainWindow> tst_FileSend::laterWindow() const
{
    std::unique_ptr<MainWindow> later = anotherWindow(MainWindow::Build::ForFirstShowing);
    StartupPlan::finishAfterShowing(later.get());
    return later;
}

// The rectangles are given in twips relative to the frame, and Twips::rect() turns them into the
// QRect that is compared. The text column counts only for push buttons and line edits; for the
// lists it stays empty.
void tst_FileSend::frameTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("drvList") << "drvList" << Twips::rect(2040, 360, 1572, 288) << QString();
    QTest::newRow("dirList") << "dirList" << Twips::rect(2040, 720, 1572, 1536) << QString();
    QTest::newRow("filList") << "filList" << Twips::rect(120, 360, 1815, 2175) << QString();
    QTest::newRow("Download") << "Download" << Twips::rect(120, 3120, 1215, 495) << "Download";
    QTest::newRow("Cancel") << "Cancel" << Twips::rect(2400, 3120, 1200, 495) << "Over";
    // This box starts at 2160, while dirList reaches down to 720 + 1536 = 2256, so the two
    // rectangles share a strip 96 twips high.
    QTest::newRow("txtSearchSpec") << "txtSearchSpec" << Twips::rect(2040, 2160, 1575, 285) << "*.*";
    QTest::newRow("Choose") << "Choose" << Twips::rect(120, 2640, 3495, 375) << QString();
}

void tst_FileSend::frameTable()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto *frame = child<SSFrame>("getfile");
    QCOMPARE(frame->caption(), QStringLiteral("SEND BINARY FILE"));
    QCOMPARE(frame->geometry(), Twips::rect(5040, 960, 3735, 3735));
    auto *control = frame->findChild<QWidget *>(name);
    QVERIFY(control);
    // A widget's geometry is relative to its parent, so the comparison below means something only
    // once the parent is known to be the frame.
    QCOMPARE(control->parentWidget(), frame);
    QCOMPARE(control->geometry(), geometry);
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->palette().color(QPalette::Button), QColor(192, 192, 192));
    }
    if (auto *box = qobject_cast<QLineEdit *>(control)) {
        QCOMPARE(box->text(), text);
        if (name == QLatin1String("Choose"))
            QCOMPARE(box->font(), Fonts::roundedBold(9));
    }
}

void tst_FileSend::startState()
{
    QVERIFY(!child("getfile")->isVisible());
    QCOMPARE(child<DriveList>("drvList")->drive(), QStringLiteral("/"));
    QCOMPARE(child<DirList>("dirList")->path(), kWork);
    QCOMPARE(child<FileList>("filList")->path(), kWork);
    QCOMPARE(child<FileList>("filList")->pattern(), QStringLiteral("*.*"));
    // The listing holds files alone, in name order: "sub" and "private" are missing from it, while
    // locked.hex is there although it cannot be read.
    QCOMPARE(child<FileList>("filList")->fileNames(),
        (QStringList { QStringLiteral("locked.hex"), QStringLiteral("prog.hex"), QStringLiteral("second.hex") }));
    // No handler ran at creation.
    QCOMPARE(choose()->text(), QString());
    QVERIFY(!child("sendProgress")->isVisible());
    // Where a bare name is read from.
    QCOMPARE(choose()->toolTip(),
        QStringLiteral("The path of the file to send. A name that does not begin with \"/\" is read from the folder "
                       "the program was started in, /home/user/work."));
}

void tst_FileSend::sendClick_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<bool>("failOpen");
    QTest::addColumn<QString>("onoffAfter");
    QTest::addColumn<bool>("shown");

    QTest::newRow("closed port is opened") << false << false << " ON" << true;
    // The caption expected here is "OFF" although the port is open. The port was opened with its
    // signals blocked, so the panel still shows its starting text, and a click that opened or
    // repainted again would turn it into " ON".
    QTest::newRow("open port is left alone") << true << false << "OFF" << true;
    QTest::newRow("port that cannot be opened") << false << true << "OFF" << false;
}

void tst_FileSend::sendClick()
{
    QFETCH(bool, openBefore);
    QFETCH(bool, failOpen);
    QFETCH(QString, onoffAfter);
    QFETCH(bool, shown);

    if (openBefore) {
        // Behind the panel's back, so that a repaint by the click would show.
        const QSignalBlocker quiet(m_port.get());
        QVERIFY(m_port->open());
    }
    m_port->failOpen = failOpen;
    // The number of calls is taken before the click, because the row that opens the port
    // beforehand has already added an "open" of its own.
    const qsizetype opensBefore = m_port->calls.count(QStringLiteral("open"));
    click("send");
    QCOMPARE(onoff(), onoffAfter);
    QCOMPARE(child("getfile")->isVisible(), shown);
    // A failed attempt counts as a call too, so the row with failOpen also expects one. Only a
    // port that is already open expects none.
    QCOMPARE(m_port->calls.count(QStringLiteral("open")) - opensBefore, openBefore ? 0 : 1);
    if (shown) {
        QVERIFY(m_port->isOpen());
        QVERIFY(choose()->hasFocus());
        QCOMPARE(m_messages->count(), 0);
    } else {
        // On failure the frame stays hidden and one modal message appears, whose explanation is
        // made from the port's own last error.
        QCOMPARE(m_messages->modal.size(), 1);
        QCOMPARE(m_messages->modal.first().text, QStringLiteral("Port Not Available"));
        QCOMPARE(m_messages->modal.first().informative, PortMessages::explainOpenFailure(m_port->lastError()));
    }
}

void tst_FileSend::cancelClick_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("onoffAfter");

    QTest::newRow("open port is closed") << true << " OFF";
    // The port is closed with its signals blocked, so the panel still reads " ON". Over then finds
    // nothing to close and must leave that caption as it is, yet it hides the frame all the same.
    QTest::newRow("closed port is left alone") << false << " ON";
}

void tst_FileSend::cancelClick()
{
    QFETCH(bool, open);
    QFETCH(QString, onoffAfter);

    click("send");
    if (!open) {
        // Behind the panel's back, as a line loss does before its report comes.
        const QSignalBlocker quiet(m_port.get());
        m_port->close();
    }
    click("Cancel");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(onoff(), onoffAfter);
    QVERIFY(!child("getfile")->isVisible());
}

void tst_FileSend::downloadSendsWholeFileAndEchoes_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("hex records") << kProgram;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("CR LF line ends") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("bare LF and bare CR") << QByteArray("a\nb\rc");
    QTest::newRow("BEL bytes") << QByteArray("\aring\a\a");
    // The explicit length 2 is needed because the literal begins with a zero byte; without it the
    // QByteArray would stop there and be empty. The text "after" at the end shows that the bytes
    // before it do not cut the file short.
    QTest::newRow("0, 26 and 128-255") << QByteArray("\0\x1a", 2) + everyValue().mid(128) + QByteArray("after", 5);
    QTest::newRow("every byte value") << everyValue();
}

void tst_FileSend::downloadSendsWholeFileAndEchoes()
{
    QFETCH(QByteArray, content);

    const QString path = kWork + QStringLiteral("/content.bin");
    m_files->addFile(path, content);
    click("send");
    boardSays(kBoardText);
    // The board's text is checked on screen first, so that finding the echo alone after the
    // download proves that the send cleared the terminal.
    QCOMPARE(terminalText(), TerminalRules::received(kBoardText).text);
    choose()->setText(path);
    download();

    // One write of the whole file; the terminal holds its echo alone.
    QCOMPARE(m_port->written, content);
    // The empty file is held to this as well: it makes one write, of zero bytes.
    QCOMPARE(m_port->writes.size(), 1);
    // The echo is expected to look as if the board had sent the file, so the same rules give the
    // text and the number of beeps. An LF, for instance, shows as CR LF.
    const TerminalRules::Shown echo = TerminalRules::received(content);
    QCOMPARE(terminalText(), echo.text);
    QCOMPARE(m_beeper->count, echo.beeps);
    QCOMPARE(m_messages->count(), 0);
    // The focus goes from the frame to the terminal while the frame stays open with its path,
    // ready for another send.
    QVERIFY(m_window->terminal()->box()->hasFocus());
    QVERIFY(child("getfile")->isVisible());
    QCOMPARE(choose()->text(), path);
    QVERIFY(!child("sendProgress")->isVisible());
}

// Each BEL sounds when the terminal shows where it stood, once its byte has left; the whole file is
// written before.
void tst_FileSend::beepsWhenTheirByteIsShown()
{
    const QByteArray content("\a123\a");
    m_files->addFile(kWork + QStringLiteral("/bells.bin"), content);
    QList<QByteArray> writtenAtBeep;
    m_beeper->onBeep = [&] { writtenAtBeep << m_port->written; };
    click("send");
    // The port double now keeps what is written as pending output, and the test lowers
    // m_port->queued by hand to say how much has left.
    m_port->holdWrites = true;
    choose()->setText(kWork + QStringLiteral("/bells.bin"));
    download();
    QCOMPARE(m_beeper->count, 0);
    // The content is five bytes: BEL, 1, 2, 3, BEL. With 4 left the first BEL has gone, giving one
    // beep and no text; with 1 left "123" shows and the count stays at one; with 0 left the last
    // BEL makes it two.
    const QList<QPair<int, int>> steps { { 4, 1 }, { 1, 1 }, { 0, 2 } }; // bytes left to go, beeps by then
    for (const auto &[left, beeps] : steps) {
        m_port->queued = left;
        const QByteArray shown = content.first(content.size() - left).replace('\a', QByteArray());
        // The echo follows the port on a timer, so the beep count and the text are polled together
        // until both fit.
        QTRY_VERIFY(m_beeper->count == beeps && terminalText() == shown);
    }
    // Both beeps find the full content already written, so the beeps follow the bytes leaving the
    // port and do not split the write.
    QCOMPARE(writtenAtBeep, (QList<QByteArray> { content, content }));
}

void tst_FileSend::badDownloadKeepsTerminal_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty Choose") << QString() << true << "File Not Sent"
                                  << "No file is chosen";
    QTest::newRow("directory") << kWork << true << "File Not Sent"
                               << "it is a directory";
    QTest::newRow("root directory") << "/" << true << "File Not Sent"
                                    << "it is a directory";
    QTest::newRow("missing") << kWork + "/gone.hex" << true << "File Not Sent"
                             << "no such file or directory";
    QTest::newRow("unreadable") << kLocked << true << "File Not Sent"
                                << "permission denied";
    // The doubled separator still reaches the locked file, so the reason is the refused read and
    // not a missing file.
    QTest::newRow("unreadable, doubled separator") << "/home/user/work//locked.hex" << true << "File Not Sent"
                                                   << "permission denied";
    QTest::newRow("unreadable in the root") << "//LOCKED.HEX" << true << "File Not Sent"
                                            << "permission denied";
    QTest::newRow("unreadable, a bare name") << "locked.hex" << true << "File Not Sent"
                                             << "\"/home/user/work/locked.hex\" cannot be read: permission denied. "
                                                "\"locked.hex\" does not begin with \"/\"";
    // The file itself is good here, so the closed port is the only thing that can stop the send.
    QTest::newRow("port closed") << kWork + "/prog.hex" << false << "Port Not Available"
                                 << "Open it first";
}

void tst_FileSend::badDownloadKeepsTerminal()
{
    QFETCH(QString, path);
    QFETCH(bool, portOpen);
    QFETCH(QString, headline);
    QFETCH(QString, reason);

    click("send");
    boardSays(kBoardText);
    // The typed letters stay in the key line because no Return follows. They stand for a
    // half-typed command that a failed download must not lose.
    typeInTerminal(QStringLiteral("AB"));
    const QByteArray before = terminalText();
    const QByteArray keyline = m_window->terminal()->keyline();
    QCOMPARE(keyline, QByteArray("AB"));
    if (!portOpen)
        click("talk"); // the Terminal button closes the port while the frame is shown
    // This is read after the port may have been closed by "talk", so the later comparison sees
    // only what Download itself did to the panel.
    const QString onoffBefore = onoff();
    choose()->setText(path);
    download();

    QCOMPARE(m_messages->modal.size(), 1);
    const Message message = m_messages->modal.first();
    QCOMPARE(message.text, headline);
    QVERIFY2(message.informative.contains(reason), qPrintable(message.informative));
    // With nothing chosen there is no path to name, and with the port closed the message is about
    // the port, so these two cases are left out.
    if (!path.isEmpty() && portOpen)
        QVERIFY2(message.informative.contains(m_files->absolutePath(path)), qPrintable(message.informative));
    QCOMPARE(terminalText(), before);
    QCOMPARE(m_window->terminal()->keyline(), keyline);
    QCOMPARE(m_port->written, QByteArray());
    QCOMPARE(onoff(), onoffBefore);
    QCOMPARE(choose()->text(), path);
    QVERIFY(child("getfile")->isVisible());
}

void tst_FileSend::messagesNameThePathTried_data()
{
    QTest::addColumn<QString>("typed"); // %1 stands for the folder the program was started in
    QTest::addColumn<QString>("informative");

    // Its %1 is the typed name and is filled in at once by arg(), which binds before the "+". The
    // %1 in the first half of each row is untouched by that and is left for the test to fill with
    // the folder. A typed PROG.HEX thus still reads "%1/PROG.HEX" before the test runs.
    const QString fromStart
        = QStringLiteral(" \"%1\" does not begin with \"/\", so it was looked for in the folder the program was "
                         "started in.");
    QTest::newRow("nothing typed") << QString() << "No file is chosen. Pick a file in the list or type its path.";
    QTest::newRow("a bare name, missing")
        << "PROG.HEX"
        << "\"%1/PROG.HEX\" cannot be read: no such file or directory." + fromStart.arg("PROG.HEX");
    QTest::newRow("a relative path, missing")
        << "sub/none.hex"
        << "\"%1/sub/none.hex\" cannot be read: no such file or directory." + fromStart.arg("sub/none.hex");
    QTest::newRow("an absolute path, missing") << "%1/gone.hex"
                                               << "\"%1/gone.hex\" cannot be read: no such file or directory.";
    QTest::newRow("a bare name of a directory")
        << "sub"
        << "\"%1/sub\" cannot be read: it is a directory." + fromStart.arg("sub");
    QTest::newRow("a directory") << "%1/sub"
                                 << "\"%1/sub\" cannot be read: it is a directory.";
    QTest::newRow("a pipe") << "%1/pipe"
                            << "\"%1/pipe\" cannot be read: it is not a regular file.";
    // "plain" is a regular file, so a path that goes through it fails with "not a directory", a
    // different reason from a name that is merely missing.
    QTest::newRow("below a file") << "plain/x.hex"
                                  << "\"%1/plain/x.hex\" cannot be read: not a directory."
            + fromStart.arg("plain/x.hex");
    // The message must repeat the dots as typed. Resolved, the path would be the same as in the
    // PROG.HEX row, so only the wording shows whether it was tidied.
    QTest::newRow("a bare name not tidied")
        << "./sub/../PROG.HEX"
        << "\"%1/./sub/../PROG.HEX\" cannot be read: no such file or directory." + fromStart.arg("./sub/../PROG.HEX");
}

// On the machine's own file system, started in a folder of the test's: each bad path gives one
// message, naming the path tried in full.
void tst_FileSend::messagesNameThePathTried()
{
    QFETCH(QString, typed);
    QFETCH(QString, informative);
    QTemporaryDir start;
    QVERIFY(start.isValid());
    // The temporary directory may be reached through a symbolic link, while the current directory
    // is reported with links resolved. The canonical path makes the expected messages match.
    const QString folder = QDir(start.path()).canonicalPath();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    // No process writes to this pipe, and an ordinary open for reading would block until one did.
    // The row passes only if the pipe is turned down without waiting for it.
    QVERIFY(mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600) == 0);
    QVERIFY(RawFiles::writeFile(QFile::encodeName(folder + QStringLiteral("/plain")), "plain"));
    const QString before = QDir::currentPath();
    // The change comes before useTheDisk() builds its window, so that window has this folder as
    // its starting folder, as the tool tip check at the end confirms.
    QVERIFY(QDir::setCurrent(folder));
    // Locals are destroyed in reverse order, so the process leaves the temporary folder before
    // QTemporaryDir removes it, even when a check returns early.
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    useTheDisk();

    click("send");
    // QString::arg() prints a warning when the text has no place marker, so it is called only
    // where %1 occurs.
    choose()->setText(typed.contains(QLatin1String("%1")) ? typed.arg(folder) : typed);
    download();
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("File Not Sent"));
    QCOMPARE(m_messages->modal.first().informative,
        informative.contains(QLatin1String("%1")) ? informative.arg(folder) : informative);
    QCOMPARE(m_port->written, QByteArray());
    QVERIFY2(choose()->toolTip().contains(folder), qPrintable(choose()->toolTip()));
}

void tst_FileSend::fileInRootDirectoryIsSent()
{
    click("send");
    auto *dirList = child<DirList>("dirList");
    auto *filList = child<FileList>("filList");
    // The double click goes to the window's QWindow and is delivered to the widget under the
    // point, so the item's centre is mapped from the viewport to window coordinates. Item 0 is the
    // root directory.
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {},
        dirList->viewport()->mapTo(m_window.get(), dirList->visualItemRect(dirList->item(0)).center()));
    QCOMPARE(choose()->text(), QStringLiteral("/"));
    // The name can be found only if the double click has made the file list follow to the root.
    // indexOf() gives -1 otherwise, and the check below stops the test before it asks for such an
    // item.
    const int row = int(filList->fileNames().indexOf(QStringLiteral("A.HEX")));
    QVERIFY(row >= 0);
    QTest::mouseClick(filList->viewport(), Qt::LeftButton, {}, filList->visualItemRect(filList->item(row)).center());
    // Nothing tidies the two separators; the path opens all the same.
    QCOMPARE(choose()->text(), QStringLiteral("//A.HEX"));
    download();
    QCOMPARE(m_messages->count(), 0);
    QCOMPARE(m_port->written, kProgram);
}

void tst_FileSend::twoSendsInARow()
{
    sendFile(kWork + QStringLiteral("/prog.hex"));
    boardSays(kBoardText);
    choose()->setText(kWork + QStringLiteral("/second.hex"));
    download();
    // The port double collects what is written over the whole test, so both files stand here one
    // after the other. The terminal below holds only the second, without the first echo or the
    // board's text.
    QCOMPARE(m_port->written, kProgram + QByteArray("second\n"));
    QCOMPARE(terminalText(), QByteArray("second\r\n"));
}

void tst_FileSend::barAndEchoCountThisSendAlone_data()
{
    QTest::addColumn<int>("ahead"); // bytes queued before the send, still to go when it starts
    QTest::addColumn<int>("behind"); // bytes of a line typed after it
    QTest::addColumn<int>("left"); // bytes the port still holds
    QTest::addColumn<int>("sent"); // of the send's 1000, or -1 for the bar gone

    QTest::newRow("nothing gone") << 0 << 0 << 1000 << 0;
    QTest::newRow("half gone") << 0 << 0 << 500 << 500;
    QTest::newRow("last byte still queued") << 0 << 0 << 1 << 999;
    QTest::newRow("all gone") << 0 << 0 << 0 << -1;
    QTest::newRow("an earlier send ahead, nothing gone") << 400 << 0 << 1400 << 0;
    QTest::newRow("an earlier send ahead still going") << 400 << 0 << 1100 << 0;
    QTest::newRow("an earlier send ahead gone, the send under way") << 400 << 0 << 800 << 200;
    QTest::newRow("an earlier send ahead, all gone") << 400 << 0 << 0 << -1;
    QTest::newRow("typed line behind, send half gone") << 0 << 300 << 800 << 500;
    QTest::newRow("typed line behind, last byte of the send queued") << 0 << 300 << 301 << 999;
    QTest::newRow("typed line behind, send gone") << 0 << 300 << 300 << -1;
    // The send is 1000 bytes and those behind it leave last, so what is sent equals 1000 - (left -
    // behind), kept from falling below 0. Here that is 1000 - (900 - 300) = 400. With 400 ahead
    // and 1100 left it would be -100, so the row expects 0: the earlier bytes are still going.
    QTest::newRow("ahead and behind") << 400 << 300 << 900 << 400;
}

// The bar and the terminal count the send's bytes that have left the machine, whatever goes before
// and after them on the line.
void tst_FileSend::barAndEchoCountThisSendAlone()
{
    QFETCH(int, ahead);
    QFETCH(int, behind);
    QFETCH(int, left);
    QFETCH(int, sent);
    auto *bar = child<QProgressBar>("sendProgress");
    const QString path = kWork + QStringLiteral("/thousand.bin");
    m_files->addFile(path, QByteArray(1000, 'x'));
    click("send");
    m_port->holdWrites = true;
    // These bytes are queued before the download, so the bar and the echo have to leave them out
    // of their count.
    QVERIFY(m_port->write(QByteArray(ahead, 'a')));
    choose()->setText(path);
    download();
    QVERIFY(bar->isVisible());
    // Return adds the last byte, a CR, so behind - 1 letters are typed: 299 letters and a CR make
    // the 300 bytes of the row. The terminal shows that CR as CR LF.
    if (behind > 0) {
        typeInTerminal(QString(behind - 1, QLatin1Char('b'))); // and CR
        QTest::keyClick(m_window->terminal()->box(), Qt::Key_Return);
    }
    QCOMPARE(m_port->pendingOutput(), qint64(ahead + 1000 + behind));
    // Nothing of the file has gone; the typed line shows as it is typed.
    const QByteArray typed = terminalText();
    QCOMPARE(typed, behind > 0 ? QByteArray(behind - 1, 'b') + "\r\n" : QByteArray());

    // The bar looks at the port on its own clock, the echo on its own, once a frame.
    m_port->queued = left;
    // The typed line was on screen before any byte of the file had left, so the echo is appended
    // after it although the file stands first on the line.
    QTRY_COMPARE(terminalText(), typed + QByteArray(sent < 0 ? 1000 : sent, 'x'));
    if (sent < 0) {
        QTRY_VERIFY(!bar->isVisible());
        return;
    }
    const QString told = QStringLiteral("%1 of 1,000 bytes sent, ").arg(QLocale().toString(sent));
    // The time left counts what still goes out before the send's end, at 960 bytes a second.
    const int toGo = left - behind;
    // A byte takes ten bits on the line at 9600 baud, and adding 9599 rounds the division up to a
    // whole second. For 500 bytes to go, (5000 + 9599) / 9600 gives 1, shown as "0:01 left"; for
    // 1400 it gives 2.
    const QString timeLeft = QStringLiteral("0:%1 left").arg((toGo * 10 + 9599) / 9600, 2, 10, QLatin1Char('0'));
    QTRY_VERIFY2(bar->toolTip().startsWith(told) && bar->toolTip().contains(timeLeft), qPrintable(bar->toolTip()));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), sent);
}

void tst_FileSend::echoEndsWithWhatHadLeft_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Over") << QStringLiteral("Cancel");
    QTest::newRow("Terminal closes the line") << QStringLiteral("talk");
    QTest::newRow("the line is lost") << QString();
}

// However the line goes, the terminal ends with exactly the bytes of the send that had left.
void tst_FileSend::echoEndsWithWhatHadLeft()
{
    QFETCH(QString, how);
    const QString path = kWork + QStringLiteral("/thousand.bin");
    m_files->addFile(path, QByteArray(1000, 'x'));
    click("send");
    m_port->holdWrites = true;
    choose()->setText(path);
    download();
    m_port->queued = 600;
    QTRY_COMPARE(terminalText(), QByteArray(400, 'x'));
    // The test does not wait for the echo to catch up from 400 to 650 bytes. Closing the line has
    // to add the last 250 itself, from what the port still held at that moment.
    m_port->queued = 350;
    if (how.isEmpty())
        m_port->hangUp();
    else
        click(how.toLatin1().constData());
    QVERIFY(!m_port->isOpen());
    QCOMPARE(terminalText(), QByteArray(650, 'x'));
    QVERIFY(!bar()->isVisible());

    // Nothing more of it shows, not even once the line is open again and carries more.
    click(how.isEmpty() || how == QLatin1String("talk") ? "talk" : "send");
    QVERIFY(m_port->isOpen());
    // The 2000 new bytes leave the port as queued drops to 0. If the ended send were still being
    // counted, its remaining 350 bytes would now appear as x's.
    QVERIFY(m_port->write(QByteArray(2000, 'y')));
    m_port->queued = 0;
    QTest::qWait(100); // a few of the echo's frames, in which nothing may come
    QCOMPARE(terminalText(), QByteArray(650, 'x'));
}

// A file whose read does not come back: the window goes on, the bar says that the file is being
// read, and the file goes out once it comes.
void tst_FileSend::readThatHangsLeavesTheWindowLive()
{
    downloadStalled();
    // The window answers: a typed key, the board's text, another window.
    typeInTerminal(QStringLiteral("Z"));
    QCOMPARE(m_window->terminal()->keyline(), QByteArray("Z"));
    boardSays(QByteArrayLiteral("more\n"));
    click("hexbin");
    QVERIFY(m_window->converter()->window()->isVisible());
    QCOMPARE(terminalText(), TerminalRules::received(kBoardText + "Zmore\n").text);
    QCOMPARE(m_port->written, QByteArray());

    // After a second of nothing the bar says so, for assistive technology too.
    QTRY_VERIFY(bar()->isVisible());
    // A maximum of 0, equal to the minimum, puts a QProgressBar into its busy state: while the
    // file is being read there is no count to show.
    QCOMPARE(bar()->maximum(), 0);
    QCOMPARE(bar()->accessibleName(), QStringLiteral("Reading the file"));
    QVERIFY2(bar()->toolTip().startsWith(QStringLiteral("Reading \"%1\": no answer for ").arg(kStalled)),
        qPrintable(bar()->toolTip()));
    QVERIFY2(bar()->toolTip().endsWith(QStringLiteral(" s. Over gives it up.")), qPrintable(bar()->toolTip()));
    QVERIFY(m_settled->isEmpty());

    m_files->releaseReads();
    QVERIFY(m_settled->wait());
    QCOMPARE(m_port->written, kProgram);
    // The board's text and the typed Z stayed on screen throughout the read. They are cleared only
    // now, when the file goes out and its echo takes over.
    QCOMPARE(terminalText(), TerminalRules::received(kProgram).text);
    // The same bar serves the read and the send, so its name must be set back from "Reading the
    // file".
    QCOMPARE(bar()->accessibleName(), QStringLiteral("Bytes sent"));
    QVERIFY(!bar()->isVisible());
    QCOMPARE(m_messages->count(), 0);
}

void tst_FileSend::overGivesUpTheRead()
{
    downloadStalled();
    QTRY_VERIFY(bar()->isVisible());
    click("Cancel");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(onoff(), QStringLiteral(" OFF"));
    QVERIFY(!child("getfile")->isVisible());
    QVERIFY(!bar()->isVisible());

    // The read comes back after all: nothing goes out, and nothing is said.
    click("send");
    QVERIFY(m_port->isOpen());
    m_files->releaseReads();
    QTRY_COMPARE(FileReader::readsUnderWay(), 0);
    // The result may still be queued as an event once the reader has left. Handling events here
    // gives it the chance to arrive, so the checks below do not pass merely by being early.
    QCoreApplication::processEvents(); // where the result would arrive
    QCOMPARE(m_port->written, QByteArray());
    QCOMPARE(terminalText(), TerminalRules::received(kBoardText).text);
    QCOMPARE(m_messages->count(), 0);
    QVERIFY(m_settled->isEmpty());
    QVERIFY(!bar()->isVisible());
}

void tst_FileSend::downloadAgainGivesUpTheRead()
{
    downloadStalled();
    // A second Download replaces the read still held for kStalled. Its own file is not held, so
    // download() can wait for it as usual, and the first file must not go out when its read
    // returns later.
    choose()->setText(kWork + QStringLiteral("/second.hex"));
    download();
    QCOMPARE(m_port->written, QByteArray("second\n"));
    m_files->releaseReads();
    QTRY_COMPARE(FileReader::readsUnderWay(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(m_port->written, QByteArray("second\n"));
    QCOMPARE(terminalText(), QByteArray("second\r\n"));
}

// Unlike Over, the Terminal button closes the port without giving up the read. The download
// therefore still settles when the file comes, and finds no open port: one message is shown,
// nothing is written and the terminal keeps its text.
void tst_FileSend::lineClosedWhileTheFileIsRead()
{
    downloadStalled();
    click("talk");
    QVERIFY(!m_port->isOpen());
    m_files->releaseReads();
    QVERIFY(m_settled->wait());
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("Port Not Available"));
    QVERIFY(m_messages->modal.first().informative.contains(QStringLiteral("Open it first")));
    QCOMPARE(m_port->written, QByteArray());
    QCOMPARE(terminalText(), TerminalRules::received(kBoardText).text);
}

// Typed letters wait in the key line and go to the port only with Return. The file thus goes out
// before "AB", and Return then sends the kept letters with a CR.
void tst_FileSend::keylineKeptAcrossSend()
{
    click("send");
    typeInTerminal(QStringLiteral("AB"));
    choose()->setText(kWork + QStringLiteral("/second.hex"));
    download();
    QCOMPARE(m_window->terminal()->keyline(), QByteArray("AB"));
    QTest::keyClick(m_window->terminal()->box(), Qt::Key_Return);
    QCOMPARE(m_port->written, QByteArray("second\nAB\r"));
}

void tst_FileSend::hidingAndShowingKeepsEverything()
{
    click("send");
    auto *drvList = child<DriveList>("drvList");
    auto *dirList = child<DirList>("dirList");
    auto *filList = child<FileList>("filList");
    auto *pattern = child<QLineEdit>("txtSearchSpec");
    QVERIFY(dirList->setPath(kSub));
    // Typing replaces selected text, so the new patterns take the place of the starting "*.*" and
    // are not added to it.
    pattern->selectAll();
    QTest::keyClicks(pattern, QStringLiteral("*.ihx;*.hex"));
    // Several patterns are separated by semicolons, and the result is sorted by name: x.hex comes
    // first although its pattern is given second.
    QCOMPARE(filList->fileNames(), (QStringList { QStringLiteral("x.hex"), QStringLiteral("y.ihx") }));
    QTest::mouseClick(filList->viewport(), Qt::LeftButton, {}, filList->visualItemRect(filList->item(1)).center());
    QCOMPARE(choose()->text(), kSub + QStringLiteral("/y.ihx"));

    click("Cancel");
    QVERIFY(!child("getfile")->isVisible());
    click("send");
    QVERIFY(child("getfile")->isVisible());
    // The pointers fetched before the frame was hidden are used again here: Over hides the
    // controls and does not destroy them, which is why their state survives.
    QCOMPARE(drvList->drive(), QStringLiteral("/"));
    QCOMPARE(dirList->path(), kSub);
    QCOMPARE(pattern->text(), QStringLiteral("*.ihx;*.hex"));
    QCOMPARE(filList->pattern(), QStringLiteral("*.ihx;*.hex"));
    QCOMPARE(filList->fileName(), QStringLiteral("y.ihx"));
    QCOMPARE(choose()->text(), kSub + QStringLiteral("/y.ihx"));
}

void tst_FileSend::directoryThatCannotBeOpenedIsReported()
{
    click("send");
    // Opening a directory writes its path into Choose, so this text shows at the end that the
    // failed attempt left the box alone.
    choose()->setText(QStringLiteral("typed"));
    auto *dirList = child<DirList>("dirList");
    int row = -1;
    // The row is found by the full path of its entry, so the test does not depend on where the
    // list places the directory among the others.
    for (int i = 0; i < dirList->entryCount(); ++i) {
        if (dirList->entry(i) == kWork + QStringLiteral("/private"))
            row = i;
    }
    QVERIFY(row >= 0);
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {},
        dirList->viewport()->mapTo(m_window.get(), dirList->visualItemRect(dirList->item(row)).center()));
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("Directory Not Opened"));
    QVERIFY(m_messages->modal.first().informative.contains(kWork + QStringLiteral("/private")));
    QVERIFY(m_messages->modal.first().informative.contains(QStringLiteral(": permission denied.")));
    QCOMPARE(dirList->path(), kWork);
    QCOMPARE(choose()->text(), QStringLiteral("typed"));
}

void tst_FileSend::frameControlsFollowTabOrder()
{
    click("send");
    child("drvList")->setFocus();
    QStringList chain;
    // Each pass notes the focused control and then presses Tab. The seventh Tab leaves Choose, and
    // where it leads is not checked.
    for (int i = 0; i < 7; ++i) {
        chain << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(chain, (QStringList { "drvList", "dirList", "filList", "Download", "Cancel", "txtSearchSpec", "Choose" }));
}

void tst_FileSend::namesThatAreNotUtf8AreSent_data()
{
    // nameTable() sets up the columns that the row below fills: the directory and file names as
    // bytes on the disk, each followed by the text shown for it.
    RawFiles::nameTable();
    // A byte that is not valid UTF-8 is shown as the Latin-1 character of the same value, so 0xFE
    // appears as U+00FE. The hex escape ends before the "r", which is not a hex digit.
    QTest::newRow("Latin-1 in a Latin-1 directory")
        << QByteArray("d\xfer") << QStringLiteral("d\u00fer") << QByteArray("\xe9t\xe9.hex")
        << QStringLiteral("\u00e9t\u00e9.hex");
}

void tst_FileSend::namesThatAreNotUtf8AreSent()
{
    QFETCH(QByteArray, directory);
    QFETCH(QString, directoryShown);
    QFETCH(QByteArray, file);
    QFETCH(QString, fileShown);

    QTemporaryDir top;
    QVERIFY(top.isValid());
    // This guard is declared after top and so runs before top's destructor: the tree, with its
    // names that are not UTF-8, is taken down through RawFiles first.
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    QByteArray where = QFile::encodeName(top.path());
    if (!directory.isEmpty()) {
        where += '/' + directory;
        QVERIFY(RawFiles::makeDirectory(where));
    }
    // The file's own name is part of its content, so the bytes that reach the port also tell which
    // file was opened.
    const QByteArray content = ":00000001FF\r\n; " + file;
    QVERIFY(RawFiles::writeFile(where + '/' + file, content));
    useTheDisk();

    click("send");
    auto *dirList = child<DirList>("dirList");
    auto *filList = child<FileList>("filList");
    QVERIFY(dirList->setPath(top.path()));
    QString shownPath = top.path();
    if (!directory.isEmpty()) {
        QVERIFY2(clickEntryShown(dirList, directoryShown, true), qPrintable(directoryShown));
        QCOMPARE(m_messages->count(), 0);
        shownPath += '/' + directoryShown;
        QCOMPARE(choose()->text(), shownPath);
    }
    QVERIFY2(clickEntryShown(filList, fileShown), qPrintable(filList->fileNames().join(QLatin1Char('|'))));
    QCOMPARE(choose()->text(), shownPath + '/' + fileShown);
    download();
    // A message means that the send failed. Its text is reported as the test's failure, which says
    // more than the comparison of bytes below would.
    for (const Message &message : m_messages->modal + m_messages->modeless)
        QFAIL(qPrintable(message.informative));
    QCOMPARE(m_port->written, content);
}

void tst_FileSend::editedChooseOpensTheNameAsTyped()
{
    // Two names that read alike: one Latin-1, as an old archive left it, and one UTF-8, as typed.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    const QByteArray where = QFile::encodeName(top.path());
    QVERIFY(RawFiles::writeFile(where + "/caf\xe9.hex", "Latin-1"));
    QVERIFY(RawFiles::writeFile(where + "/caf\xc3\xa9.hex", "UTF-8"));
    useTheDisk();

    click("send");
    QVERIFY(child<DirList>("dirList")->setPath(top.path()));
    auto *filList = child<FileList>("filList");
    QCOMPARE(filList->count(), 2);
    const QString shown = top.path() + QStringLiteral("/caf\u00e9.hex");
    // Both rows read the same on screen, so the Latin-1 one is found by the decoded form in
    // fileNames(), which keeps the two apart. The item's visible text is the plain name, as the
    // next check shows.
    const int latin1 = int(filList->fileNames().indexOf(FileNames::decode("caf\xe9.hex")));
    QVERIFY(latin1 >= 0);
    QCOMPARE(filList->item(latin1)->text(), QStringLiteral("caf\u00e9.hex"));
    QTest::mouseClick(filList->viewport(), Qt::LeftButton, {}, filList->visualItemRect(filList->item(latin1)).center());
    QCOMPARE(choose()->text(), shown);
    download();
    // The text in Choose fits both files, so it cannot alone decide which is opened. A name picked
    // from the list must keep its link to the exact file on the disk.
    QCOMPARE(m_port->written, QByteArray("Latin-1"));

    // Retyped by the user, the same text names the file typed: the UTF-8 one.
    m_port->written.clear();
    choose()->selectAll();
    QTest::keyClicks(choose(), top.path() + QStringLiteral("/caf"));
    // A letter beyond ASCII, as a keyboard layout types it.
    QKeyEvent eAcute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(choose(), &eAcute);
    QTest::keyClicks(choose(), QStringLiteral(".hex"));
    QCOMPARE(choose()->text(), shown);
    download();
    QCOMPARE(m_port->written, QByteArray("UTF-8"));
}

void tst_FileSend::frameBuiltAfterTheFirstPaint()
{
    const std::unique_ptr<MainWindow> later = laterWindow();
    // Checked before show(), this makes sure that the later comparison is about a frame built late
    // and not one that was there from the start.
    QVERIFY2(!later->findChild<QWidget *>(QStringLiteral("drvList")), "the frame is built before the window is shown");
    later->show();
    QVERIFY(QTest::qWaitForWindowExposed(later.get()));
    QTRY_VERIFY2(
        later->findChild<QWidget *>(QStringLiteral("drvList")), "the frame is not built after the first paint");
    // The window from init() was built whole, so it serves as the model: the late frame must match
    // it in controls, contents and place in the tab order.
    QCOMPARE(frameAsBuilt(later.get()), frameAsBuilt(window()));
}

void tst_FileSend::frameBuiltLaterAtItsFirstUse_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("the top-row Download clicked") << true;
    QTest::newRow("assistive technology asks for its controls") << false;
}

// Before the window is painted the frame is built by its first use, and is then whole.
void tst_FileSend::frameBuiltLaterAtItsFirstUse()
{
    QFETCH(bool, byClick);
    const std::unique_ptr<MainWindow> later = laterWindow();
    // The frame itself exists from the start and can be found here; only the controls inside it
    // wait for the first use.
    auto *frame = control<SSFrame>(later.get(), "getfile");
    if (byClick) {
        QTest::mouseClick(control(later.get(), "send"), Qt::LeftButton);
        // This window is not shown in the test, so isVisible() would be false whatever the click
        // did. For the same reason the focus is asked of the window through focusWidget() and not
        // through hasFocus().
        QVERIFY(frame->isVisibleTo(later.get()));
        QCOMPARE(later->focusWidget(), control(later.get(), "Choose"));
        // The same click on the window built whole, so that both frames are shown.
        click("send");
    } else {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(frame);
        QVERIFY(reader);
        // Asking for the number of children is itself a first use. The frame has to build its
        // controls before it answers, or assistive technology would find it empty.
        QCOMPARE(reader->childCount(), QAccessible::queryAccessibleInterface(child("getfile"))->childCount());
        QCOMPARE(reader->child(0)->object()->objectName(), QStringLiteral("drvList"));
    }
    QCOMPARE(frameAsBuilt(later.get()), frameAsBuilt(window()));
}

// The macro writes a main() that creates the application object and runs the test class. The moc
// output is included after it because a class with Q_OBJECT declared in a .cpp file needs that
// code in the same translation unit.
QTEST_MAIN(tst_FileSend)
#include "tst_filesend.moc"
