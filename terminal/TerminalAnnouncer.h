// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalDocument.h"

#include <QByteArrayView>
#include <utility>

class QObject;

// Tells assistive technology, where one listens, what changes in the box: text appended (once a
// frame, not once a read), text an edit removes and inserts, the text emptied, the caret and the
// selection that moved. Offsets are those of TerminalAccessible.
class TerminalAnnouncer
{
public:
    TerminalAnnouncer(QObject *box, const TerminalDocument &document);

    static bool listening();
    // Text is about to be appended: it is told of from here on, at the next call of tellAppended().
    void appending();
    // Tells of the text appended since it was last told, if any.
    void tellAppended();
    // An edit at an offset took some bytes out and put others in.
    void tellReplaced(qsizetype offset, QByteArrayView removed, QByteArrayView inserted) const;
    // The text is about to be emptied.
    void tellCleared();
    // Tells of appended text, then of a caret or selection that moved since they were last told.
    void tellCaret(TextPos caret, TextPos anchor);

private:
    QObject *m_box;
    const TerminalDocument &m_document;
    // Where the appended text that has not been told of starts (-1: none), and the caret and
    // selection last told of.
    qsizetype m_insertedFrom = -1;
    qsizetype m_toldCaret = 0;
    std::pair<qsizetype, qsizetype> m_toldSelection { 0, 0 };
};
