// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class MediaPlayer;
class QTimer;

// How the program presents itself on the bus.
struct MprisIdentity {
    // The last part of the bus name: org.mpris.MediaPlayer2.<busName>.
    QString busName;
    // The name shell widgets show, e.g. "Tunvelo".
    QString identity;
    // The .desktop file's name without its extension (the application id).
    QString desktopEntry;
};

// Publishes a MediaPlayer on a D-Bus connection under the MPRIS2 interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, so that media keys and shell widgets can read and
// steer it. Takes org.mpris.MediaPlayer2.<busName>, or, when another running
// copy holds that, org.mpris.MediaPlayer2.<busName>.instance<pid>. Every change
// of a published property, whether made over the bus or with the player's own
// controls, is announced with one PropertiesChanged signal once control returns
// to the event loop. Releases its name and object when destroyed.
//
// Lives on the GUI thread; `player` must outlive it (make it a child of the
// player's window).
class MprisService final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

    // `raise` brings the player's window to the front. Without a bus (or when
    // no name can be had) the service logs why and publishes nothing.
    MprisService(MediaPlayer& player, std::function<void()> raise, MprisIdentity identity,
                 QDBusConnection connection = QDBusConnection::sessionBus(),
                 QObject* parent = nullptr);
    ~MprisService() override;
    Q_DISABLE_COPY_MOVE(MprisService)

    // The bus name held, empty when none.
    [[nodiscard]] QString serviceName() const { return m_serviceName; }

    // The song just handed to the player: its item number and the catalogue's
    // text for it, which becomes the title for as long as the player keeps
    // the URL it has now.
    void setTrack(int itemNumber, const QString& title);

    // What the adaptors publish; the MPRIS2 D-Bus interfaces define each.
    [[nodiscard]] const MprisIdentity& identity() const { return m_identity; }
    [[nodiscard]] QString playbackStatus() const;
    [[nodiscard]] QVariantMap metadata() const;
    [[nodiscard]] double volume() const;
    [[nodiscard]] qlonglong position() const;
    [[nodiscard]] bool canPlay() const;
    [[nodiscard]] bool canPause() const;

    // Volume 0..1 on the player's 0..100 scale; 0 mutes, above 0 unmutes.
    void setVolume(double volume);
    void play();
    void pause();
    void playPause();
    void stop();
    void raise();

private:
    void scheduleAnnouncement();
    void announceChanges();
    [[nodiscard]] QVariantMap announcedProperties() const;
    [[nodiscard]] bool isPlaying() const;

    MediaPlayer& m_player;
    std::function<void()> m_raise;
    MprisIdentity m_identity;
    QDBusConnection m_connection;
    QString m_serviceName;
    bool m_objectRegistered = false;

    // The song set by setTrack, valid while the player keeps m_trackUrl.
    int m_trackNumber = 0;
    QString m_trackTitle;
    QUrl m_trackUrl;

    QTimer* m_announceTimer = nullptr;
    QVariantMap m_announced;
};
