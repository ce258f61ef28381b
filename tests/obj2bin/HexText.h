// SPDX-License-Identifier: MIT
#pragma once

#include "HexRecords.h"

#include <QByteArray>

// Intel HEX text for the converter's tests: records with their checksums, and faults put into them.

inline const QByteArray kEnd = ":00000001FF\n";

// One record with its checksum: type, 16-bit address and the data as hex digits.
inline QByteArray record(int type, int address, const QByteArray &data)
{
    return hexRecord(type, address, data) + "\n";
}

inline QByteArray data(int address, const QByteArray &bytes)
{
    return record(0x00, address, bytes);
}
inline QByteArray linear(int upper)
{
    return record(0x04, 0, QByteArray::number(upper, 16).rightJustified(4, '0'));
}

inline QByteArray filled(int size, char fill = '\xFF')
{
    return QByteArray(size, fill);
}

// count bytes as hex digits, from first up, each one more than the one before.
inline QByteArray counting(int count, int first)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((first + i) & 0xFF));
    return bytes.toHex().toUpper();
}

// A record line with its checksum one below the right one.
inline QByteArray badChecksum(QByteArray line)
{
    const qsizetype at = line.indexOf('\n') - 2;
    const int right = line.mid(at, 2).toInt(nullptr, 16);
    line.replace(at, 2, QByteArray::number((right + 0xFF) & 0xFF, 16).rightJustified(2, '0').toUpper());
    return line;
}

// A line with the character at column (from 1) replaced.
inline QByteArray withCharacter(QByteArray line, int column, char c)
{
    line[column - 1] = c;
    return line;
}

// Full 16-byte records over [from, from + size) of the 4 GiB space (both multiples of 16), with an extended
// linear address record before the first and at each 64 KiB; the bytes count on from seed.
inline QByteArray recordsOver(qint64 from, qint64 size, int seed = 0)
{
    QByteArray input;
    for (qint64 at = from; at < from + size; at += 16) {
        if (at == from || at % 0x10000 == 0)
            input += linear(int(at >> 16));
        input += data(int(at & 0xFFFF), counting(16, seed + int(at / 16 * 7)));
    }
    return input;
}
