// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class Launcher;
class QWidget;

// Opens the maker's web pages in the user's browser by handing a fixed
// command line to program launching, without waiting for it.
class WebLinks {
public:
    static inline const QString productPageCommand =
        QStringLiteral("Explorer http://" TUNVELO_HOST "/Tunvelo/");
    static inline const QString homePageCommand =
        QStringLiteral("Explorer http://" TUNVELO_HOST "/");
    // The window style asked of the launched program: hidden.
    static constexpr int hiddenWindow = 0;

    explicit WebLinks(Launcher& launcher);

    // Each call is one launch. When the launch fails, a small non-modal
    // message near `window` names the page and the reason; the program goes on.
    void openProductPage(QWidget* window);
    void openHomePage(QWidget* window);

private:
    void open(const QString& commandLine, QWidget* window);

    Launcher& m_launcher;
};
