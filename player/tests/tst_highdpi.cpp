// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The pictures and the main window at one screen scale, the one QT_SCALE_FACTOR
// names: ctest starts this test once per scale (1, 1.25, 1.5 and 2).
#include "assets/artwork.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/picturecontrol.h"
#include "player/mainwindowlayout.h"
#include "player/tests/mainwindowfixture.h"

#include "test_support/guitestmain.h"
#include <QApplication>
#include <QImageReader>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <optional>

using namespace mainwindowlayout;

namespace {

using Loader = QPixmap (*)();

// The screen's device pixels per logical pixel.
qreal ratio() {
    return qApp->devicePixelRatio();
}

bool twoX() {
    return ratio() > 1.0;
}

QImage premultiplied(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A resource picture read as the file it is, without any choice of version.
QImage resourceImage(const QString& name) {
    QImage image(QStringLiteral(":/tunvelo/") + name);
    image.setDevicePixelRatio(1.0);
    return premultiplied(image);
}

QString twoXName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return name.first(dot) + QStringLiteral("@2x") + name.sliced(dot);
}

// The share of pixels in which some channel differs by more than 2 levels.
double differingShare(const QImage& a, const QImage& b) {
    const QImage x = premultiplied(a);
    const QImage y = premultiplied(b);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const QRgb s = p[column];
            const QRgb t = q[column];
            if (qAbs(qRed(s) - qRed(t)) > 2 || qAbs(qGreen(s) - qGreen(t)) > 2 ||
                qAbs(qBlue(s) - qBlue(t)) > 2 || qAbs(qAlpha(s) - qAlpha(t)) > 2)
                ++differing;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

// The first pixel where `drawn` differs from `picture`, counting only the
// picture's opaque pixels (what lies under its transparent ones is the
// window's business), or nothing when all match.
std::optional<QPoint> firstDifferenceWhereOpaque(const QImage& drawn, const QImage& picture) {
    const QImage d = premultiplied(drawn);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y);
            if (qAlpha(want) == 255 && d.pixel(x, y) != want)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// The program icon's own image of `pixels` square: the .ico's 32-bit one, or
// the 64-pixel PNG.
QImage iconImage(int pixels) {
    if (pixels == 64)
        return resourceImage(QStringLiteral("icon/hicolor/64x64/tunvelo.png"));
    QImageReader ico(QStringLiteral(":/tunvelo/icon/tunvelo.ico"));
    const int count = ico.imageCount();
    for (int i = 0; i < count && ico.jumpToImage(i); ++i) {
        const QImage entry = ico.read();
        if (entry.width() == pixels && entry.depth() == 32 &&
            entry.text(QStringLiteral("_q_icoOrigDepth")) == QStringLiteral("32"))
            return premultiplied(entry);
    }
    return {};
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void pictures_data();
    void pictures();
    void programIcon_data();
    void programIcon();

    void mainWindowDrawsEachPictureAtFullResolution_data();
    void mainWindowDrawsEachPictureAtFullResolution();
    void listShowsEveryLine();
    void greetingFits();

private:
    std::optional<MainWindowFixture> m_f;
};

void TestHighDpi::initTestCase() {
    // The scale under test really is the screen's, or the test proves nothing.
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    QVERIFY2(!factor.isEmpty(), "run with QT_SCALE_FACTOR set");
    QCOMPARE(ratio(), factor.toDouble());

    m_f.emplace();
    m_f->window->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(m_f->window.data()));
    QCOMPARE(m_f->window->devicePixelRatioF(), ratio());
}

void TestHighDpi::pictures_data() {
    QTest::addColumn<Loader>("load");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("pixelArt");

    QTest::addRow("banner") << Loader(&artwork::banner) << QStringLiteral("banner.jpg") << false;
    QTest::addRow("banner gif") << Loader(&artwork::bannerGif) << QStringLiteral("banner.gif")
                                << false;
    QTest::addRow("smiley") << Loader(&artwork::smiley) << QStringLiteral("smiley.gif") << false;
    QTest::addRow("gradient") << Loader(&artwork::gradient) << QStringLiteral("gradient.gif")
                              << false;
    QTest::addRow("portrait") << Loader(&artwork::portrait) << QStringLiteral("portrait.jpg")
                              << false;
    QTest::addRow("flag") << Loader(&artwork::flag) << QStringLiteral("flag-nepal.gif") << false;
    QTest::addRow("bevel horizontal")
        << Loader(&artwork::bevelHorizontal) << QStringLiteral("bevel-horizontal.gif") << true;
    QTest::addRow("bevel vertical")
        << Loader(&artwork::bevelVertical) << QStringLiteral("bevel-vertical.gif") << true;
}

// At 1x each picture is its 1x file. Above 1x it is the @2x file: device
// pixel ratio 2, the 1x picture's logical size, twice its pixels each way,
// and real detail, not the 1x picture scaled up (except the bevel strips,
// pixel art whose 2x version is exactly every pixel doubled).
void TestHighDpi::pictures() {
    QFETCH(Loader, load);
    QFETCH(QString, file);
    QFETCH(bool, pixelArt);

    const QPixmap pixmap = load();
    QVERIFY(!pixmap.isNull());
    const QImage one = resourceImage(file);
    QVERIFY(!one.isNull());
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(one.size()));

    const QImage loaded = premultiplied(pixmap.toImage());
    if (!twoX()) {
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        QCOMPARE(loaded, one);
        return;
    }
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(pixmap.size(), one.size() * 2);
    QImage image = loaded;
    image.setDevicePixelRatio(1.0);
    QCOMPARE(image, resourceImage(twoXName(file)));

