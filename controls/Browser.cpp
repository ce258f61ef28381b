// SPDX-License-Identifier: MIT
#include "Browser.h"

#include "DirList.h"
#include "DriveList.h"
#include "FileList.h"
#include "FileNames.h"

#include <QDir>
#include <QLineEdit>

Browser::Browser(DriveList *drvList, DirList *dirList, FileList *filList, QLineEdit *txtSearchSpec, QLineEdit *choose,
    QObject *parent)
    : QObject(parent)
    , m_drvList(drvList)
    , m_dirList(dirList)
    , m_filList(filList)
    , m_txtSearchSpec(txtSearchSpec)
    , m_choose(choose)
{
    connect(m_drvList, &DriveList::changed, this, &Browser::drvListChange);
    connect(m_dirList, &DirList::changed, this, &Browser::dirListChange);
    connect(m_filList, &FileList::clicked, this, &Browser::filListClick);
    connect(m_txtSearchSpec, &QLineEdit::textChanged, this, &Browser::txtSearchSpecChange);
    // A path the user edits is the path as typed, even where it reads as the one written.
    connect(m_choose, &QLineEdit::textEdited, this, [this] {
        m_written.clear();
        m_shown.clear();
    });
}

void Browser::drvListChange()
{
    if (m_dirList->openDrive(m_drvList->drive()))
        return;
    // Raises drvListChange again, nested, for the drive restored; a second failure sets the drive
    // already selected, which raises nothing, and both runs end.
    m_drvList->setDrive(m_dirList->path());
}

void Browser::dirListChange()
{
    m_filList->setPath(m_dirList->path());
    choose(m_dirList->path());
}

void Browser::filListClick()
{
    choose(m_dirList->path() + QDir::separator() + m_filList->fileName());
}

void Browser::txtSearchSpecChange()
{
    m_filList->setPattern(m_txtSearchSpec->text());
}

QString Browser::chosenPath() const
{
    const QString text = m_choose->text();
    return text == m_shown ? m_written : text;
}

void Browser::choose(const QString &path)
{
    m_written = path;
    m_shown = FileNames::display(path);
    m_choose->setText(m_shown);
}
