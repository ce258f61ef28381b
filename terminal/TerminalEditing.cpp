// SPDX-License-Identifier: MIT
#include "TerminalEditing.h"

#include "TerminalRules.h"

#include <algorithm>

namespace TerminalEditing {

namespace {

constexpr uchar kDel = 0x7f;

bool isWordByte(char c)
{
    return uchar(c) > ' ' && uchar(c) != kDel;
}

// From a column, forward past the bytes that are (or are not) of a word.
qsizetype skipForward(QByteArrayView line, qsizetype column, bool word)
{
    while (column < line.size() && isWordByte(line[column]) == word)
        ++column;
    return column;
}

// From a column, back past the bytes before it that are (or are not) of a word.
qsizetype skipBack(QByteArrayView line, qsizetype column, bool word)
{
    while (column > 0 && isWordByte(line[column - 1]) == word)
        --column;
    return column;
}

TextPos nextChar(const TerminalDocument &document, TextPos from)
{
    if (from.column < document.line(from.line).size())
        return { from.line, from.column + 1 };
    return from.line + 1 < document.lineCount() ? TextPos { from.line + 1, 0 } : from;
}

TextPos previousChar(const TerminalDocument &document, TextPos from)
{
    if (from.column > 0)
        return { from.line, from.column - 1 };
    return from.line > 0 ? TextPos { from.line - 1, document.line(from.line - 1).size() } : from;
}

// To the start of the next word; at the end of a line, to the start of the next line.
TextPos nextWord(const TerminalDocument &document, TextPos from)
{
    const QByteArrayView line = document.line(from.line);
    if (from.column == line.size())
        return nextChar(document, from);
    return { from.line, skipForward(line, skipForward(line, from.column, true), false) };
}

// To the start of this word or the one before; at the start of a line, to the end of the line before.
TextPos previousWord(const TerminalDocument &document, TextPos from)
{
    const QByteArrayView line = document.line(from.line);
    if (from.column == 0)
        return previousChar(document, from);
    return { from.line, skipBack(line, skipBack(line, from.column, false), true) };
}

// To another line, as near below the same distance from the line's start as it allows.
TextPos toLine(const TerminalDocument &document, TextPos from, qsizetype line)
{
    line = std::clamp<qsizetype>(line, 0, document.lineCount() - 1);
    return { line, document.columnAt(line, document.x(from)) };
}

} // namespace

TextPos moved(const TerminalDocument &document, TextPos from, Move move, qsizetype pageLines)
{
    switch (move) {
    case Move::NextChar:
        return nextChar(document, from);
    case Move::PreviousChar:
        return previousChar(document, from);
    case Move::NextWord:
        return nextWord(document, from);
    case Move::PreviousWord:
        return previousWord(document, from);
    case Move::NextLine:
        return toLine(document, from, from.line + 1);
    case Move::PreviousLine:
        return toLine(document, from, from.line - 1);
    case Move::NextPage:
        return toLine(document, from, from.line + pageLines);
    case Move::PreviousPage:
        return toLine(document, from, from.line - pageLines);
    case Move::StartOfLine:
        return { from.line, 0 };
    case Move::EndOfLine:
        return { from.line, document.line(from.line).size() };
    case Move::StartOfDocument:
        return {};
    case Move::EndOfDocument:
        return document.end();
    }
    return from;
}

std::pair<TextPos, TextPos> wordAt(const TerminalDocument &document, TextPos at)
{
    const QByteArrayView line = document.line(at.line);
    return { { at.line, skipBack(line, at.column, true) }, { at.line, skipForward(line, at.column, true) } };
}

QString toClipboard(QByteArrayView bytes)
{
    QString text = TerminalRules::toText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QByteArray fromClipboard(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray bytes = TerminalRules::toBytes(text);
    bytes.replace('\n', TerminalRules::kLineBreak.toByteArray());
    return bytes;
}

} // namespace TerminalEditing
