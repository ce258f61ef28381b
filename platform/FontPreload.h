// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QList>
#include <functional>
#include <semaphore>
#include <thread>

// Reads the font configuration and then Qt's font database on a thread of their own, from the first
// line of the program on. Reading them is the longest step of the start; meanwhile the application
// and the main window are built, and the window's first line edit finds the fonts ready or waits
// for the rest.
class FontPreload
{
public:
    // Starts reading the font configuration at once; no QGuiApplication is needed for it. `first`
    // runs on the thread before that.
    explicit FontPreload(const std::function<void()> &first = {});
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    // Once the application exists, the thread goes on to Qt's font database, then finds the fonts
    // that the window uses before it is shown, in their order. `firstFound` runs on the thread as
    // soon as the first is found, before the others.
    void applicationCreated(const QList<QFont> &fonts, std::function<void()> firstFound = {});
    // Returns when `firstFound` has run (at once if the application was never created).
    void waitForFirst();
    // Returns when the thread has finished; called before the application can end.
    void wait();

private:
    std::binary_semaphore m_applicationReady { 0 };
    std::binary_semaphore m_firstFound { 0 };
    bool m_released = false;
    bool m_firstAwaited = false;
    QList<QFont> m_fonts;
    std::function<void()> m_onFirst;
    // Last, so that it starts when the members it uses exist.
    std::thread m_thread;
};
