// SPDX-License-Identifier: MIT
#include "TerminalAnnouncer.h"

#include "TerminalAccessible.h"
#include "TerminalRules.h"

#include <QAccessible>
#include <algorithm>

// Sends Qt accessibility events on behalf of the box, reading offsets and text from the document
// it refers to, which has to outlive it. appending() must come before the document grows and
// tellAppended() after, since the text beyond the noted size is what gets told. Caret and
// selection are compared with the values last told, so a repeated tellCaret() with nothing moved
// sends nothing.
TerminalAnnouncer::TerminalAnnouncer(QObject *box, const TerminalDocument &document)
    : m_box(box)
    , m_document(document)
{ }

bool TerminalAnnouncer::listening()
{
    return QAccessible::isActive();
}

void TerminalAnnouncer::appending()
{
    // Only the first call since the last telling sets the start, so three reads in a row give one
    // event.
    if (m_insertedFrom < 0 && listening())
        m_insertedFrom = m_document.size();
}

void TerminalAnnouncer::tellAppended()
{
    if (m_insertedFrom < 0)
        return;
    const qsizetype from = m_insertedFrom;
    m_insertedFrom = -1;
    if (!listening() || from >= m_document.size())
        return;
    QAccessibleTextInsertEvent event(m_box, TerminalAccessible::toInt(from),
        TerminalRules::toText(m_document.text(m_document.position(from), m_document.end())));
    QAccessible::updateAccessibility(&event);
}

void TerminalAnnouncer::tellReplaced(qsizetype offset, QByteArrayView removed, QByteArrayView inserted) const
{
    // The removal goes first, as the insertion's offset is one in the text without the removed
    // bytes.
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(m_box, TerminalAccessible::toInt(offset), TerminalRules::toText(removed));
        QAccessible::updateAccessibility(&event);
    }
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(m_box, TerminalAccessible::toInt(offset), TerminalRules::toText(inserted));
        QAccessible::updateAccessibility(&event);
    }
}

void TerminalAnnouncer::tellCleared()
{
    m_insertedFrom = -1;
    if (m_document.size() > 0 && listening()) {
        QAccessibleTextRemoveEvent event(m_box, 0, TerminalRules::toText(m_document.text()));
        QAccessible::updateAccessibility(&event);
    }
    m_toldCaret = 0;
    m_toldSelection = {};
}

void TerminalAnnouncer::tellCaret(TextPos caret, TextPos anchor)
{
    // Appended text first, so that a caret moved into it is told of after the text it stands in.
    tellAppended();
    if (!listening())
        return;
    const qsizetype caretOffset = m_document.offset(caret);
    const qsizetype anchorOffset = m_document.offset(anchor);
    const std::pair selection { std::min(caretOffset, anchorOffset), std::max(caretOffset, anchorOffset) };
    // From one empty selection to another only the caret has moved: { 5, 5 } to { 9, 9 } sends no
    // selection event, { 2, 5 } to { 5, 5 } does.
    if (selection != m_toldSelection
        && (selection.first != selection.second || m_toldSelection.first != m_toldSelection.second)) {
        QAccessibleTextSelectionEvent event(
            m_box, TerminalAccessible::toInt(selection.first), TerminalAccessible::toInt(selection.second));
        event.setCursorPosition(TerminalAccessible::toInt(caretOffset));
        QAccessible::updateAccessibility(&event);
    }
    m_toldSelection = selection;
    if (caretOffset != m_toldCaret) {
        m_toldCaret = caretOffset;
        QAccessibleTextCursorEvent event(m_box, TerminalAccessible::toInt(caretOffset));
        QAccessible::updateAccessibility(&event);
    }
}
