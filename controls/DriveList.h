// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>

class FileSystem;

// The drive list `drvList`: the drives of the file system, one of them selected.
class DriveList : public QComboBox
{
    Q_OBJECT

public:
    // Starts on the drive of the working directory.
    explicit DriveList(FileSystem *files, QWidget *parent = nullptr);

    // The selected drive's mount point.
    QString drive() const;
    // Selects the drive whose volume holds the path; only the volume counts. Selecting the drive
    // already selected raises nothing. False, and nothing changes, when no drive holds the path.
    bool setDrive(const QString &path);
    // Reads the drives again; the selected one stays listed even when it has gone away, since the
    // directory list may still show it.
    void refresh();
    // Reads the drives again before it opens, so that a stick plugged in meanwhile shows.
    void showPopup() override;

signals:
    // The selection changed, by the user or by setDrive(); raised at once, inside the change.
    void changed();

private:
    void select(const QString &drive);

    FileSystem *m_files = nullptr;
    bool m_quiet = false;
};
