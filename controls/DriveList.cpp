// SPDX-License-Identifier: MIT
#include "DriveList.h"

#include "FileSystem.h"

#include <QScopedValueRollback>

// Lists the mount points in a combo box and keeps the selection when they are read again. The
// constructor and refresh() set m_quiet while they move the selection themselves, which holds back
// changed(); a choice by the user or by setDrive() raises it.
DriveList::DriveList(FileSystem *files, QWidget *parent)
    : QComboBox(parent)
    , m_files(files)
{
    setAccessibleName(QStringLiteral("Drive"));
    refresh();
    {
        QScopedValueRollback quiet(m_quiet, true);
        // The drives just listed, not a second read of them.
        QStringList listed;
        for (int i = 0; i < count(); ++i)
            listed << itemText(i);
        select(FileSystem::driveOf(listed, m_files->workingDirectory()));
    }
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_quiet)
            emit changed();
    });
}

QString DriveList::drive() const
{
    return currentText();
}

bool DriveList::setDrive(const QString &path)
{
    QStringList known;
    for (int i = 0; i < count(); ++i)
        known << itemText(i);
    QString drive = FileSystem::driveOf(known, path);
    const QString now = FileSystem::driveOf(m_files->drives(), path);
    // A drive mounted inside a listed one (a stick under /media on the root volume) is the better match.
    if (now.size() > drive.size()) {
        // The new drive must be in the box before select() can find it. For "/media/stick/a.hex"
        // the old rows may offer only "/", while the fresh read gives the longer "/media/stick".
        refresh();
        drive = now;
    }
    if (drive.isEmpty())
        return false;
    select(drive);
    return true;
}

void DriveList::select(const QString &drive)
{
    const int index = findText(drive);
    if (index >= 0)
        setCurrentIndex(index);
}

void DriveList::refresh()
{
    // clear() and addItems() both move the current index. The guard restores m_quiet on the early
    // return too.
    QScopedValueRollback quiet(m_quiet, true);
    const QString selected = drive();
    QStringList drives = m_files->drives();
    if (!selected.isEmpty() && !drives.contains(selected)) {
        drives << selected;
        drives.sort();
    }
    QStringList listed;
    for (int i = 0; i < count(); ++i)
        listed << itemText(i);
    if (listed == drives)
        return;
    clear();
    addItems(drives);
    // Filling an empty box selects its first row, so the earlier drive has to be selected again.
    select(selected);
}

void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
