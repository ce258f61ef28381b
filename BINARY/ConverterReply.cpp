// SPDX-License-Identifier: MIT
#include "ConverterReply.h"

#include "FileNames.h"

#include <QDir>
#include <QStringList>
#include <optional>

namespace {

// A path longer than this loses its middle: the box would otherwise be a wall of one name.
constexpr qsizetype kMaxPath = 240;
// So does a line about neither name, and what follows a name.
constexpr qsizetype kMaxLine = 480;
// Enough for every line a converter writes about one bad file; the rest would only fill the screen.
constexpr qsizetype kMaxText = 4000;

const QString kHexEmpty = QStringLiteral("Intel Hex File is empty: choose or type the file to convert.");
const QString kBinEmpty = QStringLiteral("Output Binary File is empty: type the name of the binary file to write.");
const QString kRelative
    = QStringLiteral("A name without a full path is read and written in the folder the program was started in, %1.");

// What follows the name in a line about it, from its colon on ("NAME: reason", "NAME:LINE: reason");
// none when the line is not about that name.
std::optional<QString> reasonAbout(const QString &line, const QString &name)
{
    if (line.size() <= name.size() || !line.startsWith(name) || line[name.size()] != u':')
        return std::nullopt;
    const QString rest = line.mid(name.size() + 1);
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    const bool about = digits == 0 ? rest.startsWith(u' ') : rest.mid(digits).startsWith(QLatin1String(": "));
    return about ? std::optional<QString>(rest) : std::nullopt;
}

// The system's reasons begin with a capital ("cannot open: No such file or directory"); within a
// line they do not start a sentence. A word in capitals keeps them.
QString lowerAfterColons(QString text)
{
    for (qsizetype at = text.indexOf(QLatin1String(": ")); at >= 0; at = text.indexOf(QLatin1String(": "), at + 2)) {
        const qsizetype letter = at + 2;
        if (letter + 1 < text.size() && text[letter].isUpper() && text[letter + 1].isLower())
            text[letter] = text[letter].toLower();
    }
    return text;
}

QString shownPath(const QString &path)
{
    return ConverterReply::cutMiddle(FileNames::display(path), kMaxPath);
}

// The first lines and the last, within kMaxText.
QStringList keepEnds(QStringList lines)
{
    qsizetype total = 0;
    for (const QString &line : lines)
        total += line.size() + 1;
    if (total <= kMaxText || lines.size() < 2)
        return lines;
    const QString last = lines.takeLast();
    QStringList kept;
    qsizetype used = last.size() + 1 + 40; // and the line that says what was left out
    for (const QString &line : lines) {
        if (used + line.size() + 1 > kMaxText)
            break;
        kept << line;
        used += line.size() + 1;
    }
    const qsizetype leftOut = lines.size() - kept.size();
    kept << (leftOut == 1 ? QStringLiteral("\u2026 1 line left out \u2026")
                          : QStringLiteral("\u2026 %1 lines left out \u2026").arg(leftOut));
    kept << last;
    return kept;
}

} // namespace

namespace ConverterReply {

QString cutMiddle(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength || maxLength < 3)
        return text;
    qsizetype head = (maxLength - 1) / 2;
    qsizetype tail = text.size() - (maxLength - 1 - head);
    // A character outside the first plane is two code units: it is kept whole or left out whole.
    if (text[head - 1].isHighSurrogate())
        --head;
    if (text[tail].isLowSurrogate())
        ++tail;
    return text.left(head) + QChar(0x2026) + text.mid(tail);
}

QString explain(const QByteArray &errorOutput, const Names &names)
{
    QStringList told;
    bool relativeName = false;
    for (const QString &line : FileNames::decode(errorOutput).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The input is opened first: with both boxes empty, the line is about the hex file.
        const QString *name = &names.hexFile;
        std::optional<QString> reason = reasonAbout(trimmed, names.hexFile);
        if (!reason) {
            name = &names.binFile;
            reason = reasonAbout(trimmed, names.binFile);
        }
        if (!reason) {
            told << cutMiddle(FileNames::display(trimmed), kMaxLine);
        } else if (name->isEmpty()) {
            told << (name == &names.hexFile ? kHexEmpty : kBinEmpty);
        } else {
            const bool relative = !QDir::isAbsolutePath(*name);
            relativeName = relativeName || relative;
            const QString path = relative ? QDir(names.folder).filePath(*name) : *name;
            told << shownPath(path) + u':' + cutMiddle(lowerAfterColons(FileNames::display(*reason)), kMaxLine);
        }
    }
    QString text = keepEnds(told).join(u'\n');
    if (relativeName)
        text += QStringLiteral("\n\n") + kRelative.arg(shownPath(names.folder));
    return text;
}

} // namespace ConverterReply
