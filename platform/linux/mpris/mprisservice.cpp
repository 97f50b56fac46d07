// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/mpris/mprisservice.h"

#include "platform/linux/mpris/mprisadaptors.h"
#include "platform/mediaplayer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcMpris, "tunvelo.mpris", QtWarningMsg)

namespace {

const QString busPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

// The properties whose changes are announced. The constant ones never change,
// and Position moves with playback, which clients work out for themselves.
const QStringList announcedNames = {
    QStringLiteral("PlaybackStatus"), QStringLiteral("Metadata"), QStringLiteral("Volume"),
    QStringLiteral("CanPlay"),        QStringLiteral("CanPause"),
};

} // namespace

MprisService::MprisService(MediaPlayer& player, std::function<void()> raise, MprisIdentity identity,
                           QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_raise(std::move(raise))
    , m_identity(std::move(identity))
    , m_connection(std::move(connection))
    , m_announceTimer(new QTimer(this)) {
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);

    m_announceTimer->setSingleShot(true);
    m_announceTimer->setInterval(0);
    connect(m_announceTimer, &QTimer::timeout, this, &MprisService::announceChanges);

    connect(&m_player, &MediaPlayer::stateChanged, this, &MprisService::scheduleAnnouncement);
    connect(&m_player, &MediaPlayer::urlChanged, this, &MprisService::scheduleAnnouncement);
    connect(&m_player, &MediaPlayer::volumeChanged, this, &MprisService::scheduleAnnouncement);
    connect(&m_player, &MediaPlayer::mutedChanged, this, &MprisService::scheduleAnnouncement);
    connect(&m_player, &MediaPlayer::streamTitleChanged, this, &MprisService::scheduleAnnouncement);
    m_announced = announcedProperties();

    if (!m_connection.isConnected()) {
        qCWarning(lcMpris)
            << "no session bus: media keys and shell widgets will not reach the player"
            << m_connection.lastError().message();
        return;
    }
    m_objectRegistered = m_connection.registerObject(QString::fromLatin1(objectPath), this,
                                                     QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered) {
        qCWarning(lcMpris) << "could not publish" << objectPath
                           << m_connection.lastError().message();
        return;
    }
    // Copies of the program are independent players: the first takes the plain
    // name, each later one a name of its own.
    const QString plain = busPrefix + m_identity.busName;
    const QString instance =
        plain + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString& name : {plain, instance}) {
        if (m_connection.registerService(name)) {
            m_serviceName = name;
            break;
        }
    }
    if (m_serviceName.isEmpty())
        qCWarning(lcMpris) << "could not take a bus name:" << m_connection.lastError().message();
}

MprisService::~MprisService() {
    if (!m_serviceName.isEmpty())
        m_connection.unregisterService(m_serviceName);
    if (m_objectRegistered)
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
}

void MprisService::setTrack(int itemNumber, const QString& title) {
    m_trackNumber = itemNumber;
    m_trackTitle = title;
    m_trackUrl = m_player.url();
    scheduleAnnouncement();
}

bool MprisService::isPlaying() const {
    return MediaPlayer::isActive(m_player.state());
}

QString MprisService::playbackStatus() const {
    // Connecting and buffering count as playing: the user asked for sound, and
    // a shell widget should offer to pause it.
    if (isPlaying())
        return QStringLiteral("Playing");
    if (m_player.state() == MediaPlayer::State::Paused)
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
    const QUrl url = m_player.url();
    if (url.isEmpty()) {
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(
                     QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    }
    // Track ids live under a path of the program's own, made from its id.
    const QString base =
        QLatin1Char('/') +
        QString(m_identity.desktopEntry).replace(QLatin1Char('.'), QLatin1Char('/'));
    const bool known = url == m_trackUrl && m_trackNumber > 0;
    const QString trackId = known ? base + QStringLiteral("/Song/") + QString::number(m_trackNumber)
                                  : base + QStringLiteral("/Stream");

    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    map.insert(QStringLiteral("xesam:url"), url.toString());
    // The catalogue's text is the title. Shell widgets show the title and, on
    // the line below, the artist: the stream's own title from its tags goes
    // there, which is where a station's "now playing" usually appears.
    const QString streamTitle = m_player.streamTitle();
    QString title = known ? m_trackTitle : QString();
    if (title.isEmpty())
        title = streamTitle.isEmpty() ? url.fileName() : streamTitle;
    map.insert(QStringLiteral("xesam:title"), title);
    if (!streamTitle.isEmpty() && streamTitle != title)
        map.insert(QStringLiteral("xesam:artist"), QStringList{streamTitle});
    return map;
}

double MprisService::volume() const {
    return m_player.isMuted() ? 0.0 : m_player.volume() / 100.0;
}

void MprisService::setVolume(double volume) {
    if (std::isnan(volume))
        return;
    const int level = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
    // MPRIS has no mute of its own: silence is volume 0, which mutes and keeps
    // the slider where it was, so that the next volume above 0 unmutes.
    if (level == 0) {
        m_player.setMuted(true);
        return;
    }
    m_player.setVolume(level);
    m_player.setMuted(false);
}

qlonglong MprisService::position() const {
    // The player's own position: connecting or buffering adds nothing.
    return std::max<qint64>(0, m_player.positionMs()) * 1000;
}

bool MprisService::canPlay() const {
    return !m_player.url().isEmpty();
}

bool MprisService::canPause() const {
    return !m_player.url().isEmpty();
}

void MprisService::play() {
    if (canPlay() && !isPlaying())
        m_player.play();
}

void MprisService::pause() {
    if (canPause() && isPlaying())
        m_player.pause();
}

void MprisService::playPause() {
    if (isPlaying())
        pause();
    else
        play();
}

void MprisService::stop() {
    const MediaPlayer::State state = m_player.state();
    if (state != MediaPlayer::State::Stopped)
        m_player.stop();
}

void MprisService::raise() {
    if (m_raise)
        m_raise();
}

void MprisService::scheduleAnnouncement() {
    if (!m_announceTimer->isActive())
        m_announceTimer->start();
}

QVariantMap MprisService::announcedProperties() const {
    return {
        {announcedNames[0], playbackStatus()}, {announcedNames[1], metadata()},
        {announcedNames[2], volume()},         {announcedNames[3], canPlay()},
        {announcedNames[4], canPause()},
    };
}

void MprisService::announceChanges() {
    const QVariantMap now = announcedProperties();
    QVariantMap changed;
    for (const QString& name : announcedNames) {
        if (now.value(name) != m_announced.value(name))
            changed.insert(name, now.value(name));
    }
    m_announced = now;
    if (changed.isEmpty() || !m_objectRegistered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(playerInterface) << changed << QStringList();
    m_connection.send(signal);
}
