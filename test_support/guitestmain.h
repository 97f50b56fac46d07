// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/fonts.h"

#include <QApplication>
#include <QTest>

// The main() of a widget test: an application that stays up when a test
// closes its last window, with the fonts the program itself registers, running
// every test slot of `TestClass`.
#define TUNVELO_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char* argv[]) {                                                             \
        QApplication app(argc, argv);                                                              \
        QApplication::setQuitOnLastWindowClosed(false);                                            \
        registerWindowsFonts();                                                                    \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
