// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/aboutwindow.h"

#include "about/aboutwindowlayout.h"
#include "about/weblinks.h"
#include "assets/artwork.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/picturecontrol.h"

namespace {

using namespace aboutwindowlayout;

// Builds the About window from the rows of the layout table. The constructor walks the rows, turns
// each into a picture or a label through the small converters here, and wires the row marked
// OpenHomePage to the WebLinks object it was given. The window holds that object by reference
// only, so it must outlive the window.
FormSettings windowSettings() {
    FormSettings settings;
    settings.caption = QStringLiteral("About Tunvelo V2");
    settings.border = BorderStyle::SizableToolWindow;
    settings.clientWidthTwips = clientWidth;
    settings.clientHeightTwips = clientHeight;
    settings.showInTaskbar = false;
    settings.icon = artwork::programIcon();
    settings.pointer = MousePointer::Default;
    return settings;
}

// The size is set in pixels to match the layout's pixel grid: 8.25 points give 11 pixels. DejaVu
// Sans is the fallback where Tahoma is not installed.
QFont tahoma(const TextLook& look) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(twips::pointsToPixels(look.points));
    font.setWeight(look.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(look.italic);
    font.setUnderline(look.underline);
    return font;
}

// A row without art gives a null pixmap. The switch has no default, so a compiler that warns about
// unhandled enum values points out a new Art left out here.
QPixmap pictureFor(Art art) {
    switch (art) {
    case Art::Portrait:
        return artwork::portrait();
    case Art::Flag:
        return artwork::flag();
    case Art::Gradient:
        return artwork::gradient();
    case Art::Banner:
        return artwork::bannerGif();
    case Art::None:
        break;
    }
    return {};
}

} // namespace

AboutWindow::AboutWindow(WebLinks& links, QWidget* parent)
    : Form(windowSettings(), parent) {
    setObjectName(QStringLiteral("TunveloAbout"));
    // From the bottom of the stack to its top.
    for (auto place = controls.rbegin(); place != controls.rend(); ++place) {
        // Qt places a later sibling above an earlier one, so the order of creation alone sets the
        // stacking.
        Control* control = nullptr;
        if (place->kind == Kind::Picture) {
            control = new PictureControl(pictureFor(place->art), place->left, place->top, this);
        } else {
            const TextLook& look = place->look;
            control = new LabelControl(
                QString::fromLatin1(look.text.data(), static_cast<qsizetype>(look.text.size())),
                place->rect(), tahoma(look), QColor::fromRgb(look.rgb),
                look.align == Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft, this);
        }
        control->setObjectName(place->objectName());
        if (place->action == Action::OpenHomePage) {
            // With the window as context object the connection ends when the window is destroyed.
            connect(control, &Control::clicked, this, [this, &links] { links.openHomePage(this); });
            // The web address is the window's one control: it has the focus
            // while the window is open, so Enter or Space opens the page too.
            control->setAccessibleDescription(tr("Opens the home page in the web browser"));
            control->setFocusPolicy(Qt::StrongFocus);
            control->setFocus(Qt::OtherFocusReason);
        }
    }
}
