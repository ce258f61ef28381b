#include "DesktopBeeper.h"
#include "FileSystem.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "QtSerialPortAdapter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QThread>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));

    // Reading the font database is the longest step of the start; it runs beside the building of the
    // window, whose first line edit waits for it.
    const std::unique_ptr<QThread> fonts(QThread::create([] { QFontDatabase::families(); }));
    fonts->start();

    DesktopBeeper beeper;
    QtMessageBox messages;
    ProcessStarter starter;
    LocalFileSystem files;
    QtSerialPortAdapter port;

    MainWindow window({ &port, &beeper, &messages, &starter, &files });
    fonts->wait();
    window.show();
    return QApplication::exec();
}
