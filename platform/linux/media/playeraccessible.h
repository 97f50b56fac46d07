// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QToolButton>

// A player control that stays in the tab order while it can do nothing, so
// that a listener who tabs to it hears that it is unavailable (and why, from
// its description) instead of missing it: reported unavailable to assistive
// technology, while a disabled widget would be skipped by Tab and never
// heard. It looks as it always did.
class PlayerButton final : public QToolButton {
    Q_OBJECT
public:
    explicit PlayerButton(QWidget* parent);

    void setAvailable(bool available) { m_available = available; }
    [[nodiscard]] bool isAvailable() const { return m_available; }

private:
    bool m_available = true;
};

// How assistive technology sees the media player: the player itself as the
// focus target it is, described by what it does right now (its summary,
// asked whenever a screen reader reads the player, so that no change of it
// is spoken twice: the status line announces the changes), and its
// PlayerButtons, unavailable while they can do nothing.
//
// Installs the interfaces with QAccessible::installFactory; the player calls
// it when made. Safe to call more than once.
void installPlayerAccessibility();
