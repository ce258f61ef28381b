// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// A file-name pattern as the file list applies it: the wildcards * and ?, letter case ignored,
// several patterns separated by ";" ("*.hex;*.ihx"). "*.*" matches every name, with or without a
// dot, and so does any pattern ending in ".*" for names without a dot ("a*.*" matches "abc"). As in
// a shell, a name that starts with a dot matches only a pattern that starts with one. An empty
// pattern matches every name, so the list does not go blank while the user retypes it.
class FilePattern
{
public:
    explicit FilePattern(const QString &text = QStringLiteral("*.*"));

    QString text() const { return m_text; }
    bool matches(const QString &name) const;

private:
    struct Part
    {
        QRegularExpression whole;
        QRegularExpression withoutDotStar; // valid only for a part ending in ".*"
        bool startsWithDot = false;
    };

    QString m_text;
    QList<Part> m_parts;
    bool m_matchesAll = true; // no pattern given
};

// The order in which the lists show names: letters compared without case, then exactly, so that
// "a.hex" and "A.HEX" keep one order between runs.
bool nameOrder(const QString &a, const QString &b);
