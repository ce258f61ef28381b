// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>

// Intel HEX for tests: record lines with the checksum that makes them right, and what a file puts
// into memory as the board counts it.

// A record line ":LLAAAATT...CC" from the record's bytes (length, address, type, data).
inline QByteArray hexLine(QByteArray raw)
{
    quint8 check = 0;
    for (const char c : raw)
        check = quint8(check + quint8(c));
    raw.append(char(quint8(0x100 - check)));
    return ':' + raw.toHex().toUpper();
}

// One record line, without its line end: type, 16-bit address and the data given in hex digits.
inline QByteArray hexRecord(int type, int address, const QByteArray &hexData)
{
    const QByteArray data = QByteArray::fromHex(hexData);
    QByteArray raw;
    raw.append(char(data.size()));
    raw.append(char((address >> 8) & 0xFF));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(data);
    return hexLine(raw);
}

// What a hex file puts into memory: the data records' bytes, the last record winning.
struct HexImage
{
    int count = 0;
    quint16 sum = 0;
    QMap<int, quint8> bytes; // address -> byte
    QByteArrayList records; // the non-empty lines, without their ends
    int first() const { return bytes.isEmpty() ? 0 : bytes.firstKey(); }
    int last() const { return bytes.isEmpty() ? -1 : bytes.lastKey(); }
};

inline HexImage parseHex(const QByteArray &text)
{
    HexImage image;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        image.records << line;
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        if (!line.startsWith(':') || record.size() < 5 || record.at(3) != 0)
            continue;
        const int length = quint8(record.at(0));
        const int address = (quint8(record.at(1)) << 8) | quint8(record.at(2));
        for (int i = 0; i < length && 4 + i < record.size(); ++i) {
            const auto byte = quint8(record.at(4 + i));
            image.bytes[address + i] = byte;
            image.sum = quint16(image.sum + byte);
            ++image.count;
        }
    }
    return image;
}
