// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class ConverterLauncher;
class QLineEdit;
class SSCommand;
class SSFrame;

// The converter window `hexy`: names a hex file and a binary file and starts the converter on them.
class ConverterWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ConverterWindow(ConverterLauncher *launcher, QWidget *parent = nullptr);

    // The file chooser's Ok writes here; nothing else in the window changes. The box shows the
    // path readable; hexFile() gives it back whole (see FileNames) while the box is not edited.
    void setHexFile(const QString &path);
    QString hexFile() const;

    void command3D1Click(); // "Intel Hex File": asks for the file chooser
    void command3D2Click(); // "Output Binary File": shows the note
    void command3D3Click(); // "Run": starts the converter on the two names
    void command3D4Click(); // "Close": closes the window
    void command3D5Click(); // "Close" in the note: hides the note

signals:
    // Intel Hex File was pressed: the file chooser is wanted.
    void chooserRequested();

private:
    void setTabOrder();

    ConverterLauncher *m_launcher = nullptr;
    SSCommand *m_command3D1 = nullptr;
    SSCommand *m_command3D2 = nullptr;
    SSCommand *m_command3D3 = nullptr;
    QLineEdit *m_binfile = nullptr;
    SSCommand *m_command3D4 = nullptr;
    QLineEdit *m_hexfile = nullptr;
    QLineEdit *m_dosy = nullptr;
    SSFrame *m_noty = nullptr;
    SSCommand *m_command3D5 = nullptr;
    QString m_hexPath; // the path the chooser gave
    QString m_hexShown; // and the text hexfile shows for it
};
