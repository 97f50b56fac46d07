#include "aboutwindow.h"

#include "aboutwindowlayout.h"
#include "artwork.h"
#include "labelcontrol.h"
#include "picturecontrol.h"
#include "weblinks.h"

namespace {

using namespace aboutwindowlayout;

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

QFont tahoma(double points, QFont::Weight weight, bool italic = false, bool underline = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(twips::pointsToPixels(points));
    font.setWeight(weight);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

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

struct LabelLook {
    std::string_view name;
    QString text;
    QFont font;
    QColor color;
    Qt::Alignment alignment;
};

QList<LabelLook> labelLooks() {
    return {
        {"Label4", QStringLiteral(TUNVELO_HOST), tahoma(8.25, QFont::Normal, false, true),
         QColor(0xC0, 0xFF, 0xFF), Qt::AlignHCenter},
        {"Label3", QStringLiteral("by Rajan Thapa"), tahoma(14.25, QFont::Normal, true),
         QColor(0xC0, 0xFF, 0xC0), Qt::AlignHCenter},
        {"Label2", QStringLiteral("Tunvelo V2"), tahoma(18, QFont::Bold), QColor(0xFF, 0x80, 0xFF),
         Qt::AlignLeft},
        {"Label1",
         QStringLiteral("Tunvelo is an application for listening Nepali Teej Songs online."),
         tahoma(14.25, QFont::Bold), QColor(0xFF, 0xFF, 0xFF), Qt::AlignHCenter},
    };
}

} // namespace

AboutWindow::AboutWindow(WebLinks& links, QWidget* parent)
    : Form(windowSettings(), parent) {
    setObjectName(QStringLiteral("TunveloAbout"));
    const QList<LabelLook> looks = labelLooks();

    // From the bottom of the stack to its top.
    for (auto place = controls.rbegin(); place != controls.rend(); ++place) {
        Control* control = nullptr;
        if (place->kind == Kind::Picture) {
            control = new PictureControl(pictureFor(place->art), place->left, place->top, this);
        } else {
            const auto look = std::find_if(looks.begin(), looks.end(), [&](const LabelLook& l) {
                return l.name == place->name;
            });
            control = new LabelControl(look->text, place->rect(), look->font, look->color,
                                       look->alignment, this);
        }
        control->setObjectName(place->objectName());
        if (place->name == "Label4")
            connect(control, &Control::clicked, this, [this, &links] { links.openHomePage(this); });
    }
}
