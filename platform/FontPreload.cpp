#include "FontPreload.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <fontconfig/fontconfig.h>

FontPreload::FontPreload()
    : m_thread([this] {
        FcInit();
        m_applicationReady.acquire();
        if (QGuiApplication::instance())
            QFontDatabase::families();
    })
{ }

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::applicationCreated()
{
    if (m_released)
        return;
    m_released = true;
    m_applicationReady.release();
}

void FontPreload::wait()
{
    if (!m_thread.joinable())
        return;
    applicationCreated();
    m_thread.join();
}
