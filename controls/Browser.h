// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class DirList;
class DriveList;
class FileList;
class QLineEdit;

// The browsing mechanics shared by the SEND BINARY FILE frame and the file chooser: the drive list
// leads the directory list, which leads the file list and `Choose`; a file picked in the file list
// puts its path into `Choose`; the pattern box sets the file list's pattern as the user types.
//
// Each list raises its event inside the change that caused it, so a handler's own settings run
// the next handler nested, before its next step: the drive fall-back rests on this.
class Browser : public QObject
{
    Q_OBJECT

public:
    // Connects the handlers; runs none of them, so `Choose` keeps its text.
    Browser(DriveList *drvList, DirList *dirList, FileList *filList, QLineEdit *txtSearchSpec, QLineEdit *choose,
        QObject *parent = nullptr);

    // Change on drvList: opens the drive's current directory; when the drive cannot be read, the
    // drive list goes back to the drive of the directory still shown, with no message.
    void drvListChange();
    // Change on dirList: the file list and `Choose` follow the open directory.
    void dirListChange();
    // Click on filList: `Choose` gets directory, separator and name, as they are ("//name" in the root).
    void filListClick();
    // Change on txtSearchSpec: the pattern, on every keystroke; `Choose` is left alone.
    void txtSearchSpecChange();

    // The path that `Choose` names, to open by: while the box holds what the browser wrote, unedited
    // by the user, the path as the file system gave it (a name that is not UTF-8 keeps its bytes, see
    // FileNames); else the box's text, as typed.
    QString chosenPath() const;

private:
    // Writes the path into `Choose` in its readable form and keeps it whole for chosenPath().
    void choose(const QString &path);

    DriveList *m_drvList = nullptr;
    DirList *m_dirList = nullptr;
    FileList *m_filList = nullptr;
    QLineEdit *m_txtSearchSpec = nullptr;
    QLineEdit *m_choose = nullptr;
    QString m_written; // the path last written into Choose
    QString m_shown; // and the text it was written as
};
