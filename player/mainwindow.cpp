// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "player/mainwindow.h"

#include "assets/artwork.h"
#include "platform/mediaplayer.h"
#include "platform/settingsstore.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/listbox.h"
#include "platform/windowing/picturecontrol.h"
#include "player/catalogue.h"
#include "player/mainwindowlayout.h"
#include "player/playerconfiguration.h"
#include "player/streamurl.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyledItemDelegate>

namespace {

using namespace mainwindowlayout;

// List lines are 13 pixels high, so that the list's 316 pixels hold all 24
// songs and its 2-pixel border without a scroll bar.
constexpr int listLineHeight = 13;
constexpr int listBorder = 2;

class FixedLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), listLineHeight};
    }
};

QPixmap pictureFor(Art art) {
    switch (art) {
    case Art::Banner:
        return artwork::banner();
    case Art::Smiley:
        return artwork::smiley();
    case Art::Gradient:
        return artwork::gradient();
    case Art::BevelHorizontal:
        return artwork::bevelHorizontal();
    case Art::BevelVertical:
        return artwork::bevelVertical();
    case Art::None:
        break;
    }
    return {};
}

QString toQString(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

FormSettings windowSettings() {
    FormSettings settings;
    settings.caption = QStringLiteral("Tunvelo V2");
    settings.border = BorderStyle::FixedToolWindow;
    settings.clientWidthTwips = clientWidth;
    settings.clientHeightTwips = clientHeight;
    settings.showInTaskbar = false;
    settings.icon = artwork::programIcon();
    settings.pointer = MousePointer::Custom;
    return settings;
}

QFont greetingFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Trebuchet MS"), QStringLiteral("Cabin"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(twips::pointsToPixels(14.25));
    font.setWeight(QFont::Bold);
    return font;
}

QFont listFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

} // namespace

MainWindow::MainWindow(MediaPlayerFactory& players, SettingsStore& settings,
                       QString applicationName, QWidget* parent)
    : Form(windowSettings(), parent)
    , m_settings(settings)
    , m_applicationName(std::move(applicationName)) {
    setObjectName(QStringLiteral("Tunvelo"));
    createControls(players);

    // Load: the song catalogue fills the list.
    fillCatalogue(*m_list);
    // Any song of it may be played: the player may get each one's start.
    QList<QUrl> songs;
    for (int row = 0; row < m_list->count(); ++row)
        songs << streamUrl(m_list->item(row)->data(itemNumberRole).toInt());
    m_player->prepareCatalogue(songs);

    // The window opens with the focus on the player, first in tab order.
    m_player->setFocus(Qt::OtherFocusReason);
}

