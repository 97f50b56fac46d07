// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The floor for start-up figures: the least a Qt Widgets program does to put
// a window on screen, with the same toolkit and platform plugin.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tunvelo Bench Floor"));
    window.resize(320, 200);
    window.show();
    return QApplication::exec();
}
