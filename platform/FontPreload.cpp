#include "FontPreload.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <fontconfig/fontconfig.h>

FontPreload::FontPreload()
    : m_thread([this] {
        FcInit();
        m_applicationReady.acquire();
        if (!QGuiApplication::instance())
            return;
        QFontDatabase::families();
        // Finding a font fills in its families and their fallbacks, which every thread shares.
        for (const QFont &font : std::as_const(m_fonts))
            QFontInfo(font).family();
    })
{ }

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::applicationCreated(const QList<QFont> &fonts)
{
    if (m_released)
        return;
    m_released = true;
    m_fonts = fonts;
    m_applicationReady.release();
}

void FontPreload::wait()
{
    if (!m_thread.joinable())
        return;
    applicationCreated({});
    m_thread.join();
}
