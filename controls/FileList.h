// SPDX-License-Identifier: MIT
#pragma once

#include "FilePattern.h"
#include "FileSystem.h"

#include <QListWidget>

// The file list `filList`: the files of one directory whose names match a pattern.
class FileList : public QListWidget
{
    Q_OBJECT

public:
    // Lists the working directory under "*.*".
    explicit FileList(FileSystem *files, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    // Lists that directory's matching files. False, with lastError(), when it cannot be read; the
    // list is then empty.
    bool setPath(const QString &path);
    QString pattern() const { return m_pattern.text(); }
    // Lists only the names that match (see FilePattern).
    void setPattern(const QString &pattern);
    FileSystemError lastError() const { return m_error; }

    // The selected entry's name, without directory, as the file system gave it (see FileNames);
    // empty when none is selected.
    QString fileName() const;
    // Every name listed, in list order, as the file system gave them.
    QStringList fileNames() const;

signals:
    // The user selected an entry, with the mouse or the keyboard.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void relist();

    FileSystem *m_files = nullptr;
    QString m_path;
    FilePattern m_pattern;
    QStringList m_names; // every file of the directory, matching or not
    FileSystemError m_error;
    bool m_quiet = false; // the list itself is changing the selection
    bool m_selectedByPress = false; // this mouse press already raised the Click
};
