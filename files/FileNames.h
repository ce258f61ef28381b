// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// File names as the file system gives them: bytes, most often UTF-8, but not always (Latin-1 names
// from old archives and FAT media). A name is held as a QString that keeps every byte: valid UTF-8
// is decoded, and each byte outside it becomes the lone surrogate U+DC80 + (byte - 0x80), which no
// valid text holds. encode() gives the bytes back exactly.
namespace FileNames {

// The name or path as held, from the bytes the file system gave.
QString decode(const QByteArray &bytes);
// The bytes to hand the file system for a name or path as held; a name typed by the user is UTF-8.
QByteArray encode(const QString &name);
// The name as the user reads it: each byte that is not UTF-8 shown as its Latin-1 letter, or as
// U+FFFD for the control codes 0x80 to 0x9F. For showing only: it need not encode back.
QString display(const QString &name);
// Whether the name holds bytes that are not UTF-8, so that display() differs from it.
bool hasRawBytes(const QString &name);

} // namespace FileNames
