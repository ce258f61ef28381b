// SPDX-License-Identifier: MIT
#include "SendFile.h"

#include "Browser.h"
#include "DirList.h"
#include "DriveList.h"
#include "Face.h"
#include "FileList.h"
#include "FileNames.h"
#include "FileReader.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "LineState.h"
#include "MessageBox.h"
#include "PortMessages.h"
#include "SSFrame.h"
#include "SerialPort.h"
#include "Terminal.h"
#include "Twips.h"

#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <new>

namespace {

const QString kCaption = QStringLiteral("SEND BINARY FILE");
const QString kPattern = QStringLiteral("*.*");
const QString kPortClosed = QStringLiteral(
    "The port is closed. Open it first, with Terminal or with Download in the top row, then send the file.");
const QString kFileNotSent = QStringLiteral("File Not Sent");
const QString kEchoNotShown = QStringLiteral("File Not Shown");
const QString kDirectoryNotOpened = QStringLiteral("Directory Not Opened");

const QString kBytesSent = QStringLiteral("Bytes sent");
const QString kReading = QStringLiteral("Reading the file");
const QString kNoFileChosen = QStringLiteral("No file is chosen. Pick a file in the list or type its path.");

constexpr int kProgressSteps = 1000;
constexpr int kProgressHeight = 3; // pixels
constexpr int kProgressInset = 4; // pixels from the frame's edges
constexpr int kProgressInterval = 250; // ms between refreshes of the time left
constexpr int kEchoInterval = 16; // ms, a frame
constexpr int kBoardQuiet = 4 * kEchoInterval; // ms the board's text may pause and still be one answer
constexpr int kReadingInterval = 1000; // ms a read may take before the bar says so, and between its refreshes

QPushButton *makeButton(
    const char *name, const QString &caption, QWidget *parent, int left, int top, int width, int height)
{
    auto *button = Twips::named(new QPushButton(caption, parent), name, left, top, width, height);
    Face::fixButton(button);
    return button;
}

QString duration(qint64 seconds)
{
    return seconds >= 3600 ? QStringLiteral("%1:%2:%3")
                                 .arg(seconds / 3600)
                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                           : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// "6 GiB", "1.5 GiB", "13 bytes": a decimal only where the size is not a whole number of its unit.
QString sizeText(qint64 size)
{
    qint64 unit = 1;
    while (size / unit >= 1024)
        unit *= 1024;
    return QLocale().formattedDataSize(size, size % unit == 0 ? 0 : 1, QLocale::DataSizeIecFormat);
}

// Where a name without a folder of its own was looked for.
QString readFromStart(const QString &typed)
{
    return QStringLiteral("\"%1\" does not begin with \"/\", so it was looked for in the folder the program was "
                          "started in.")
        .arg(FileNames::display(typed));
}

// tried: the path read, as shown; typed: the text of Choose.
QString notRead(const QString &tried, const QString &typed, const FileSystemError &error)
{
    // The size only where it is the reason.
    QString text = error.size >= 0
        ? QStringLiteral("\"%1\" (%2) cannot be read: %3.").arg(tried, sizeText(error.size), error.reason)
        : QStringLiteral("\"%1\" cannot be read: %2.").arg(tried, error.reason);
    if (!FileSystem::isAbsolute(typed))
        text += QLatin1Char(' ') + readFromStart(typed);
    return text;
}

} // namespace

SendFile::SendFile(SerialPort *port, LineState *line, Terminal *terminal, MessageBox *messages, FileSystem *files,
    QWidget *frameParent, Controls controls)
    : QObject(frameParent)
    , m_port(port)
    , m_line(line)
    , m_terminal(terminal)
    , m_messages(messages)
    , m_files(files)
    , m_frame(new SSFrame(kCaption, frameParent))
{
    m_frame->setObjectName(QStringLiteral("getfile"));
    // The frame holds the build until it is first asked for its controls, assistive technology
    // included, and then runs it once.
    m_frame->setControlsLater([this] { buildControls(); });
    if (controls == Controls::AtOnce)
        build();
}

// The frame and its lists go after this object (children of the same parent, made after it); the
// lists read the file system only when they are told to browse, never while they are destroyed,
// and the frame no longer builds controls through this object.
SendFile::~SendFile()
{
    m_frame->setControlsLater({});
}

void SendFile::build()
{
    m_frame->buildControls();
}

void SendFile::buildControls()
{
    // Created in tab order; the lists start on the current drive and directory under "*.*".
    m_drvList = Twips::named(new DriveList(m_files, m_frame), "drvList", 2040, 360, 1572, 288);

    m_dirList = Twips::named(new DirList(m_files, m_frame), "dirList", 2040, 720, 1572, 1536);

    m_filList = Twips::named(new FileList(m_files, m_frame), "filList", 120, 360, 1815, 2175);
    m_filList->setPattern(kPattern);

    m_download = makeButton("Download", QStringLiteral("Download"), m_frame, 120, 3120, 1215, 495);
    m_cancel = makeButton("Cancel", QStringLiteral("Over"), m_frame, 2400, 3120, 1200, 495);

    m_txtSearchSpec = Twips::named(new QLineEdit(kPattern, m_frame), "txtSearchSpec", 2040, 2160, 1575, 285);
    m_txtSearchSpec->setAccessibleName(QStringLiteral("Search criteria"));

    m_choose = Twips::named(new QLineEdit(m_frame), "Choose", 120, 2640, 3495, 375);
    m_choose->setAccessibleName(QStringLiteral("File to send"));
    m_choose->setFont(Fonts::roundedBold(9));
    // The process's folder never changes, so the tip says it once.
    m_choose->setToolTip(QStringLiteral("The path of the file to send. A name that does not begin with \"/\" is "
                                        "read from the folder the program was started in, %1.")
                             .arg(FileNames::display(m_files->workingDirectory())));

    // Connected after the texts are set, so that no handler runs at creation and Choose stays empty.
    m_browser = new Browser(m_drvList, m_dirList, m_filList, m_txtSearchSpec, m_choose, this);

    m_progress = new QProgressBar(m_frame);
    m_progress->setObjectName(QStringLiteral("sendProgress"));
    m_progress->setAccessibleName(kBytesSent);
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFocusPolicy(Qt::NoFocus);
    m_progress->hide();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressInterval);
    m_echoTimer = new QTimer(this);
    m_echoTimer->setInterval(kEchoInterval);
    m_readingTimer = new QTimer(this);
    m_readingTimer->setInterval(kReadingInterval);
    m_reader = new FileReader(m_files, this);