void MainWindow::createControls(MediaPlayerFactory& players) {
    // Windowless controls first, from the bottom of the stack to its top, so
    // that each is drawn over those made before it.
    for (auto place = controls.rbegin(); place != controls.rend(); ++place) {
        const QString name = place->objectName();
        QWidget* control = nullptr;
        if (place->kind == Kind::Picture) {
            auto* picture =
                new PictureControl(pictureFor(place->art), place->left, place->top, this);
            // The two pictures that react say what a click does; the others
            // are decoration, which assistive technology does not see.
            if (place->art == Art::Banner) {
                connect(picture, &Control::clicked, this, &MainWindow::aboutRequested);
                picture->setAccessibleName(tr("About Tunvelo"));
                picture->setAccessibleDescription(tr("Opens the About window"));
            } else if (place->art == Art::Smiley) {
                connect(picture, &Control::clicked, this, &MainWindow::productPageRequested);
                picture->setAccessibleName(tr("Tunvelo product page"));
                picture->setAccessibleDescription(tr("Opens the product page in the web browser"));
            }
            control = picture;
        } else if (place->kind == Kind::Label) {
            control = new LabelControl(toQString(greeting), place->rect(), greetingFont(),
                                       QColor(0xD4, 0xD0, 0xC8), Qt::AlignHCenter, this);
        } else {
            continue;
        }
        control->setObjectName(name);
    }

    // Then the child windows, which lie above every picture and the label.
    m_list = new ListBox(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setAccessibleName(tr("Songs"));
    m_list->setGeometry(controls[0].rect().toPixels());
    m_list->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_list->setLineWidth(listBorder);
    m_list->setFont(listFont());
    m_list->setItemDelegate(new FixedLineDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSortingEnabled(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::ToolTipBase));
    m_list->setPalette(listPalette);
    m_list->setCursor(Qt::ArrowCursor);
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListWidget::doubleClicked, this, &MainWindow::requestPlay);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &MainWindow::hintSelected);

    const ControlPlace& playerPlace = controls.back();
    m_player = players.create(playerconfiguration::mediaPlayerSettings(), this);
    m_player->setObjectName(playerPlace.objectName());
    m_player->setGeometry(playerPlace.rect().toPixels());
    m_player->setCursor(Qt::ArrowCursor);
    connect(m_player, &MediaPlayer::stateChanged, this, &MainWindow::settlePointer);

    // Tab order: the player, then the list. Tab leads from the player through
    // the controls inside it, so the list follows the last of those.
    QWidget* lastOfPlayer = m_player;
    for (QWidget* next = m_player->nextInFocusChain(); m_player->isAncestorOf(next);
         next = next->nextInFocusChain())
        lastOfPlayer = next;
    setTabOrder(lastOfPlayer, m_list);

    // F1, the usual key for help and information, opens the About window as
    // a click on the banner does.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    about->setObjectName(QStringLiteral("aboutShortcut"));
    connect(about, &QShortcut::activated, this, &MainWindow::aboutRequested);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list || watched == m_list->viewport()) {
        if (watched == m_list->viewport() && event->type() == QEvent::ToolTip) {
            // Asked as the tooltip opens, so it is never stale and costs
            // nothing at start-up; the list's default handling then shows it.
            const auto* help = static_cast<QHelpEvent*>(event);
            if (QListWidgetItem* item = m_list->itemAt(help->pos()))
                item->setToolTip(entryToolTip(*item));
        } else if (event->type() == QEvent::MouseMove) {
            // Every movement over the list, with or without a button held,
            // brings it to the front.
            m_list->raise();
            if (watched == m_list->viewport())
                hintPointed(m_list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        } else if (watched == m_list->viewport() && event->type() == QEvent::Leave) {
            hintPointed(nullptr);
        } else if (watched == m_list && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                requestPlay();
        }
    }
    return Form::eventFilter(watched, event);
}

QString MainWindow::entryToolTip(const QListWidgetItem& item) const {
    const QUrl url = streamUrl(item.data(itemNumberRole).toInt());
    return m_player->playsOffline(url) ? tr("Plays offline: kept on this computer")
                                       : tr("Needs the network: not kept on this computer yet");
}

void MainWindow::settlePointer(MediaPlayer::State state) {
    // The hourglass says a song is on its way: it goes once the player plays
    // or gives up. A later underrun while playing does not bring it back.
    const bool underway =
        state == MediaPlayer::State::Connecting || state == MediaPlayer::State::Buffering;
    if (!underway && mousePointer() == MousePointer::Hourglass)
        setMousePointer(settings().pointer);
}

void MainWindow::hintSelected() {
    // The player may fetch the song's start ahead, so that a play request
    // that follows starts without waiting on the network.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    m_player->prepare(
        selected.isEmpty() ? QUrl() : streamUrl(selected.first()->data(itemNumberRole).toInt()));
}

void MainWindow::hintPointed(const QListWidgetItem* item) {
    // Only a move onto another entry is news: the player times the rest on
    // one. Nothing in the list changes.
    const int row = item != nullptr ? m_list->row(item) : -1;
    if (row == m_pointedRow)
        return;
    m_pointedRow = row;
    m_player->preparePointed(item != nullptr ? streamUrl(item->data(itemNumberRole).toInt())
                                             : QUrl());
}

void MainWindow::requestPlay() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return; // nothing chosen yet: nothing to play, nothing to record

    setMousePointer(MousePointer::Hourglass);
    const int position = m_list->row(selected.first());
    // A store that refuses the write has logged why; the song plays all the same.
    m_settings.writeString(m_applicationName, QStringLiteral("Settings"), QStringLiteral("Channel"),
                           QString::number(position));
    const int itemNumber = m_list->item(position)->data(itemNumberRole).toInt();
    m_player->setUrl(streamUrl(itemNumber));
    m_player->setSongName(m_list->item(position)->text());
    Q_EMIT songRequested(itemNumber, m_list->item(position)->text());
    m_player->setFocus(Qt::OtherFocusReason);
}
