#include "FileChooser.h"

#include "Fonts.h"
#include "Twips.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("SELECT FILE");
const QString kPattern = QStringLiteral("*.hex");
const QColor kBackground(192, 192, 192);
const QColor kText(128, 0, 0);

QPushButton *makeButton(
    const char *name, const QString &caption, QWidget *parent, int left, int top, int width, int height)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    Twips::place(button, left, top, width, height);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, kBackground);
    button->setPalette(palette);
    // Enter in a box of the dialog presses no button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

FileChooser::FileChooser(FileSystem *files, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , m_files(files)
{
    setObjectName(QStringLiteral("getfile"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, kText);
    setPalette(palette);
    setAutoFillBackground(true);
    move(Twips::toPixels(3675), Twips::toPixels(3180));
    setFixedSize(Twips::toPixels(5160), Twips::toPixels(3210));

    m_close = makeButton("Close", QStringLiteral("Cancel"), this, 3960, 1560, 1080, 720);

    m_picture1 = new QWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    Twips::place(m_picture1, 120, 120, 3732, 2892);
    m_picture1->setFocusPolicy(Qt::NoFocus);

    m_txtSearchSpec = new QLineEdit(kPattern, m_picture1);
    m_txtSearchSpec->setObjectName(QStringLiteral("txtSearchSpec"));
    Twips::place(m_txtSearchSpec, 2040, 2040, 1575, 285);
    m_txtSearchSpec->installEventFilter(this);

    m_lblCriteria = new QLabel(QStringLiteral("Search &Criteria:"), m_picture1);
    m_lblCriteria->setObjectName(QStringLiteral("lblCriteria"));
    Twips::place(m_lblCriteria, 0, 0, 1335, 255);
    // The label keeps the platform's text colour; the dialog's own colour is for the dialog.
    QPalette labelPalette = m_lblCriteria->palette();
    labelPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    m_lblCriteria->setPalette(labelPalette);

    m_choose = new QLineEdit(this);
    m_choose->setObjectName(QStringLiteral("Choose"));
    Twips::place(m_choose, 120, 2640, 4935, 375);
    m_choose->setFont(Fonts::roundedBold(9));
    // The access key goes to the next control after the label that takes the focus: Choose.
    m_lblCriteria->setBuddy(m_choose);

    m_ok = makeButton("Ok", QStringLiteral("Ok"), this, 3960, 360, 1095, 735);

    connect(m_ok, &QPushButton::clicked, this, &FileChooser::okClick);
    connect(m_close, &QPushButton::clicked, this, &FileChooser::closeClick);

    setTabOrder();
    load();
    m_close->setFocus();
}

void FileChooser::setTabOrder()
{
    const QList<QWidget *> order { m_close, m_txtSearchSpec, m_choose, m_ok };
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void FileChooser::load() { }

void FileChooser::okClick()
{
    emit chosen(m_choose->text());
    close();
}

void FileChooser::closeClick()
{
    close();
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
