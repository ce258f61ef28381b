// SPDX-License-Identifier: MIT
#include "DirList.h"

#include "FileNames.h"
#include "FilePattern.h"
#include "LateIcon.h"

#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

namespace {

constexpr int kPathRole = Qt::UserRole;
const QString kIndent = QStringLiteral("  ");
const QString kRoot = QStringLiteral("/");

// The root already ends in a slash, so it gets no second one: "/" and "usr" give "/usr", "/usr"
// and "lib" give "/usr/lib".
QString joined(const QString &directory, const QString &name)
{
    return directory == kRoot ? kRoot + name : directory + kRoot + name;
}

// The directory and each of its parents, the root first.
QStringList chain(const QString &path)
{
    QStringList result { kRoot };
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked = kRoot;
    // For "/usr/lib" the result grows from "/" to "/", "/usr", "/usr/lib"; for "/" there are no
    // names and the root stands alone.
    for (const QString &name : names) {
        walked = joined(walked, name);
        result << walked;
    }
    return result;
}

} // namespace

DirList::DirList(FileSystem *files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setAccessibleName(QStringLiteral("Directory"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { openEntry(row(item)); });
    const QString start = QDir::cleanPath(m_files->workingDirectory());
    DirectoryListing listing;
    // A failed first read leaves the list without rows and the reason in m_error; changed() is not
    // raised here either way.
    m_error = m_files->readDirectory(start, &listing);
    if (!m_error.failed())
        fill(start, listing);
}

// A relative path is taken from the open directory. The directory is read before the list is
// touched, so a failure leaves the rows and m_path as they were and sets only m_error.
bool DirList::setPath(const QString &path)
{
    const QString target = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : joined(m_path, path));
    DirectoryListing listing;
    m_error = m_files->readDirectory(target, &listing);
    if (m_error.failed())
        return false;
    // Compared before fill() overwrites m_path. Reading the open directory again renews the rows
    // but raises no changed(), and a handler of changed() finds the new rows in place.
    const bool moved = target != m_path;
    fill(target, listing);
    if (moved)
        emit changed();
    return true;
}

bool DirList::openDrive(const QString &drive)
{
    return setPath(m_files->currentDirectory(drive));
}

QString DirList::entry(int index) const
{
    const QListWidgetItem *found = item(index);
    return found ? found->data(kPathRole).toString() : QString();
}

void DirList::fill(const QString &path, const DirectoryListing &listing)
{
    m_path = path;
    clear();
    const QIcon open = LateIcon::fromStyle(style(), QStyle::SP_DirOpenIcon);
    const QIcon closed = LateIcon::fromStyle(style(), QStyle::SP_DirClosedIcon);
    const QStringList parents = chain(path);
    QString indent;
    for (const QString &directory : parents) {
        // The last part of the path; the root has none, so it is named outright.
        const QString name = directory == kRoot ? kRoot : directory.section(QLatin1Char('/'), -1);
        // Shown readable, kept as the file system named it.
        auto *item = new QListWidgetItem(open, indent + FileNames::display(name), this);
        item->setData(kPathRole, directory);
        item->setToolTip(FileNames::display(directory));
        indent += kIndent;
    }
    // Must be taken before the subdirectories are added: the last row so far is the open
    // directory, row 2 for "/usr/lib".
    const int openRow = count() - 1;
    QStringList names;
    for (const QString &name : listing.directories) {
        // Leaves out dot names, and with them "." and ".." if listed.
        if (!name.startsWith(QLatin1Char('.')))
            names << name;
    }
    std::sort(names.begin(), names.end(), nameOrder);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(closed, indent + FileNames::display(name), this);
        item->setData(kPathRole, joined(path, name));
    }
    setCurrentRow(openRow);
}

void DirList::openEntry(int index)
{
    // Holds its own copy of the path, since setPath() clears the items. Row -1, when nothing is
    // current, gives an empty path and ends here.
    const QString target = entry(index);
    if (target.isEmpty())
        return;
    if (setPath(target))
        return;
    const FileSystemError error = m_error;
    // A directory that vanished since it was listed leaves the list when the open one is read again.
    setPath(m_path);
    // The second read has overwritten m_error, so the failure that is reported is put back.
    m_error = error;
    emit openFailed(error);
}

void DirList::focusOutEvent(QFocusEvent *event)
{
    // Switching to another program or opening a menu keeps the focus in the window.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit lostFocus();
    QListWidget::focusOutEvent(event);
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openEntry(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
