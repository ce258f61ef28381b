#include "DesktopBeeper.h"
#include "FileSystem.h"
#include "FontPreload.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "QtSerialPortAdapter.h"
#include "Twips.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    FontPreload fonts;
    QApplication app(argc, argv);
    // The send frame's line edits lay out their text when built: one in the default face, one in
    // the rounded face, whose families are the same at every size.
    fonts.applicationCreated({ QApplication::font(), Fonts::roundedBold(9) });
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));
    Twips::followFont(QApplication::font());

    DesktopBeeper beeper;
    QtMessageBox messages;
    ProcessStarter starter;
    LocalFileSystem files;
    QtSerialPortAdapter port;

    MainWindow window({ &port, &beeper, &messages, &starter, &files });
    fonts.wait();
    window.show();
    return QApplication::exec();
}
