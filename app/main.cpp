#include "DesktopBeeper.h"
#include "FileSystem.h"
#include "FontPreload.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "QtSerialPortAdapter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    FontPreload fonts;
    QApplication app(argc, argv);
    fonts.applicationCreated();
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));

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
