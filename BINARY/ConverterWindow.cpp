// SPDX-License-Identifier: MIT
#include "ConverterWindow.h"

#include "ConverterLauncher.h"
#include "FileNames.h"
#include "Icons.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "TabOrder.h"
#include "Twips.h"

#include <QLineEdit>

namespace {

const QString kCaption = QStringLiteral("Korvimo");

} // namespace

ConverterWindow::ConverterWindow(ConverterLauncher *launcher, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_launcher(launcher)
{
    setObjectName(QStringLiteral("hexy"));
    setWindowTitle(kCaption);
    setWindowIcon(Icons::converter());
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    // For a window, the geometry is that of its inner area; the frame comes in addition.
    setGeometry(Twips::rect(3165, 3165, 5655, 3045));

    m_command3D1
        = Twips::named(new SSCommand(QStringLiteral("Intel Hex File"), this), "Command3D1", 120, 360, 1815, 495);
    m_command3D2
        = Twips::named(new SSCommand(QStringLiteral("Output Binary File"), this), "Command3D2", 120, 1080, 1815, 495);
    m_command3D3 = Twips::named(new SSCommand(QStringLiteral("Run"), this), "Command3D3", 120, 2400, 1815, 495);
    m_binfile = Twips::named(new QLineEdit(this), "binfile", 2040, 1200, 3495, 285);
    m_binfile->setAccessibleName(QStringLiteral("Output binary file"));
    m_command3D4 = Twips::named(new SSCommand(QStringLiteral("Close"), this), "Command3D4", 3840, 2400, 1695, 495);
    m_hexfile = Twips::named(new QLineEdit(this), "hexfile", 2040, 480, 3495, 285);
    m_hexfile->setAccessibleName(QStringLiteral("Intel hex file"));
    // A path the user edits is the path as typed, even where it reads as the one the chooser gave.
    connect(m_hexfile, &QLineEdit::textEdited, this, [this] {
        m_hexPath.clear();
        m_hexShown.clear();
    });
    m_dosy = Twips::named(new QLineEdit(this), "dosy", 120, 1920, 5415, 285);
    m_dosy->setAccessibleName(QStringLiteral("Command line"));
    m_dosy->setFocusPolicy(Qt::NoFocus);
    m_dosy->hide();

    m_noty = Twips::named(new SSFrame(QStringLiteral("Enter File Name"), this), "noty", 2280, 960, 1575, 855);
    // The note's one colour of its own is black: its caption on a light window, its face under a
    // dark theme, where the caption takes the theme's light text.
    const QColor window = palette().color(QPalette::Window);
    if (window.lightness() >= 128)
        m_noty->setColours(window, Qt::black);
    else
        m_noty->setColours(Qt::black, palette().color(QPalette::WindowText));
    m_command3D5 = Twips::named(new SSCommand(QStringLiteral("Close"), m_noty), "Command3D5", 240, 360, 1095, 375);
    m_noty->hide();
    m_noty->raise();

    connect(m_command3D1, &SSCommand::clicked, this, &ConverterWindow::command3D1Click);
    connect(m_command3D2, &SSCommand::clicked, this, &ConverterWindow::command3D2Click);
    connect(m_command3D3, &SSCommand::clicked, this, &ConverterWindow::command3D3Click);
    connect(m_command3D4, &SSCommand::clicked, this, &ConverterWindow::command3D4Click);
    connect(m_command3D5, &SSCommand::clicked, this, &ConverterWindow::command3D5Click);

    setTabOrder();
    m_command3D1->setFocus();
}

void ConverterWindow::setTabOrder()
{
    // By tab index; dosy and the frame take no focus, and Qt skips the note's button while it is hidden.
    chainTabs({ m_command3D1, m_command3D2, m_command3D3, m_binfile, m_command3D4, m_hexfile, m_command3D5 });
}

void ConverterWindow::setHexFile(const QString &path)
{
    m_hexPath = path;
    m_hexShown = FileNames::display(path);
    m_hexfile->setText(m_hexShown);
}

QString ConverterWindow::hexFile() const
{
    // A name that is not UTF-8 keeps its bytes until the user edits the box.
    const QString text = m_hexfile->text();
    return text == m_hexShown ? m_hexPath : text;
}

void ConverterWindow::command3D1Click()
{
    emit chooserRequested();
}

void ConverterWindow::command3D2Click()
{
    m_noty->show();
}

void ConverterWindow::command3D3Click()
{
    const QString hexFile = this->hexFile();
    const QString binFile = m_binfile->text();
    m_dosy->setText(ConverterProgram::commandLine(FileNames::display(hexFile), binFile));
    m_launcher->launch(hexFile, binFile, this);
}

void ConverterWindow::command3D4Click()
{
    close();
}

void ConverterWindow::command3D5Click()
{
    m_noty->hide();
}
