#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class FileSystem;
class MessageBox;
class ProgramStarter;

// The converter window `hexy`, at most one, created when first shown and gone when closed.
class Converter : public QObject
{
    Q_OBJECT

public:
    Converter(ProgramStarter *starter, MessageBox *messages, FileSystem *files, QObject *parent = nullptr);

    // Click on Hex-Bin in the main window: shows the window, creating it if needed.
    void hexbinClick();
    QWidget *window() const { return m_window; }

private:
    ProgramStarter *m_starter = nullptr;
    MessageBox *m_messages = nullptr;
    FileSystem *m_files = nullptr;
    QPointer<QWidget> m_window;
};