    connect(m_download, &QPushButton::clicked, this, &SendFile::downloadClick);
    connect(m_cancel, &QPushButton::clicked, this, &SendFile::cancelClick);
    connect(m_dirList, &DirList::openFailed, this, &SendFile::openFailed);
    connect(m_progressTimer, &QTimer::timeout, this, &SendFile::updateProgress);
    connect(m_echoTimer, &QTimer::timeout, this, &SendFile::showEcho);
    connect(m_readingTimer, &QTimer::timeout, this, &SendFile::showStillReading);
    connect(m_reader, &FileReader::finished, this, &SendFile::fileRead);
    // The bytes that left before the board's text came show before it; a line that closes ends the
    // echo with what had left.
    connect(m_terminal, &Terminal::receiving, this, &SendFile::boardSpeaks);
    connect(m_port, &SerialPort::closed, this, &SendFile::lineClosed);
    connect(m_port, &SerialPort::lineLost, this, &SendFile::lineClosed);
    emit built();
}

void SendFile::showFrame()
{
    build();
    m_frame->show();
    m_choose->setFocus();
}

void SendFile::downloadClick()
{
    build();
    m_reader->abandon();
    stopReading();
    // Opened by the path as listed, but named to the user as shown.
    m_sendpath = m_browser->chosenPath();
    // Both checked before the terminal is emptied, so that a wrong click loses no text.
    if (!m_port->isOpen()) {
        refused(PortMessages::kPortNotAvailable, kPortClosed);
        return;
    }
    if (m_sendpath.isEmpty()) {
        refused(kFileNotSent, kNoFileChosen);
        return;
    }
    const QString path = m_files->absolutePath(m_sendpath);
    m_tried = FileNames::display(path);
    m_reader->start(path);
    m_readingClock.start();
    m_readingTimer->start();
}

void SendFile::fileRead(const FileSystemError &error, const QByteArray &sentdata)
{
    stopReading();
    if (error.failed()) {
        refused(kFileNotSent, notRead(m_tried, m_sendpath, error));
        return;
    }
    // The line may have closed while the file was read.
    if (!m_port->isOpen()) {
        refused(PortMessages::kPortNotAvailable, kPortClosed);
        return;
    }
    m_terminal->clearText();
    if (!m_port->write(sentdata)) {
        refused(PortMessages::kPortNotAvailable, PortMessages::explainLineLost(m_port->lastError()));
        return;
    }
    startProgress(sentdata.size());
    m_echo = sentdata;
    m_echoName = m_tried;
    m_echoShown = 0;
    m_echoing = true;
    m_boardSpoke.invalidate();
    // The first look shows whatever has gone already, an empty file's nothing included: the terminal
    // takes the focus as with any text shown.
    echoUpTo(sentOfThisSend());
    if (m_echoing)
        m_echoTimer->start();
    showEcho();
    emit downloadSettled();
}

void SendFile::refused(const QString &text, const QString &informative)
{
    showMessage(text, informative);
    emit downloadSettled();
}

void SendFile::cancelClick()
{
    build();
    // A file still being read is given up: nothing of it goes out, and the terminal keeps its text.
    m_reader->abandon();
    stopReading();
    // Closing drops the bytes of a send that have not gone out yet; the echo ends with those that had.
    m_line->close();
    lineClosed();
    m_frame->hide();
}

void SendFile::lineClosed()
{
    showEcho();
    stopProgress();
}

void SendFile::openFailed(const FileSystemError &error)
{
    showMessage(kDirectoryNotOpened,
        QStringLiteral("\"%1\" cannot be opened: %2.").arg(FileNames::display(error.path), error.reason));
}

