// SPDX-License-Identifier: MIT
#include "FileList.h"

#include "FileNames.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <algorithm>

namespace {

constexpr int kNameRole = Qt::UserRole;

} // namespace

FileList::FileList(FileSystem *files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setAccessibleName(QStringLiteral("Files"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A selection the user makes, by click, drag or key, is a Click; so is a click on the entry
    // already selected.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_quiet || fileName().isEmpty())
            return;
        m_selectedByPress = true;
        emit clicked();
    });
    connect(this, &QListWidget::itemClicked, this, [this] {
        if (!m_selectedByPress)
            emit clicked();
    });
    setPath(m_files->workingDirectory());
}

bool FileList::setPath(const QString &path)
{
    const QString target = QDir::cleanPath(path);
    if (target != m_path) {
        QScopedValueRollback quiet(m_quiet, true);
        clearSelection();
    }
    m_path = target;
    DirectoryListing listing;
    m_error = m_files->readDirectory(m_path, &listing);
    m_names = listing.files;
    std::sort(m_names.begin(), m_names.end(), nameOrder);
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
    QScopedValueRollback quiet(m_quiet, true);
    const QString selected = fileName();
    clear();
    QListWidgetItem *same = nullptr;
    for (const QString &name : std::as_const(m_names)) {
        // The pattern applies to the name as the user reads it; the item keeps the name as it is.
        const QString shown = FileNames::display(name);
        if (!m_pattern.matches(shown))
            continue;
        auto *item = new QListWidgetItem(shown, this);
        item->setData(kNameRole, name);
        if (name == selected)
            same = item;
    }
    // Kept when it still shows, as on a second read of the same directory.
    if (!selected.isEmpty() && same)
        setCurrentItem(same);
    else
        setCurrentRow(-1);
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(kNameRole).toString();
}

QStringList FileList::fileNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->data(kNameRole).toString();
    return names;
}

void FileList::mousePressEvent(QMouseEvent *event)
{
    m_selectedByPress = false;
    QListWidget::mousePressEvent(event);
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    // The first arrow selects the entry that has the focus mark, rather than skipping past it.
    if (fileName().isEmpty() && count() > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        setCurrentRow(std::max(currentRow(), 0));
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
