// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessibleWidget>
#include <limits>

class TerminalView;

// The terminal box as a screen reader meets it: editable text, its characters the box's bytes one
// for one (a byte of value v is U+00v, CR LF between lines), with the caret and the selection.
// The box tells of appended text once a frame, not once a read.
class TerminalAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TerminalAccessible(TerminalView *view);

    // Installs the factory that gives the box this interface; once, later calls do nothing.
    static void install();
    // Offsets are int for assistive technology; text beyond 2 GiB is out of its reach.
    static int toInt(qsizetype offset) { return int(std::min<qsizetype>(offset, std::numeric_limits<int>::max())); }

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TerminalView *view() const;
};
