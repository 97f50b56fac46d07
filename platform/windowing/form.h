// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>

// How a window is framed.
enum class BorderStyle {
    None,              // no frame, no caption bar
    FixedToolWindow,   // narrow caption bar with a close button; not resizable
    SizableToolWindow, // narrow caption bar with a close button; resizable
};

// A window's mouse pointer setting, by its stored code.
enum class MousePointer {
    Default = 0,
    Hourglass = 11,
    Custom = 99, // custom without a picture of its own: shows the ordinary arrow
};

struct FormSettings {
    QString caption;
    BorderStyle border = BorderStyle::None;
    int clientWidthTwips = 0;
    int clientHeightTwips = 0;
    bool showInTaskbar = false;
    QIcon icon;
    MousePointer pointer = MousePointer::Default;
};

// A top-level window of the program: created with its stored settings, shown
// modeless and without an owner, centred on the screen, and destroyed
// (unloaded) when the user closes it. The program ends when the last form is
// gone.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const FormSettings& settings, QWidget* parent = nullptr);

    // Shows the window modeless; the first show centres it on the screen
    // (never off its free area). A window already on the screen is brought to
    // the front, a minimised one restored first.
    void showModeless();

    void setMousePointer(MousePointer pointer);
    [[nodiscard]] MousePointer mousePointer() const { return m_pointer; }
    [[nodiscard]] const FormSettings& settings() const { return m_settings; }

protected:
    void showEvent(QShowEvent* event) override;
    // A window kept out of the taskbar enters it while minimised, so that the
    // user can bring it back (window managers offer minimise whatever the
    // hints say), and leaves it again once restored.
    void changeEvent(QEvent* event) override;

private:
    FormSettings m_settings;
    MousePointer m_pointer = MousePointer::Default;
    bool m_placed = false;
};
