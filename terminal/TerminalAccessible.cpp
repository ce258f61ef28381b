// SPDX-License-Identifier: MIT
#include "TerminalAccessible.h"

#include "TerminalRules.h"
#include "TerminalView.h"

namespace {

// Qt hands a factory a class name and the object; null tells it that this factory has nothing for
// that class. The cast has no check of its own and rests on the name and widget tests before it.
QAccessibleInterface *interfaceFor(const QString &key, QObject *object)
{
    if (key == QLatin1String("TerminalView") && object && object->isWidgetType())
        return new TerminalAccessible(static_cast<TerminalView *>(object));
    return nullptr;
}

} // namespace

TerminalAccessible::TerminalAccessible(TerminalView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{ }

void TerminalAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(interfaceFor);
}

TerminalView *TerminalAccessible::view() const
{
    // The constructor takes nothing but a TerminalView, so the widget kept by the base class can
    // be cast back without a check.
    return static_cast<TerminalView *>(widget());
}

void *TerminalAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is the second base class, at another address within the object than
    // `this`. The cast makes that adjustment, which a plain `this` turned into void * would lose.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TerminalAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TerminalAccessible::text(QAccessible::Text kind) const
{
    // The value is the whole text, one character for each byte, so offsets into it match those of
    // the text interface.
    if (kind == QAccessible::Value)
        return TerminalRules::toText(view()->text());
    return QAccessibleWidget::text(kind);
}

void TerminalAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    // Line and column become byte offsets, CR LF counting as two. The caret may stand before the
    // anchor, hence the min and max.
    const TerminalDocument &doc = view()->document();
    const qsizetype caret = doc.offset(view()->caret());
    const qsizetype anchor = doc.offset(view()->anchor());
    *startOffset = toInt(std::min(caret, anchor));
    *endOffset = toInt(std::max(caret, anchor));
}

int TerminalAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TerminalAccessible::addSelection(int startOffset, int endOffset)
{
    // The box has one selection, so an added one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TerminalAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void TerminalAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const TerminalDocument &doc = view()->document();
    // The first call sets the end that stays, the second stretches the selection from there; the
    // caret thus ends at endOffset, even when that is the smaller one. Offsets outside the text
    // are clamped by position().
    view()->setCaret(doc.position(startOffset));
    view()->setCaret(doc.position(endOffset), true);
}

int TerminalAccessible::cursorPosition() const
{
    return toInt(view()->document().offset(view()->caret()));
}

void TerminalAccessible::setCursorPosition(int position)
{
    view()->setCaret(view()->document().position(position));
}

QString TerminalAccessible::text(int startOffset, int endOffset) const
{
    const TerminalDocument &doc = view()->document();
    // Checked here because the document would clamp a negative offset and swap a reversed pair,
    // and so return text. An end beyond the text is left to the clamp.
    if (startOffset < 0 || endOffset < startOffset)
        return {};
    return TerminalRules::toText(doc.text(doc.position(startOffset), doc.position(endOffset)));
}

int TerminalAccessible::characterCount() const
{
    return toInt(view()->document().size());
}

QRect TerminalAccessible::characterRect(int offset) const
{
    const QRect local = view()->characterRect(view()->document().position(offset));
    return QRect(view()->mapToGlobal(local.topLeft()), local.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->mapFromGlobal(point);
    if (!view()->rect().contains(local))
        return -1;
    return toInt(view()->document().offset(view()->positionAt(local)));
}

void TerminalAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const TerminalDocument &doc = view()->document();
    // The start comes last, so that it is the end left in view when the range is larger than the
    // box.
    view()->ensureVisible(doc.position(endIndex));
    view()->ensureVisible(doc.position(startIndex));
}

QString TerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One look for the whole text.
    Q_UNUSED(offset)
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
