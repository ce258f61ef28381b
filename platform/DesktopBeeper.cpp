#include "DesktopBeeper.h"

#include <QApplication>
#include <canberra.h>

DesktopBeeper::DesktopBeeper()
{
    if (ca_context_create(&m_context) != CA_SUCCESS)
        m_context = nullptr;
}

DesktopBeeper::~DesktopBeeper()
{
    if (m_context)
        ca_context_destroy(m_context);
}

void DesktopBeeper::beep()
{
    // Each beep gets its own id, so that beeps in a row are not merged into one sound.
    static uint32_t nextId = 1;
    if (m_context
        && ca_context_play(m_context, nextId++, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION, "Bell", nullptr)
            == CA_SUCCESS)
        return;
    QApplication::beep();
}
