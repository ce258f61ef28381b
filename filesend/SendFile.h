// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class Browser;
class DirList;
class DriveList;
class FileList;
class FileReader;
class FileSystem;
class LineState;
class MessageBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class SerialPort;
class SSFrame;
class Terminal;
class QWidget;
struct FileSystemError;

// The SEND BINARY FILE frame `getfile`: browsing for a file and sending it to the board.
//
// A send checks the port and reads the whole file before it touches the terminal; the file is read
// on a thread of its own, so that a read that never comes back leaves the window live (the bar shows
// that the file is still being read once it has taken a second, and Over gives the read up). Then
// every byte is queued to the port at once, and the bytes drain while the window stays live. The
// terminal shows them as they leave the machine, at most a frame behind, and a thin bar along the
// frame's bottom edge shows how far they are. Both count bytes that have left the machine, not only
// the program; the bar stays until the last one has.
class SendFile : public QObject
{
    Q_OBJECT

public:
    // When the frame's controls are built: with the frame, or when build() is called, at the latest
    // at the frame's first use. Until then the frame is an empty box that holds how to build them.
    enum class Controls { AtOnce, Later };

    // Every service is required. Over closes the line through line, which shows it.
    SendFile(SerialPort *port, LineState *line, Terminal *terminal, MessageBox *messages, FileSystem *files,
        QWidget *frameParent, Controls controls = Controls::AtOnce);
    ~SendFile() override;

    SSFrame *frame() const { return m_frame; }
    // The clock by which the echo shows the send, a frame at a time: for tests that count its frames.
    // Null until the frame's controls are built.
    const QTimer *echoClock() const { return m_echoTimer; }
    // Builds the frame's controls unless they are built: the lists read the file system, the line
    // edits lay out their text. Emits built() when it has.
    void build();
    // The top-row Download once the line is open: shows the frame, the focus in Choose.
    void showFrame();
    // Click on the frame's Download: sends the file named in Choose, once it is read. A file still
    // being read from an earlier click is given up.
    void downloadClick();
    // Click on Over: gives up a file being read, stops a send under way, closes the port, hides the frame.
    void cancelClick();

signals:
    void built();
    // A click on the frame's Download has come to its end: the file is on its way, or a message has
    // said why not. A read given up ends nothing.
    void downloadSettled();

private:
    // What build() builds, once: the frame runs it.
    void buildControls();
    void fileRead(const FileSystemError &error, const QByteArray &sentdata);
    void refused(const QString &text, const QString &informative);
    // The send ends with the line: the echo with what had left, the bar at once.
    void lineClosed();
    void openFailed(const FileSystemError &error);
    void showMessage(const QString &text, const QString &informative);
    void showStillReading();
    void stopReading();
    void placeBar();
    void startProgress(qint64 total);
    void updateProgress();
    void stopProgress();
    // The terminal shows the bytes of the send that have left the machine; it stops when all have, or
    // when the line has closed, with what had left by then.
    void showEcho();
    // The board's text is about to show: the send's bytes that went before it show first.
    void boardSpeaks();
    void echoUpTo(qint64 count);
    void stopEcho();
    // How many of the send's bytes have left the machine, as the port counts them.
    qint64 sentOfThisSend() const;

    SerialPort *m_port = nullptr;
    LineState *m_line = nullptr;
    Terminal *m_terminal = nullptr;
    MessageBox *m_messages = nullptr;
    FileSystem *m_files = nullptr;
    SSFrame *m_frame = nullptr;

    DriveList *m_drvList = nullptr;
    DirList *m_dirList = nullptr;
    FileList *m_filList = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_cancel = nullptr;
    QLineEdit *m_txtSearchSpec = nullptr;
    QLineEdit *m_choose = nullptr;
    Browser *m_browser = nullptr;

    QProgressBar *m_progress = nullptr;
    QTimer *m_progressTimer = nullptr;
    bool m_sending = false;
    qint64 m_total = 0; // bytes of the send
    qint64 m_end = 0; // the port's outputWritten() right after the send's write

    FileReader *m_reader = nullptr;
    QTimer *m_readingTimer = nullptr; // ticks while the file is being read
    QElapsedTimer m_readingClock;
    bool m_readingShown = false; // the bar says that the file is still being read
    QString m_sendpath; // as given by Choose
    QString m_tried; // the path read, as shown to the user

    QTimer *m_echoTimer = nullptr;
    QByteArray m_echo; // the send's bytes, while they are still to be shown
    QString m_echoName; // its path, as shown
    qint64 m_echoShown = 0;
    bool m_echoing = false;
    QElapsedTimer m_boardSpoke; // since the board's text last showed during the echo
};
