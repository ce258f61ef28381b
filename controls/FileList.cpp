#include "FileList.h"

#include <QDir>
#include <QKeyEvent>
#include <algorithm>

namespace {

bool byName(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

FileList::FileList(FileSystem *files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, &FileList::clicked);
    setPath(m_files->workingDirectory());
}

bool FileList::setPath(const QString &path)
{
    const QString target = QDir::cleanPath(path);
    if (target != m_path)
        clearSelection();
    m_path = target;
    DirectoryListing listing;
    m_error = m_files->readDirectory(m_path, &listing);
    m_names = listing.files;
    std::sort(m_names.begin(), m_names.end(), byName);
    relist();
    return !m_error.failed();
}

void FileList::setPattern(const QString &pattern)
{
    m_pattern = FilePattern(pattern);
    relist();
}

void FileList::relist()
{
    const QString selected = fileName();
    clear();
    for (const QString &name : std::as_const(m_names)) {
        if (m_pattern.matches(name))
            addItem(name);
    }
    // Kept when it still shows, as on a second read of the same directory.
    const QList<QListWidgetItem *> same = findItems(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!selected.isEmpty() && !same.isEmpty())
        setCurrentItem(same.first());
    else
        setCurrentRow(-1);
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

QStringList FileList::fileNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    const QString before = fileName();
    // The first arrow selects the entry that has the focus mark, rather than skipping past it.
    if (before.isEmpty() && count() > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        setCurrentRow(std::max(currentRow(), 0));
        emit clicked();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
    if (fileName() != before && !fileName().isEmpty())
        emit clicked();
}
