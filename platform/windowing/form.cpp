#include "form.h"

#include "twips.h"
#include "x11windowstate.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

Qt::WindowFlags flagsFor(BorderStyle border) {
    switch (border) {
    case BorderStyle::None:
        return Qt::Window | Qt::FramelessWindowHint;
    case BorderStyle::FixedToolWindow:
    case BorderStyle::SizableToolWindow:
        return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    return Qt::Window;
}

} // namespace

Form::Form(const FormSettings& settings, QWidget* parent)
    : QWidget(parent, flagsFor(settings.border))
    , m_settings(settings) {
    // Closing a window unloads it; a later show builds it afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves tool windows out of the "last window closed" rule; every form
    // of this program counts, so that the program ends only when none is left.
    setAttribute(Qt::WA_QuitOnClose);
    setWindowTitle(settings.caption);
    if (!settings.icon.isNull())
        setWindowIcon(settings.icon);

    const QSize client(twips::toPixels(settings.clientWidthTwips),
                       twips::toPixels(settings.clientHeightTwips));
    if (settings.border == BorderStyle::SizableToolWindow)
        resize(client);
    else
        setFixedSize(client);
    setMousePointer(settings.pointer);
}

void Form::showModeless() {
    if (!m_placed) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
        m_placed = true;
        if (!m_settings.showInTaskbar)
            x11::setSkipTaskbar(*this);
        if (m_settings.border != BorderStyle::None)
            x11::setCloseButtonOnly(*this, m_settings.border == BorderStyle::SizableToolWindow);
    }
    show();
    raise();
    activateWindow();
}

void Form::setMousePointer(MousePointer pointer) {
    m_pointer = pointer;
    setCursor(pointer == MousePointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
}

void Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_settings.showInTaskbar)
        x11::setSkipTaskbar(*this);
}
