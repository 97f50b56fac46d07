// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The pictures the windows show, from the program's resources.
//
// Every picture also comes twice as large under Qt's "@2x" name. On a screen
// with more than one device pixel per logical pixel the larger one is loaded,
// with device pixel ratio 2, so that its logical size stays that of the 1x
// picture; at fractional ratios it is drawn scaled down, which keeps more
// detail than scaling the 1x picture up. A QPixmap loaded by name never looks
// for the "@2x" file by itself (only QIcon does), so it is chosen here.
namespace artwork {

// `name` is the 1x picture's file name under the resource prefix.
[[nodiscard]] inline QPixmap picture(const QString& name) {
    const QString path = QStringLiteral(":/tunvelo/") + name;
    if (qGuiApp->devicePixelRatio() <= 1.0)
        return QPixmap(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    QPixmap large(path.first(dot) + QStringLiteral("@2x") + path.sliced(dot));
    if (large.isNull())
        return QPixmap(path);
    large.setDevicePixelRatio(2.0);
    return large;
}

[[nodiscard]] inline QPixmap banner() {
    return picture(QStringLiteral("banner.jpg"));
}
[[nodiscard]] inline QPixmap bannerGif() {
    return picture(QStringLiteral("banner.gif"));
}
[[nodiscard]] inline QPixmap smiley() {
    return picture(QStringLiteral("smiley.gif"));
}
[[nodiscard]] inline QPixmap gradient() {
    return picture(QStringLiteral("gradient.gif"));
}
// The bevel strips' "@2x" versions are the 1x strips with every pixel doubled.
[[nodiscard]] inline QPixmap bevelHorizontal() {
    return picture(QStringLiteral("bevel-horizontal.gif"));
}
[[nodiscard]] inline QPixmap bevelVertical() {
    return picture(QStringLiteral("bevel-vertical.gif"));
}
[[nodiscard]] inline QPixmap portrait() {
    return picture(QStringLiteral("portrait.jpg"));
}
[[nodiscard]] inline QPixmap flag() {
    return picture(QStringLiteral("flag-nepal.gif"));
}
// The .ico holds 16 and 32 pixels; the 64-pixel rendering serves the 32-pixel
// icon on a 2x screen (and the 16-pixel one takes the .ico's 32 pixels).
[[nodiscard]] inline QIcon programIcon() {
    QIcon icon(QStringLiteral(":/tunvelo/icon/tunvelo.ico"));
    icon.addFile(QStringLiteral(":/tunvelo/icon/hicolor/64x64/tunvelo.png"));
    return icon;
}

} // namespace artwork
