// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class Browser;
class DirList;
class DriveList;
class FileList;
class FileSystem;
class MessageBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct FileSystemError;

// The file chooser dialog `getfile`: browses to a hex file and hands its path on with Ok. It
// knows nothing of the window that takes the path: that one listens to chosen().
class FileChooser : public QWidget
{
    Q_OBJECT

public:
    // Every service is required.
    FileChooser(FileSystem *files, MessageBox *messages, QWidget *parent = nullptr);

    void okClick(); // "Ok": hands the chosen path over and closes
    void closeClick(); // "Cancel": closes, handing nothing over
    void dirListLostFocus();
    void txtSearchSpecGotFocus();

signals:
    // Ok was pressed: the path Choose names, whatever it holds (see Browser::chosenPath).
    void chosen(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPicture(FileSystem *files);
    void setTabOrder();
    void load();
    void directoryFailed(const FileSystemError &error);

    MessageBox *m_messages = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_picture1 = nullptr;
    DriveList *m_drvList = nullptr;
    DirList *m_dirList = nullptr;
    FileList *m_filList = nullptr;
    QLineEdit *m_txtSearchSpec = nullptr;
    QLabel *m_lblCriteria = nullptr;
    QLineEdit *m_choose = nullptr;
    QPushButton *m_ok = nullptr;
    Browser *m_browser = nullptr;
};
