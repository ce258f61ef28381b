// SPDX-License-Identifier: MIT
// The baseline of the start-up benchmark: the least a Qt Widgets program does to show one window.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(625, 497);
    window.show();
    return QApplication::exec();
}
