#include "picturecontrol.h"

#include "twips.h"

#include <QPainter>

PictureControl::PictureControl(const QPixmap& picture, int leftTwips, int topTwips, QWidget* parent)
    : Control(parent)
    , m_picture(picture) {
    const QSize size = m_picture.deviceIndependentSize().toSize();
    setGeometry(twips::toPixels(leftTwips), twips::toPixels(topTwips), size.width(), size.height());
}

void PictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
