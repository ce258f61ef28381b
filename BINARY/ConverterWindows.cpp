// SPDX-License-Identifier: MIT
#include "ConverterWindows.h"

#include "ConverterLauncher.h"
#include "ConverterWindow.h"
#include "FileChooser.h"

namespace {

// show() alone does not lift a window that is already open but covered, so it is also raised and
// activated.
void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

ConverterWindows::ConverterWindows(ProgramStarter *starter, MessageBox *messages, FileSystem *files, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_files(files)
    , m_launcher(new ConverterLauncher(starter, messages, this))
{ }

ConverterWindows::~ConverterWindows()
{
    // The windows have no parent, so that they are windows of their own; they go with the converter.
    delete m_chooser;
    // Both pointers are null if the user has already closed the windows, and deleting null does
    // nothing. The launcher, a child of this object, is destroyed only after this body, so it
    // outlives the window that uses it.
    delete m_window;
}

void ConverterWindows::hexbinClick()
{
    bringToFront(ensureWindow());
}

void ConverterWindows::showChooser()
{
    if (!m_chooser) {
        m_chooser = new FileChooser(m_files, m_messages);
        connect(m_chooser, &FileChooser::chosen, this, &ConverterWindows::setHexFile);
    }
    bringToFront(m_chooser);
}

void ConverterWindows::setHexFile(const QString &path)
{
    ensureWindow()->setHexFile(path);
}

ConverterWindow *ConverterWindows::ensureWindow()
{
    // A closed window deletes itself and clears the pointer, so the next call builds and connects
    // a new one.
    if (!m_window) {
        m_window = new ConverterWindow(m_launcher);
        connect(m_window, &ConverterWindow::chooserRequested, this, &ConverterWindows::showChooser);
    }
    return m_window;
}
