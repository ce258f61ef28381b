// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// What an inotify watch tells: an event's kinds and the name it is about (empty for the watched file itself).
struct WatchEvent
{
    std::uint32_t mask = 0;
    QString name;
};

// The events that have come on watch (non-blocking) within waitMs; none when nothing came.
inline QList<WatchEvent> waitForEvents(int watch, int waitMs)
{
    QList<WatchEvent> events;
    pollfd ready { watch, POLLIN, 0 };
    if (::poll(&ready, 1, waitMs) <= 0)
        return events;
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        events.append({ event->mask, event->len > 0 ? QFile::decodeName(event->name) : QString() });
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    return events;
}
