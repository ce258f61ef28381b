// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class Browser;
class DirList;
class DriveList;
class FileList;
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
// A send checks the port and reads the whole file before it touches the terminal, queues every byte
// to the port at once and shows the echo before the click ends; the bytes drain while the window
// stays live, with a thin bar along the frame's bottom edge showing how far they are. The bar counts
// bytes that have left the machine, not only the program, and stays until the last one has.
class SendFile : public QObject
{
    Q_OBJECT

public:
    // When the frame's controls are built: with the frame, or when build() is called, at the latest
    // on the first click on the top-row Download. Until then the frame is an empty box.
    enum class Controls { AtOnce, Later };

    // Every service is required. The frame opens and closes the line through line, which shows it.
    SendFile(SerialPort *port, LineState *line, Terminal *terminal, MessageBox *messages, FileSystem *files,
        QWidget *frameParent, Controls controls = Controls::AtOnce);
    ~SendFile() override;

    SSFrame *frame() const { return m_frame; }
    // Builds the frame's controls unless they are built: the lists read the file system, the line
    // edits lay out their text. Emits built() when it has.
    void build();
    bool isBuilt() const { return m_built; }
    // Click on the top-row Download: opens the port if closed, shows the frame, focus in Choose.
    void sendClick();
    // Click on the frame's Download: sends the file named in Choose.
    void downloadClick();
    // Click on Over: stops a send under way, closes the port, hides the frame.
    void cancelClick();

signals:
    void built();

private:
    void openFailed(const FileSystemError &error);
    void showMessage(const QString &text, const QString &informative);
    void startProgress(qint64 total);
    void updateProgress();
    void stopProgress();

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
    bool m_built = false;
    bool m_sending = false;
    qint64 m_total = 0; // bytes of the send
    qint64 m_end = 0; // the port's outputWritten() right after the send's write
};
