// SPDX-License-Identifier: MIT
#include "FileChooser.h"

#include "Browser.h"
#include "DirList.h"
#include "DriveList.h"
#include "Face.h"
#include "FileList.h"
#include "FileNames.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "TabOrder.h"
#include "Twips.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("SELECT FILE");
const QString kPattern = QStringLiteral("*.hex");
const QString kCannotOpen = QStringLiteral("The directory cannot be opened.");
const QColor kText(128, 0, 0);

QPushButton *makeButton(
    const char *name, const QString &caption, QWidget *parent, int left, int top, int width, int height)
{
    auto *button = Twips::named(new QPushButton(caption, parent), name, left, top, width, height);
    Face::fixButton(button);
    // Enter in a box of the dialog presses no button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

FileChooser::FileChooser(FileSystem *files, MessageBox *messages, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("getfile"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Face::kColour);
    palette.setColor(QPalette::WindowText, kText);
    setPalette(palette);
    setAutoFillBackground(true);
    move(Twips::toPixels(3675), Twips::toPixels(3180));
    setFixedSize(Twips::toPixels(5160), Twips::toPixels(3210));

    m_close = makeButton("Close", QStringLiteral("Cancel"), this, 3960, 1560, 1080, 720);
    buildPicture(files);
    // Made after the container, so that it lies in front of the container's lower band.
    m_choose = Twips::named(new QLineEdit(this), "Choose", 120, 2640, 4935, 375);
    m_choose->setAccessibleName(QStringLiteral("Chosen file"));
    m_choose->setFont(Fonts::roundedBold(9));
    // The access key goes to the next control after the label that takes the focus: Choose.
    m_lblCriteria->setBuddy(m_choose);
    m_ok = makeButton("Ok", QStringLiteral("Ok"), this, 3960, 360, 1095, 735);

    m_browser = new Browser(m_drvList, m_dirList, m_filList, m_txtSearchSpec, m_choose, this);
    connect(m_dirList, &DirList::lostFocus, this, &FileChooser::dirListLostFocus);
    connect(m_dirList, &DirList::openFailed, this, &FileChooser::directoryFailed);
    connect(m_ok, &QPushButton::clicked, this, &FileChooser::okClick);
    connect(m_close, &QPushButton::clicked, this, &FileChooser::closeClick);

    setTabOrder();
    load();
    m_close->setFocus();
}

void FileChooser::buildPicture(FileSystem *files)
{
    m_picture1 = Twips::named(new QWidget(this), "Picture1", 120, 120, 3732, 2892);
    m_picture1->setFocusPolicy(Qt::NoFocus);

    m_drvList = Twips::named(new DriveList(files, m_picture1), "drvList", 2040, 0, 1575, 315);
    m_dirList = Twips::named(new DirList(files, m_picture1), "dirList", 2040, 480, 1575, 1380);
    m_filList = Twips::named(new FileList(files, m_picture1), "filList", 0, 240, 1815, 2175);
    m_txtSearchSpec = Twips::named(new QLineEdit(kPattern, m_picture1), "txtSearchSpec", 2040, 2040, 1575, 285);
    m_txtSearchSpec->setAccessibleName(QStringLiteral("Search criteria"));
    m_txtSearchSpec->installEventFilter(this);

    m_lblCriteria
        = Twips::named(new QLabel(QStringLiteral("Search &Criteria:"), m_picture1), "lblCriteria", 0, 0, 1335, 255);
    // The label stands on the dialog's fixed face, in the face's dark text; the dialog's own text
    // colour is for the dialog.
    QPalette labelPalette = m_lblCriteria->palette();
    labelPalette.setColor(QPalette::Active, QPalette::WindowText, Face::kText);
    labelPalette.setColor(QPalette::Inactive, QPalette::WindowText, Face::kText);
    labelPalette.setColor(QPalette::Disabled, QPalette::WindowText, Face::kDisabledText);
    m_lblCriteria->setPalette(labelPalette);
}

void FileChooser::setTabOrder()
{
    chainTabs({ m_close, m_drvList, m_dirList, m_filList, m_txtSearchSpec, m_choose, m_ok });
}

void FileChooser::load()
{
    m_filList->setPattern(m_txtSearchSpec->text());
}

void FileChooser::okClick()
{
    emit chosen(m_browser->chosenPath());
    close();
}

void FileChooser::closeClick()
{
    close();
}

void FileChooser::dirListLostFocus()
{
    // A directory highlighted but not opened is opened now, before the control that took the focus
    // handles its click: Ok then hands over that directory.
    const QString highlighted = m_dirList->entry(m_dirList->listIndex());
    if (highlighted.isEmpty() || m_dirList->setPath(highlighted))
        return;
    const FileSystemError error = m_dirList->lastError();
    // Read the open directory again, so that an entry that has gone leaves the list.
    m_dirList->setPath(m_dirList->path());
    directoryFailed(error);
}

void FileChooser::directoryFailed(const FileSystemError &error)
{
    // Modeless: a focus change or a click is under way, and must not wait on the box.
    m_messages->showModeless(
        this, Message { kCannotOpen, QStringLiteral("%1: %2").arg(FileNames::display(error.path), error.reason), {} });
}

void FileChooser::txtSearchSpecGotFocus()
{
    m_txtSearchSpec->setSelection(0, int(m_txtSearchSpec->text().size()));
}

bool FileChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_txtSearchSpec && event->type() == QEvent::FocusIn) {
        // Queued, so that a click that gave the focus has placed its caret first and the
        // selection still stands afterwards.
        QMetaObject::invokeMethod(this, &FileChooser::txtSearchSpecGotFocus, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}
