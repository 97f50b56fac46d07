// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QListWidget>

// A single-selection list box that answers the primary button only: the
// other buttons neither select an entry nor double-click it, and a Ctrl+click
// (or Ctrl+Space) on the selected entry leaves it selected instead of
// clearing the selection.
//
// For assistive technology each entry is described by its place ("3 of 24"),
// and when the keyboard brings the focus to the list, the entry with the
// focus is reported after the list, so that a screen reader names it (Orca
// reads no entry of a Qt 6.4 list that gains the focus, selected or not).
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    // The model outlives this part of the list: its last signals must not reach it.
    ~ListBox() override;
    Q_DISABLE_COPY_MOVE(ListBox)

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    [[nodiscard]] QItemSelectionModel::SelectionFlags
    selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    void describePositions();
    void reportCurrentEntry();
};
