// SPDX-License-Identifier: MIT
#include "DirList.h"

#include "FileNames.h"
#include "FilePattern.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <algorithm>

namespace {

// Shows one directory as an indented chain, from the root down through its parents to the open
// directory, with the subdirectories one step deeper. Each row carries its full path under
// kPathRole, and opening goes by that path, not by the text shown. A double click or Enter reaches
// openEntry(), which calls setPath(); that reads the directory first and rebuilds the rows through
// fill() only when the read succeeded.
constexpr int kPathRole = Qt::UserRole;
const QString kIndent = QStringLiteral("  ");
const QString kRoot = QStringLiteral("/");

QString joined(const QString &directory, const QString &name)
{
    // The root already ends in the separator: without this case "/" and "usr" would give "//usr".
    return directory == kRoot ? kRoot + name : directory + kRoot + name;
}

// The directory and each of its parents, the root first.
QStringList chain(const QString &path)
{
    // "/home/ann" gives "/", "/home" and "/home/ann". For "/" the split yields no names, so the
    // root stands alone.
    QStringList result { kRoot };
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked = kRoot;
    for (const QString &name : names) {
        walked = joined(walked, name);
        result << walked;
    }
    return result;
}

// One of the style's pictures, looked up when it is first drawn or measured: the lookup searches the
// icon theme's folders, which costs milliseconds at start while the list is still hidden.
class StyleIconEngine : public QIconEngine
{
public:
    StyleIconEngine(QStyle *style, QStyle::StandardPixmap which)
        : m_style(style)
        , m_which(which)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QIconEngine *clone() const override { return new StyleIconEngine(*this); }

private:
    const QIcon &icon()
    {
        // A flag rather than a test for a null icon, so a style that has no such picture is asked
        // only once.
        if (!m_resolved) {
            // The style can be destroyed before the first drawing. The QPointer is then null and
            // the application's current style supplies the picture.
            QStyle *style = m_style ? m_style.data() : QApplication::style();
            m_icon = style->standardIcon(m_which);
            m_resolved = true;
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_resolved = false;
};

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
    m_error = m_files->readDirectory(start, &listing);
    // After a failed read the list stays empty and path() is empty; lastError() tells why.
    if (!m_error.failed())
        fill(start, listing);
}

bool DirList::setPath(const QString &path)
{
    // With "/home/ann" open, "../bob" is joined to "/home/ann/../bob" and cleaned to "/home/bob".
    const QString target = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : joined(m_path, path));
    DirectoryListing listing;
    m_error = m_files->readDirectory(target, &listing);
    if (m_error.failed())
        return false;
    // Compared before fill() overwrites m_path, after which the two would be equal.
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
    // The QIcon owns its engine, and its copies in the rows share it, so one lookup of the picture
    // serves every row.
    const QIcon open(new StyleIconEngine(style(), QStyle::SP_DirOpenIcon));
    const QIcon closed(new StyleIconEngine(style(), QStyle::SP_DirClosedIcon));
    const QStringList parents = chain(path);
    QString indent;
    for (const QString &directory : parents) {
        const QString name = directory == kRoot ? kRoot : directory.section(QLatin1Char('/'), -1);
        // Shown readable, kept as the file system named it.
        auto *item = new QListWidgetItem(open, indent + FileNames::display(name), this);
        item->setData(kPathRole, directory);
        item->setToolTip(FileNames::display(directory));
        indent += kIndent;
    }
    // Taken before the subdirectories are added, while the last row is still the open directory:
    // row 2 for "/home/ann".
    const int openRow = count() - 1;
    QStringList names;
    for (const QString &name : listing.directories) {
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
    // A copy of the row's path, since a successful setPath() clears the list and deletes the item
    // it came from.
    const QString target = entry(index);
    // Also reached by Enter with no current row: currentRow() is then -1 and entry() returns an
    // empty string.
    if (target.isEmpty())
        return;
    if (setPath(target))
        return;
    // The second setPath() overwrites m_error. The first failure is saved and put back, so that
    // lastError() agrees with what openFailed() carries.
    const FileSystemError error = m_error;
    // A directory that vanished since it was listed leaves the list when the open one is read again.
    setPath(m_path);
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
        // An accepted key does not travel on to the parent, where a dialog would press its default
        // button.
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
