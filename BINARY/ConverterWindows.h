// SPDX-License-Identifier: MIT
#pragma once

#include "ConverterWindow.h"
#include "FileChooser.h"

#include <QObject>
#include <QPointer>

class ConverterLauncher;
class FileSystem;
class MessageBox;
class ProgramStarter;

// Keeps the converter window `hexy` and its file chooser `getfile`: at most one of each, created
// when first wanted and gone when closed.
class ConverterWindows : public QObject
{
    Q_OBJECT

public:
    // Every service is required.
    ConverterWindows(ProgramStarter *starter, MessageBox *messages, FileSystem *files, QObject *parent = nullptr);
    ~ConverterWindows() override;

    // Click on Hex-Bin in the main window: shows the window, creating it if needed.
    void hexbinClick();
    // Intel Hex File in the converter window: shows the chooser, creating it if needed.
    void showChooser();
    // The chooser's Ok: the path goes into hexfile, into a hidden new window if none exists.
    void setHexFile(const QString &path);

    ConverterWindow *window() const { return m_window; }
    FileChooser *chooser() const { return m_chooser; }
    ConverterLauncher *launcher() const { return m_launcher; }

private:
    ConverterWindow *ensureWindow();

    MessageBox *m_messages = nullptr;
    FileSystem *m_files = nullptr;
    ConverterLauncher *m_launcher = nullptr;
    QPointer<ConverterWindow> m_window;
    QPointer<FileChooser> m_chooser;
};
