// SPDX-License-Identifier: MIT
#include "FilePattern.h"

#include <QStringList>

namespace {

const QString kAnyExtension = QStringLiteral(".*");

QRegularExpression wildcard(const QString &pattern)
{
    return QRegularExpression(
        QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption);
}

} // namespace

FilePattern::FilePattern(const QString &text)
    : m_text(text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        m_matchesAll = false;
        Part compiled;
        compiled.whole = wildcard(part);
        // A malformed part ("[") matches nothing.
        if (!compiled.whole.isValid())
            continue;
        if (part.endsWith(kAnyExtension))
            compiled.withoutDotStar = wildcard(part.chopped(kAnyExtension.size()));
        compiled.startsWithDot = part.startsWith(QLatin1Char('.'));
        m_parts << compiled;
    }
}

bool FilePattern::matches(const QString &name) const
{
    const bool hidden = name.startsWith(QLatin1Char('.'));
    if (m_matchesAll)
        return !hidden;
    for (const Part &part : m_parts) {
        if (hidden && !part.startsWithDot)
            continue;
        if (part.whole.match(name).hasMatch())
            return true;
        if (part.withoutDotStar.isValid() && !part.withoutDotStar.pattern().isEmpty()
            && !name.contains(QLatin1Char('.')) && part.withoutDotStar.match(name).hasMatch())
            return true;
    }
    return false;
}

bool nameOrder(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}
