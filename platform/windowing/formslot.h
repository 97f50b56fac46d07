// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/form.h"

#include <QPointer>

#include <functional>
#include <utility>

// The single instance of a window: created (and loaded) on first use, gone
// when the user closes it, and built afresh from its stored settings by the
// next use.
template <typename T> class FormSlot {
public:
    explicit FormSlot(std::function<T*()> create)
        : m_create(std::move(create)) {}
    // A window still loaded when the program ends goes with its slot.
    ~FormSlot() { delete m_form.data(); }
    Q_DISABLE_COPY_MOVE(FormSlot)

    // The loaded window, loading it first if needed. Creation may throw; the
    // slot then stays empty.
    T& instance() {
        if (!m_form)
            m_form = m_create();
        return *m_form;
    }

    // Shows the window modeless and without owner; an open window stays the
    // same window and comes to the front.
    void show() { instance().showModeless(); }

    [[nodiscard]] T* loaded() const { return m_form.data(); }

private:
    std::function<T*()> m_create;
    QPointer<T> m_form;
};