    const QImage blocky = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (pixelArt) {
        QCOMPARE(image, blocky);
        return;
    }
    const QImage smooth =
        one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const QImage& scaledUp : {blocky, smooth}) {
        const double share = differingShare(image, scaledUp);
        QVERIFY2(share > 0.1, qPrintable(QStringLiteral("only %1 of the pixels differ from the "
                                                        "1x picture scaled up")
                                             .arg(share)));
    }
}

void TestHighDpi::programIcon_data() {
    QTest::addColumn<int>("logical");
    QTest::addColumn<int>("atOneX");
    QTest::addColumn<int>("atTwoX");

    // At 2x the .ico's 32-pixel image serves 16 logical pixels, and the
    // 64-pixel PNG 32.
    QTest::addRow("16") << 16 << 16 << 32;
    QTest::addRow("32") << 32 << 32 << 64;
}

// The window icon at 2x is drawn from a picture of twice the pixels, not the
// 1x one scaled up; at 1x it is the .ico's own image of that size.
void TestHighDpi::programIcon() {
    QFETCH(int, logical);
    QFETCH(int, atOneX);
    QFETCH(int, atTwoX);

    const QPixmap pixmap = artwork::programIcon().pixmap(QSize(logical, logical));
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(logical, logical));
    if (!qFuzzyCompare(ratio(), 1.0) && !qFuzzyCompare(ratio(), 2.0))
        return; // fractional scales: the icon is scaled from the next size up
    const int pixels = twoX() ? atTwoX : atOneX;
    QCOMPARE(pixmap.size(), QSize(pixels, pixels));
    QImage image = premultiplied(pixmap.toImage());
    image.setDevicePixelRatio(1.0);
    QCOMPARE(image, iconImage(pixels));
}

void TestHighDpi::mainWindowDrawsEachPictureAtFullResolution_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("file");

    for (const ControlPlace& place : controls) {
        if (place.kind != Kind::Picture)
            continue;
        QString file;
        switch (place.art) {
        case Art::Banner:
            file = QStringLiteral("banner.jpg");
            break;
        case Art::Smiley:
            file = QStringLiteral("smiley.gif");
            break;
        case Art::Gradient:
            file = QStringLiteral("gradient.gif");
            break;
        case Art::BevelHorizontal:
            file = QStringLiteral("bevel-horizontal.gif");
            break;
        case Art::BevelVertical:
            file = QStringLiteral("bevel-vertical.gif");
            break;
        case Art::None:
            break;
        }
        QTest::addRow("%s", place.name.data()) << place.objectName() << file;
    }
}

// Each picture control of the real window keeps its logical size and, at 1x
// and 2x, puts the picture's pixels on the screen one for one: the 2x picture
// is neither scaled down nor filtered.
void TestHighDpi::mainWindowDrawsEachPictureAtFullResolution() {
    QFETCH(QString, control);
    QFETCH(QString, file);

    auto* picture = m_f->window->findChild<PictureControl*>(control);
    QVERIFY(picture);
    const QImage one = resourceImage(file);
    QCOMPARE(picture->size(), one.size());

    if (!qFuzzyCompare(ratio(), 1.0) && !qFuzzyCompare(ratio(), 2.0))
        return; // fractional scales: the picture is filtered to the screen's pixels
    const QPixmap drawn = picture->grab();
    QCOMPARE(drawn.devicePixelRatio(), ratio());
    const QImage want = twoX() ? resourceImage(twoXName(file)) : one;
    QCOMPARE(drawn.size(), want.size());
    const std::optional<QPoint> difference = firstDifferenceWhereOpaque(drawn.toImage(), want);
    QVERIFY2(!difference, qPrintable(QStringLiteral("pixel (%1, %2) differs")
                                         .arg(difference.value_or(QPoint()).x())
                                         .arg(difference.value_or(QPoint()).y())));
}

// The list's 316 logical pixels hold its border and all 24 lines of 13
// logical pixels at every scale: no line cut off, no scroll bar.
void TestHighDpi::listShowsEveryLine() {
    QListWidget& list = m_f->window->list();
    QCOMPARE(list.height(), 316);
    QCOMPARE(list.count(), 24);
    const QRect viewport = list.viewport()->rect();
    for (int row = 0; row < list.count(); ++row) {
        const QRect line = list.visualItemRect(list.item(row));
        QCOMPARE(line.height(), 13);
        QVERIFY2(viewport.contains(line),
                 qPrintable(QStringLiteral("line %1 is cut off").arg(row)));
    }
    QVERIFY(!list.verticalScrollBar()->isVisible());
    QVERIFY(!list.horizontalScrollBar()->isVisible());
    // Each line's text fits its 13 pixels in the screen's own font metrics.
    const QFontMetrics metrics(list.font(), list.viewport());
    QVERIFY2(metrics.height() <= 13, qPrintable(QString::number(metrics.height())));
}

// The greeting, broken into lines as the label breaks it, ends inside the
// label at every scale (the label cuts off what does not fit).
void TestHighDpi::greetingFits() {
    auto* label = m_f->window->findChild<LabelControl*>(QStringLiteral("Label1"));
    QVERIFY(label);
    const QFontMetrics metrics(label->font(), label);
    const int flags = static_cast<int>(label->alignment() | Qt::AlignTop) | Qt::TextWordWrap;
    const QRect needed = metrics.boundingRect(label->rect(), flags, label->text());
    QVERIFY2(label->rect().contains(needed),
             qPrintable(QStringLiteral("the greeting needs %1 x %2 pixels, the label has %3 x %4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(label->width())
                            .arg(label->height())));
}

TUNVELO_GUI_TEST_MAIN(TestHighDpi)

#include "tst_highdpi.moc"
