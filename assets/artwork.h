#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The pictures the windows show, from the program's resources.
namespace artwork {

[[nodiscard]] inline QPixmap banner() {
    return QPixmap(QStringLiteral(":/tunvelo/banner.jpg"));
}
[[nodiscard]] inline QPixmap bannerGif() {
    return QPixmap(QStringLiteral(":/tunvelo/banner.gif"));
}
[[nodiscard]] inline QPixmap smiley() {
    return QPixmap(QStringLiteral(":/tunvelo/smiley.gif"));
}
[[nodiscard]] inline QPixmap gradient() {
    return QPixmap(QStringLiteral(":/tunvelo/gradient.gif"));
}
[[nodiscard]] inline QPixmap bevelHorizontal() {
    return QPixmap(QStringLiteral(":/tunvelo/bevel-horizontal.gif"));
}
[[nodiscard]] inline QPixmap bevelVertical() {
    return QPixmap(QStringLiteral(":/tunvelo/bevel-vertical.gif"));
}
[[nodiscard]] inline QPixmap portrait() {
    return QPixmap(QStringLiteral(":/tunvelo/portrait.jpg"));
}
[[nodiscard]] inline QPixmap flag() {
    return QPixmap(QStringLiteral(":/tunvelo/flag-nepal.gif"));
}
[[nodiscard]] inline QIcon programIcon() {
    return QIcon(QStringLiteral(":/tunvelo/icon/tunvelo.ico"));
}

} // namespace artwork
