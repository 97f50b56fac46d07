// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/form.h"

#include <QPixmap>

#include <functional>

class QTimer;

// The start-up window: the banner with a rights notice, shown until the splash
// delay has passed or the user clicks it, then handing over to the main window.
class SplashWindow : public Form {
    Q_OBJECT
public:
    // How long the splash stays without input.
    static constexpr int delayMs = 1259;

    // `showMainWindow` shows the main window; it may throw, and the failure
    // then gets the default treatment with the splash still on the screen.
    explicit SplashWindow(std::function<void()> showMainWindow, QWidget* parent = nullptr);

    [[nodiscard]] QTimer& timer() const { return *m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Shows the main window, then unloads the splash. Runs once.
    void handOver();

    std::function<void()> m_showMainWindow;
    QPixmap m_banner;
    QTimer* m_timer = nullptr;
    bool m_pressed = false;
    bool m_handedOver = false;
};