void SendFile::showMessage(const QString &text, const QString &informative)
{
    m_messages->showModal(m_frame->window(), Message { text, informative, {} });
}

void SendFile::showStillReading()
{
    if (!m_readingShown) {
        m_readingShown = true;
        // A bar that runs without an end: no count to show, only that the read goes on.
        m_progress->setRange(0, 0);
        m_progress->setAccessibleName(kReading);
        placeBar();
    }
    m_progress->setToolTip(QStringLiteral("Reading \"%1\": no answer for %2 s. Over gives it up.")
                               .arg(m_tried)
                               .arg((m_readingClock.elapsed() + 500) / 1000));
}

void SendFile::stopReading()
{
    m_readingTimer->stop();
    if (!m_readingShown)
        return;
    m_readingShown = false;
    m_progress->setRange(0, kProgressSteps);
    m_progress->setAccessibleName(kBytesSent);
    m_progress->setToolTip({});
    if (m_sending)
        updateProgress();
    else
        m_progress->hide();
}

void SendFile::placeBar()
{
    const QRect inner = m_frame->rect();
    m_progress->setGeometry(kProgressInset, inner.height() - kProgressInset - kProgressHeight,
        inner.width() - 2 * kProgressInset, kProgressHeight);
    m_progress->raise();
    m_progress->show();
}

void SendFile::startProgress(qint64 total)
{
    m_total = total;
    // Where the send ends on the line: everything written so far, this send's last byte included.
    m_end = m_port->outputWritten();
    m_sending = total > 0;
    if (!m_sending) {
        stopProgress();
        return;
    }
    m_progress->setValue(0);
    placeBar();
    m_progressTimer->start();
    updateProgress();
}

void SendFile::updateProgress()
{
    if (!m_sending || m_readingShown)
        return;
    if (!m_port->isOpen()) {
        stopProgress();
        return;
    }
    const qint64 sent = sentOfThisSend();
    if (sent >= m_total) {
        stopProgress();
        return;
    }
    m_progress->setValue(int(sent * kProgressSteps / m_total));
    const int baud = std::max(m_port->settings().toInt(), 1);
    // What was queued ahead of the send goes out before its end too.
    const qint64 toGo = m_end - m_port->outputGone();
    const qint64 secondsLeft = (toGo * SerialPort::kBitsPerByte + baud - 1) / baud;
    const QLocale locale;
    m_progress->setToolTip(QStringLiteral("%1 of %2 bytes sent, %3 left at %4 baud")
                               .arg(locale.toString(sent), locale.toString(m_total), duration(secondsLeft))
                               .arg(baud));
}

void SendFile::stopProgress()
{
    m_sending = false;
    m_progressTimer->stop();
    if (!m_readingShown)
        m_progress->hide();
}

qint64 SendFile::sentOfThisSend() const
{
    // Bytes count once they have left the machine; what was queued ahead of the send goes first,
    // what was typed behind it comes after its end.
    return std::clamp(m_total - (m_end - m_port->outputGone()), qint64(0), m_total);
}

void SendFile::boardSpeaks()
{
    if (!m_echoing)
        return;
    // The rest of an answer that has begun shows with it.
    const bool answering = m_boardSpoke.isValid() && m_boardSpoke.elapsed() < kBoardQuiet;
    m_boardSpoke.start();
    if (answering)
        return;
    // What reached the board before it spoke shows first. The count can be a frame late (a line's
    // rate estimated, reports read apart), and a frame of the line is allowed for.
    const qint64 frame
        = (std::max(m_port->settings().toInt(), 1) / SerialPort::kBitsPerByte * kEchoInterval + 999) / 1000;
    const qint64 sent = std::min(sentOfThisSend() + frame, m_total);
    if (sent > m_echoShown)
        echoUpTo(sent);
}

void SendFile::showEcho()
{
    if (!m_echoing)
        return;
    // While the board's text comes in, the file waits, so that an answer in pieces stays whole; a
    // line that closes ends the echo at once.
    if (m_port->isOpen() && m_boardSpoke.isValid() && m_boardSpoke.elapsed() < kBoardQuiet)
        return;
    const qint64 sent = sentOfThisSend();
    if (sent > m_echoShown)
        echoUpTo(sent);
    // Once the line has closed, nothing more of the send leaves.
    if (m_echoShown >= m_total || !m_port->isOpen())
        stopEcho();
}

void SendFile::echoUpTo(qint64 count)
{
    try {
        m_terminal->display(m_echo.sliced(m_echoShown, count - m_echoShown));
        m_echoShown = count;
    } catch (const std::bad_alloc &) {
        // The file goes on to the board; only its echo does not fit beside it.
        stopEcho();
        showMessage(kEchoNotShown,
            QStringLiteral("\"%1\" (%2) goes to the board, but there is not enough memory to show it all here.")
                .arg(m_echoName, sizeText(m_total)));
    }
}

void SendFile::stopEcho()
{
    m_echoing = false;
    m_echoTimer->stop();
    m_echo = QByteArray();
}
