#include "DesktopBeeper.h"
#include "FileSystem.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "QtSerialPortAdapter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));

    DesktopBeeper beeper;
    QtMessageBox messages;
    ProcessStarter starter;
    LocalFileSystem files;
    QtSerialPortAdapter port;

    MainWindow window({ &port, &beeper, &messages, &starter, &files });
    window.show();
    return QApplication::exec();
}
