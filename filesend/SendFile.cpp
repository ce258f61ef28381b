// SPDX-License-Identifier: MIT
#include "SendFile.h"

#include "Browser.h"
#include "DirList.h"
#include "DriveList.h"
#include "Face.h"
#include "FileList.h"
#include "FileNames.h"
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

constexpr int kBitsPerByte = 10; // start bit, eight data bits, stop bit
constexpr int kProgressSteps = 1000;
constexpr int kProgressHeight = 3; // pixels
constexpr int kProgressInset = 4; // pixels from the frame's edges
constexpr int kProgressInterval = 250; // ms between refreshes of the time left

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

QString notRead(const QString &path, const FileSystemError &error)
{
    if (path.isEmpty())
        return QStringLiteral("No file is chosen. Pick a file in the list or type its path.");
    // The size only where it is the reason.
    if (error.size >= 0)
        return QStringLiteral("\"%1\" (%2) cannot be read: %3.").arg(path, sizeText(error.size), error.reason);
    return QStringLiteral("\"%1\" cannot be read: %2.").arg(path, error.reason);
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
    if (controls == Controls::AtOnce)
        build();
    else
        m_frame->setControlsLater([this] { build(); });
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
    if (m_built)
        return;
    m_built = true;
    m_frame->setControlsLater({});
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

    // Connected after the texts are set, so that no handler runs at creation and Choose stays empty.
    m_browser = new Browser(m_drvList, m_dirList, m_filList, m_txtSearchSpec, m_choose, this);

    m_progress = new QProgressBar(m_frame);
    m_progress->setObjectName(QStringLiteral("sendProgress"));
    m_progress->setAccessibleName(QStringLiteral("Bytes sent"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFocusPolicy(Qt::NoFocus);
    m_progress->hide();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setObjectName(QStringLiteral("sendProgressTimer"));
    m_progressTimer->setInterval(kProgressInterval);

    connect(m_download, &QPushButton::clicked, this, &SendFile::downloadClick);
    connect(m_cancel, &QPushButton::clicked, this, &SendFile::cancelClick);
    connect(m_dirList, &DirList::openFailed, this, &SendFile::openFailed);
    connect(m_progressTimer, &QTimer::timeout, this, &SendFile::updateProgress);
    emit built();
}

void SendFile::sendClick()
{
    build();
    if (!m_line->open()) {
        m_messages->showModal(m_frame->window(),
            Message { PortMessages::kPortNotAvailable, PortMessages::explainOpenFailure(m_port->lastError()), {} });
        return;
    }
    m_frame->show();
    m_choose->setFocus();
}

void SendFile::downloadClick()
{
    build();
    // Opened by the path as listed, but named to the user as shown.
    const QString sendpath = m_browser->chosenPath();
    const QString shownpath = FileNames::display(sendpath);
    // Both checked before the terminal is emptied, so that a wrong click loses no text.
    if (!m_port->isOpen()) {
        m_messages->showModal(m_frame->window(), Message { PortMessages::kPortNotAvailable, kPortClosed, {} });
        return;
    }
    QByteArray sentdata;
    if (const FileSystemError error = m_files->readFile(sendpath, &sentdata); error.failed()) {
        showMessage(kFileNotSent, notRead(shownpath, error));
        return;
    }
    m_terminal->clearText();
    if (!m_port->write(sentdata)) {
        m_messages->showModal(m_frame->window(),
            Message { PortMessages::kPortNotAvailable, PortMessages::explainLineLost(m_port->lastError()), {} });
        return;
    }
    startProgress(sentdata.size());
    try {
        m_terminal->display(sentdata);
    } catch (const std::bad_alloc &) {
        // The file is on its way; only its echo would not fit beside it.
        showMessage(kEchoNotShown,
            QStringLiteral("\"%1\" (%2) is sent to the board, but there is not enough memory to show it here.")
                .arg(shownpath, sizeText(sentdata.size())));
    }
}

void SendFile::cancelClick()
{
    build();
    // Closing drops the bytes of a send that have not gone out yet.
    m_line->close();
    stopProgress();
    m_frame->hide();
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
    const QRect inner = m_frame->rect();
    m_progress->setGeometry(kProgressInset, inner.height() - kProgressInset - kProgressHeight,
        inner.width() - 2 * kProgressInset, kProgressHeight);
    m_progress->setValue(0);
    m_progress->raise();
    m_progress->show();
    m_progressTimer->start();
    updateProgress();
}

void SendFile::updateProgress()
{
    if (!m_sending)
        return;
    if (!m_port->isOpen()) {
        stopProgress();
        return;
    }
    // Bytes count once they have left the machine; what was queued ahead of the send goes first,
    // what was typed behind it comes after its end.
    const qint64 gone = m_port->outputWritten() - m_port->pendingOutput();
    if (gone >= m_end) {
        stopProgress();
        return;
    }
    const qint64 sent = std::clamp(m_total - (m_end - gone), qint64(0), m_total);
    m_progress->setValue(int(sent * kProgressSteps / m_total));
    const int baud = std::max(m_port->settings().toInt(), 1);
    const qint64 secondsLeft = ((m_end - gone) * kBitsPerByte + baud - 1) / baud;
    const QLocale locale;
    m_progress->setToolTip(QStringLiteral("%1 of %2 bytes sent, %3 left at %4 baud")
                               .arg(locale.toString(sent), locale.toString(m_total), duration(secondsLeft))
                               .arg(baud));
}

void SendFile::stopProgress()
{
    m_sending = false;
    m_progressTimer->stop();
    m_progress->hide();
}
