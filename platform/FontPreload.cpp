// SPDX-License-Identifier: MIT
#include "FontPreload.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <fontconfig/fontconfig.h>

// Loads fonts on one thread, kept in step with its owner by two semaphores. The fonts and callback
// are set before m_applicationReady is released and read after it is acquired, so they need no
// lock. waitForFirst() releases the thread itself if that has not happened, so waiting ends even
// without an application.
FontPreload::FontPreload(const std::function<void()> &first)
    : m_thread([this, first] {
        if (first)
            first();
        FcInit();
        m_applicationReady.acquire();
        bool firstFound = false;
        if (QGuiApplication::instance()) {
            QFontDatabase::families();
            // Finding a font fills in its families and their fallbacks, which every thread shares.
            for (const QFont &font : std::as_const(m_fonts)) {
                QFontInfo(font).family();
                if (!firstFound) {
                    if (m_onFirst)
                        m_onFirst();
                    firstFound = true;
                    m_firstFound.release();
                }
            }
        }
        // With no application or no fonts, the waiter must still be let go.
        if (!firstFound)
            m_firstFound.release();
    })
{ }

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::applicationCreated(const QList<QFont> &fonts, std::function<void()> firstFound)
{
    if (m_released)
        return;
    m_released = true;
    m_fonts = fonts;
    m_onFirst = std::move(firstFound);
    m_applicationReady.release();
}

void FontPreload::waitForFirst()
{
    // The thread releases m_firstFound once, so a second acquire() would block for ever.
    if (m_firstAwaited)
        return;
    m_firstAwaited = true;
    applicationCreated({});
    m_firstFound.acquire();
}

void FontPreload::wait()
{
    if (!m_thread.joinable())
        return;
    waitForFirst();
    m_thread.join();
}
