// SPDX-License-Identifier: MIT
#include "Converter.h"

#include "ConverterProgram.h"
#include "ConverterWindow.h"
#include "FileChooser.h"

namespace {

// Creates the converter window and the file chooser on demand and carries the chosen path from one
// to the other. Both are held in QPointers and delete themselves on close, so a closed one reads
// as null here and the next request builds and connects a fresh one.
void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

Converter::Converter(ProgramStarter *starter, MessageBox *messages, FileSystem *files, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_files(files)
    , m_launcher(new ConverterLauncher(starter, messages, this))
{ }

Converter::~Converter()
{
    // The windows have no parent, so that they are windows of their own; they go with the converter.
    delete m_chooser;
    delete m_window;
}

void Converter::hexbinClick()
{
    bringToFront(ensureWindow());
}

void Converter::showChooser()
{
    if (!m_chooser) {
        m_chooser = new FileChooser(m_files, m_messages);
        // Connected only on creation, so that one Ok delivers its path once however often the
        // chooser is shown.
        connect(m_chooser, &FileChooser::chosen, this, &Converter::setHexFile);
    }
    bringToFront(m_chooser);
}

void Converter::setHexFile(const QString &path)
{
    ensureWindow()->setHexFile(path);
}

ConverterWindow *Converter::ensureWindow()
{
    if (!m_window) {
        m_window = new ConverterWindow(m_launcher);
        connect(m_window, &ConverterWindow::chooserRequested, this, &Converter::showChooser);
    }
    return m_window;
}
