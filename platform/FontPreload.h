#pragma once

#include <QFont>
#include <QList>
#include <semaphore>
#include <thread>

// Reads the font configuration and then Qt's font database on a thread of their own, from the first
// line of the program on. Reading them is the longest step of the start; meanwhile the application
// and the main window are built, and the window's first line edit finds the fonts ready or waits
// for the rest.
class FontPreload
{
public:
    // Starts reading the font configuration at once; no QGuiApplication is needed for it.
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    // Once the application exists, the thread goes on to Qt's font database, then finds the fonts
    // that the window uses before it is shown.
    void applicationCreated(const QList<QFont> &fonts);
    // Returns when the thread has finished; called before the application can end.
    void wait();

private:
    std::binary_semaphore m_applicationReady { 0 };
    bool m_released = false;
    QList<QFont> m_fonts;
    // Last, so that it starts when the members it uses exist.
    std::thread m_thread;
};
