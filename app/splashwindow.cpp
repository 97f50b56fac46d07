// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/splashwindow.h"

#include "assets/artwork.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/twips.h"
#include "platform/windowing/unhandledfailure.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Shows the banner and a notice until a timer runs out or the user clicks, then brings up the main
// window. Both ways end in handOver(), where a flag lets only the first one through. The main
// window is known here only as a callback, which runs before the splash closes.
FormSettings splashSettings() {
    FormSettings settings;
    settings.caption = QStringLiteral("Tunvelo Startup");
    settings.border = BorderStyle::None;
    settings.clientWidthTwips = 4470;
    settings.clientHeightTwips = 2985;
    settings.showInTaskbar = false;
    settings.icon = artwork::programIcon();
    settings.pointer = MousePointer::Default;
    return settings;
}

// 9.75 points come to 13 pixels.
QFont noticeFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(twips::pointsToPixels(9.75));
    font.setWeight(QFont::Normal);
    return font;
}

// The colour of an inactive window's caption bar in the classic scheme.
const QColor inactiveCaption(0x80, 0x80, 0x80);

} // namespace

SplashWindow::SplashWindow(std::function<void()> showMainWindow, QWidget* parent)
    : Form(splashSettings(), parent)
    , m_showMainWindow(std::move(showMainWindow))
    , m_banner(artwork::bannerGif()) {
    setObjectName(QStringLiteral("TunveloSplash"));

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(delayMs);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::handOver);
    m_timer->start();

    // The label starts at pixel row 184 and is 33 high, so it runs past the window's 199 rows and
    // only its upper 15 show.
    auto* notice =
        new LabelControl(QStringLiteral("Copyright \u00A9 2026 Tunvelo Team"), {0, 2760, 3135, 495},
                         noticeFont(), inactiveCaption, Qt::AlignLeft, this);
    notice->setObjectName(QStringLiteral("Label1"));
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_banner);
}

void SplashWindow::mousePressEvent(QMouseEvent* event) {
    // Assigned and not just set, so pressing another button cancels a left press under way.
    m_pressed = event->button() == Qt::LeftButton;
}

void SplashWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs press and release of the left button with the release inside the window;
    // dragging out before letting go calls it off.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        handOver();
}

void SplashWindow::handOver() {
    // A timer event and a click that come together hand over once.
    if (m_handedOver)
        return;
    // Set before the callback runs, so a click handled during it cannot start a second hand-over.
    m_handedOver = true;
    // The timer is not single-shot and would go on firing.
    m_timer->stop();
    // If the callback throws, close() is not reached and the splash stays. Closing first could
    // leave the application without a window and end it.
    runHandler(this, [this] {
        m_showMainWindow();
        close();
    });
}
