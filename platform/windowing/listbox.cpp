// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/listbox.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimer>

// Narrows QListWidget to a list with one selected entry and adds what a screen reader needs.
// Signals from the model lead to describePositions(), which renumbers the entries; focus that does
// not come from the mouse leads to reportCurrentEntry() through the event loop. The mouse handlers
// and selectionCommand() filter what reaches, or comes back from, the base class.
ListBox::ListBox(QWidget* parent)
    : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    QAbstractItemModel* entries = model();
    connect(entries, &QAbstractItemModel::rowsInserted, this, &ListBox::describePositions);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, &ListBox::describePositions);
    connect(entries, &QAbstractItemModel::rowsMoved, this, &ListBox::describePositions);
    connect(entries, &QAbstractItemModel::modelReset, this, &ListBox::describePositions);
}

ListBox::~ListBox() {
    disconnect(model(), nullptr, this, nullptr);
}

// Rewrites every row, because one change alters the total everywhere: inserting at the top of
// three entries turns "1 of 3" into "2 of 4". setData() emits dataChanged, which is not connected
// here, so this does not call itself.
void ListBox::describePositions() {
    const int total = count();
    for (int row = 0; row < total; ++row)
        item(row)->setData(Qt::AccessibleDescriptionRole,
                           tr("%1 of %2", "place of an entry in the list").arg(row + 1).arg(total));
}

void ListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // A click reports the entry it lands on by itself.
    if (event->reason() != Qt::MouseFocusReason)
        QTimer::singleShot(0, this, &ListBox::reportCurrentEntry);
}

// Runs later than the focus event that queued it, so the focus and the current entry are checked
// again.
void ListBox::reportCurrentEntry() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list != nullptr ? list->tableInterface() : nullptr;
    // The list has a single column, so the cell at column 0 is the whole entry.
    QAccessibleInterface* entry = table != nullptr ? table->cellAt(current.row(), 0) : nullptr;
    if (entry == nullptr)
        return;
    QAccessibleEvent focus(entry, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Accepted, not ignored: Qt would pass an ignored press on to the parent widget.
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    // Only a Deselect for a valid entry is replaced below; other commands pass unchanged.
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    // Qt toggles the selected entry off on Ctrl; a list box keeps its one
    // selected entry until another is chosen.
    if (command.testFlag(QItemSelectionModel::Deselect) && index.isValid())
        return QItemSelectionModel::NoUpdate;
    return command;
}
