// SPDX-License-Identifier: MIT
#pragma once

#include "FileSystem.h"

#include <QListWidget>

// The directory list `dirList`: the open directory, its parents above it and its subdirectories
// below it. A single click highlights an entry; a double click (or Enter) opens it.
class DirList : public QListWidget
{
    Q_OBJECT

public:
    // Opens the working directory.
    explicit DirList(FileSystem *files, QWidget *parent = nullptr);

    // The open directory's full path; a root directory is "/".
    QString path() const { return m_path; }
    // Opens the directory (a relative path counts from the open one). Opening the directory that is
    // already open reads it again and raises nothing. False, with lastError(), when the drive or the
    // directory cannot be read; the list then stays as it was.
    bool setPath(const QString &path);
    // Opens the drive's current directory: the working directory when it lies on that drive, else
    // the drive's root. A drive's mount point is also a directory, so this is an operation of its
    // own: setPath("/") opens the root, openDrive("/") may open the working directory.
    bool openDrive(const QString &drive);
    FileSystemError lastError() const { return m_error; }

    // The row of the highlighted entry; right after a directory is opened, the open directory's row.
    int listIndex() const { return currentRow(); }
    // The full path of the entry at a row, or empty outside the list.
    QString entry(int index) const;
    int entryCount() const { return count(); }

signals:
    // The open directory changed, by the user or by setPath()/openDrive(); raised at once.
    void changed();
    // The list lost the keyboard focus to another control of the window. Qt delivers this before the
    // mouse press or key that moved the focus reaches the control taking it.
    void lostFocus();
    // The user opened an entry that could not be read; the list stays on the open directory.
    void openFailed(const FileSystemError &error);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill(const QString &path, const DirectoryListing &listing);
    void openEntry(int index);

    FileSystem *m_files = nullptr;
    QString m_path;
    FileSystemError m_error;
};
