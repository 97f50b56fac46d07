// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The MPRIS2 service over a fake player, seen from another connection on a
// private session bus (the test runs under dbus-run-session): every read,
// call and signal crosses the real bus daemon.

#include "platform/linux/mpris/mprisservice.h"
#include "test_support/fakes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QtTest>

#include <memory>

namespace {

// Runs an MprisService over a fake player and compares what the player holds with what another bus
// connection reads, calls and hears. Most tests build a fresh fixture, act on the player directly
// or through the bus, then check the opposite side. Calls go through callAndWait, which keeps the
// event loop turning because the service answers in the same thread as the test. Replies pass
// through plain or plainMap so that nested containers compare as ordinary Qt values, and
// ChangeListener collects signals for the announcement test. Fixtures claim the same bus name, so
// one has to be gone before the next test can expect plainName.
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString plainName = QStringLiteral("org.mpris.MediaPlayer2.tunvelotest");
const QString appId = QStringLiteral("org.tunvelo.Tunvelo");
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// The last path segment matters: the untagged row of metadata_data expects "7.mp3" as the title.
const QUrl song7(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/7.mp3"));
const QString song7Text =
    QStringLiteral("Barsa Dinko Teeja Ayo - 24:07 Minutes Dohari with Quelmira");

// Declared ahead because plain and plainMap call each other to reach values at any depth.
QVariantMap plainMap(QVariantMap map);

// Values that arrive over the bus as nested containers come as QDBusArgument.
QVariant plain(const QVariant& value) {
    // Simple values such as strings, doubles and object paths are already decoded and pass through
    // unchanged.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const auto argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    case QDBusArgument::MapType:
        // A dictionary, such as the Metadata property inside its variant, has its own entries
        // unwrapped in turn.
        return plainMap(qdbus_cast<QVariantMap>(argument));
    case QDBusArgument::ArrayType:
        // Arrays are read as strings, the only element type whose contents these tests compare.
        return qdbus_cast<QStringList>(argument);
    default:
        return value;
    }
}

// Works on its own copy, so the caller's map keeps its packed values.
QVariantMap plainMap(QVariantMap map) {
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = plain(it.value());
    return map;
}

// Records the PropertiesChanged signals one bus name sends.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    ChangeListener(QDBusConnection connection, const QString& service) {
        // QDBusConnection matches the slot by its text signature: interface name, changed values
        // and invalidated names, in the order the standard signal carries them. Only signals from
        // this service and object path are delivered.
        const bool connected = connection.connect(
            service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
            SLOT(onChanged(QString, QVariantMap, QStringList)));
        QVERIFY(connected);
    }
    // The list of invalidated names is dropped, so a property announced without its new value does
    // not show up here.
    struct Change {
        QString interface;
        QVariantMap changed;
    };
    // One entry per received signal, oldest first; the tests count entries to tell whether changes
    // were merged.
    QList<Change> changes;

    // The last announced value of `name`, or an invalid QVariant.
    [[nodiscard]] QVariant last(const QString& name) const {
        // Searched from the newest signal back, since a signal carries only some properties. After
        // Volume 0.2 and then a signal with Metadata alone, asking for Volume still gives 0.2.
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->changed.contains(name))
                return it->changed.value(name);
        }
        // An invalid value differs from any expected one, so the QTRY_ checks keep polling until a
        // signal arrives.
        return {};
    }

private Q_SLOTS:
    // Unpacked on arrival, so that the tests can call toMap() on a nested Metadata value.
    void onChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        changes.append({interface, plainMap(changed)});
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. The helpers above the slots speak to the bus from the client side; the fixture
// holds the service side.
class MprisServiceTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the service, which refers to the player and counts
    // into raised, goes first while both still exist.
    struct Fixture {
        // The tests rely on the level these default settings give, 50, which reads as 0.5 on the
        // bus.
        FakeMediaPlayer player{MediaPlayerSettings{}};
        int raised = 0;
        std::unique_ptr<MprisService> service;
    };

    // A service on a connection of its own, so that the test's calls and the
    // service's answers travel through the bus daemon.
    std::unique_ptr<Fixture> makeFixture() {
        auto f = std::make_unique<Fixture>();
        // Asking for a connection name already in use returns the existing connection, so the
        // counter gives each fixture a new one: "service-1", "service-2" and so on. Two services
        // in one test thus compete for the bus name like two programs.
        const QString connectionName = QStringLiteral("service-%1").arg(++m_connections);
        QDBusConnection connection =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        // The callback needs an address that stays put. The Fixture is on the heap, so handing its
        // unique_ptr to the caller does not move it, and the service holding the callback dies
        // with it.
        Fixture* raw = f.get();
        f->service = std::make_unique<MprisService>(
            f->player, [raw] { ++raw->raised; },
            MprisIdentity{QStringLiteral("tunvelotest"), QStringLiteral("Tunvelo"), appId},
            connection);
        return f;
    }

    // Sends one method call and returns its reply, whether a normal answer or an error. Callers
    // check the type where the difference matters.
    QDBusMessage callAndWait(const QString& service, const QString& interface,
                             const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The call has to be asynchronous: a blocking one would stop the event loop that the
        // service needs to answer. The bus call gives up after 5 s, before the 10 s wait below, so
        // a silent service ends as an error reply.
        QDBusPendingCall call = client().asyncCall(message, 5000);
        // On failure the QTRY_ macro returns without a value, which a function returning a
        // QDBusMessage cannot do. The lambda takes that return, and the code goes on to hand back
        // an invalid message, which is not a ReplyMessage either.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 10000);
        }();
        return call.reply();
    }

    // Reads through the standard Get method instead of a QDBusInterface, so no cached or
    // introspected value can stand between the test and the service.
    QVariant property(const QString& service, const QString& interface, const QString& name) {
        const QDBusMessage reply =
            callAndWait(service, propertiesInterface, QStringLiteral("Get"), {interface, name});
        // The error comes back as text, so a failed string comparison prints the bus's own
        // message.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + reply.errorMessage();
        // Get answers with a single variant. The QDBusVariant wrapper comes off first, then
        // whatever container lies inside.
        return plain(reply.arguments().value(0).value<QDBusVariant>().variant());
    }

    QVariant playerProperty(const QString& name) {
        return property(plainName, playerInterface, name);
    }

    // Set expects its third argument as a variant on the wire. Without the QDBusVariant wrapper a
    // double would travel as a bare double and the call's signature would not match.
    QDBusMessage setPlayerProperty(const QString& name, const QVariant& value) {
        return callAndWait(plainName, propertiesInterface, QStringLiteral("Set"),
                           {playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
    }

    QDBusMessage callPlayer(const QString& method) {
        return callAndWait(plainName, playerInterface, method);
    }

    QVariantMap publishedMetadata() { return playerProperty(QStringLiteral("Metadata")).toMap(); }

    // The process's shared session connection, distinct from the named one each fixture opens.
    static QDBusConnection client() { return QDBusConnection::sessionBus(); }

    // Grows across the whole run and is not reset between tests, so a connection name is not used
    // twice.
    int m_connections = 0;

private Q_SLOTS:
    // A failure here makes Qt Test skip the other tests, which would otherwise each fail on their
    // first bus call.
    void initTestCase() { QVERIFY2(client().isConnected(), "run under dbus-run-session"); }

    void publishesWhoItIs() {
        auto f = makeFixture();
        QCOMPARE(f->service->serviceName(), plainName);
        const QDBusMessage reply =
            callAndWait(plainName, propertiesInterface, QStringLiteral("GetAll"), {rootInterface});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The dictionary is an argument of the reply itself, not wrapped in a variant, so it is
        // cast directly instead of going through QDBusVariant.
        const QVariantMap root = plainMap(qdbus_cast<QVariantMap>(reply.arguments().value(0)));
        QCOMPARE(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Tunvelo"));
        QCOMPARE(root.value(QStringLiteral("DesktopEntry")).toString(), appId);
        QCOMPARE(root.value(QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(root.value(QStringLiteral("CanQuit")).toBool(), false);
        QCOMPARE(root.value(QStringLiteral("HasTrackList")).toBool(), false);
        // Only the presence of these two lists is checked, not their contents.
        QVERIFY(root.contains(QStringLiteral("SupportedUriSchemes")));
        QVERIFY(root.contains(QStringLiteral("SupportedMimeTypes")));
    }

    // Before any song: nothing to play, no track; then a song makes both
    // possible. Next, previous and seeking never are.
    void capabilitiesBeforeAndAfterASong() {
        auto f = makeFixture();
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
        QCOMPARE(playerProperty(QStringLiteral("CanPlay")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("CanPause")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("CanControl")).toBool(), true);
        // The track id has to be an object path on the bus. Had it been sent as a string, this
        // conversion would give an empty path and the comparison would fail.
        QCOMPARE(publishedMetadata()
                     .value(QStringLiteral("mpris:trackid"))
                     .value<QDBusObjectPath>()
                     .path(),
                 noTrack);
        QCOMPARE(playerProperty(QStringLiteral("Volume")).toDouble(), 0.5);

        // Play with nothing to play does nothing.
        QCOMPARE(callPlayer(QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
        // A normal reply alone does not show that Play was ignored, so the player is asked as
        // well.
        QCOMPARE(f->player.state(), MediaPlayer::State::Stopped);

        // With startState left at its default, the fake goes straight to Playing when it gets a
        // URL.
        f->player.setUrl(song7);
        for (const char* name : {"CanPlay", "CanPause", "CanControl"})
            QCOMPARE(playerProperty(QString::fromLatin1(name)).toBool(), true);
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanSeek"})
            QCOMPARE(playerProperty(QString::fromLatin1(name)).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("Rate")).toDouble(), 1.0);
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
    }

    void secondCopyTakesAnInstanceName() {
        auto first = makeFixture();
        auto second = makeFixture();
        // Both services live in this process, so the suffix of the second one carries the test's
        // own process id.
        const QString instance =
            plainName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        QCOMPARE(first->service->serviceName(), plainName);
        QCOMPARE(second->service->serviceName(), instance);
        // Each name leads to its own player.
        second->player.setUrl(song7);
        QCOMPARE(property(instance, playerInterface, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));

        // A service that goes releases its name.
        first.reset();
        // The release reaches the client by way of the bus daemon, so it is polled for instead of
        // checked once.
        QTRY_VERIFY(!client().interface()->isServiceRegistered(plainName).value());
        QVERIFY(client().interface()->isServiceRegistered(instance).value());
    }

    // Each row gives the setup and the four published results. Catalogue text takes the title and
    // moves the stream's title to the artist; without it the stream's title is the title, and
    // without either the file name serves.
    void metadata_data() {
        QTest::addColumn<bool>("catalogueTrack");
        QTest::addColumn<QString>("streamTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("artist");
        QTest::addColumn<QString>("trackId");

        // The number given to setTrack ends the track id, here 7. A URL with no catalogue entry
        // gets one fixed id instead.
        const QString songId = QStringLiteral("/org/tunvelo/Tunvelo/Song/7");
        const QString streamId = QStringLiteral("/org/tunvelo/Tunvelo/Stream");
        QTest::addRow("catalogue text, no tags")
            << true << QString() << song7Text << QStringList() << songId;
        QTest::addRow("catalogue text and the stream's title")
            << true << QStringLiteral("Song 7") << song7Text
            << QStringList{QStringLiteral("Song 7")} << songId;
        // Both texts are equal, so the artist stays empty instead of repeating the title.
        QTest::addRow("stream's title same as the text")
            << true << song7Text << song7Text << QStringList() << songId;
        QTest::addRow("URL from elsewhere, tagged")
            << false << QStringLiteral("Song 7") << QStringLiteral("Song 7") << QStringList()
            << streamId;
        QTest::addRow("URL from elsewhere, no tags")
            << false << QString() << QStringLiteral("7.mp3") << QStringList() << streamId;
    }

    void metadata() {
        QFETCH(bool, catalogueTrack);
        QFETCH(QString, streamTitle);
        QFETCH(QString, title);
        QFETCH(QStringList, artist);
        QFETCH(QString, trackId);

        auto f = makeFixture();
        if (catalogueTrack) {
            // The URL comes first because setTrack describes the URL the player has at that
            // moment; a later setUrl drops the description, as the other branch checks.
            f->player.setUrl(song7);
            f->service->setTrack(7, song7Text);
        } else {
            // The title of an earlier song must not stick to a URL it was not given for.
            f->player.setUrl(
                QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3")));
            f->service->setTrack(3, QStringLiteral("Barilai Birchanchhan Maitama"));
            f->player.setUrl(song7);
        }
        // Set last, as tags reach a player after the URL. An empty title stands for a stream
        // without tags.
        f->player.setStreamTitle(streamTitle);

        const QVariantMap map = publishedMetadata();
        QCOMPARE(map.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 trackId);
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), title);
        QCOMPARE(map.value(QStringLiteral("xesam:url")).toString(), song7.toString());
        QCOMPARE(map.value(QStringLiteral("xesam:artist")).toStringList(), artist);
    }

    // Every row starts from a playing song, which transportControls sets up, and lists calls made
    // in order.
    void transportControls_data() {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<MediaPlayer::State>("state");
        QTest::addColumn<QString>("status");

        using S = MediaPlayer::State;
        QTest::addRow("PlayPause pauses")
            << QStringList{QStringLiteral("PlayPause")} << S::Paused << QStringLiteral("Paused");
        QTest::addRow("PlayPause twice resumes")
            << QStringList{QStringLiteral("PlayPause"), QStringLiteral("PlayPause")} << S::Playing
            << QStringLiteral("Playing");
        QTest::addRow("Pause") << QStringList{QStringLiteral("Pause")} << S::Paused
                               << QStringLiteral("Paused");
        // Tells Pause from a toggle: a second call must not resume.
        QTest::addRow("Pause twice stays paused")
            << QStringList{QStringLiteral("Pause"), QStringLiteral("Pause")} << S::Paused
            << QStringLiteral("Paused");
        QTest::addRow("Play while playing")
            << QStringList{QStringLiteral("Play")} << S::Playing << QStringLiteral("Playing");
        QTest::addRow("Stop") << QStringList{QStringLiteral("Stop")} << S::Stopped
                              << QStringLiteral("Stopped");
        // Stopping keeps the URL, so there is still something to start.
        QTest::addRow("Stop then PlayPause starts")
            << QStringList{QStringLiteral("Stop"), QStringLiteral("PlayPause")} << S::Playing
            << QStringLiteral("Playing");
        QTest::addRow("Pause then Play")
            << QStringList{QStringLiteral("Pause"), QStringLiteral("Play")} << S::Playing
            << QStringLiteral("Playing");
        // Methods a stream has no use for answer without changing anything.
        QTest::addRow("Next and Previous")
            << QStringList{QStringLiteral("Next"), QStringLiteral("Previous")} << S::Playing
            << QStringLiteral("Playing");
    }

    void transportControls() {
        QFETCH(QStringList, calls);
        QFETCH(MediaPlayer::State, state);
        QFETCH(QString, status);

        auto f = makeFixture();
        f->player.setUrl(song7);
        // Checked first, because the expected states in the rows hold only from Playing.
        QCOMPARE(f->player.state(), MediaPlayer::State::Playing);
        for (const QString& call : calls) {
            const QDBusMessage reply = callPlayer(call);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        }
        // The player's state and the published text are compared separately, so a call that worked
        // but was published wrongly still fails.
        QCOMPARE(f->player.state(), state);
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), status);
    }

    // The bus uses 0.0 to 1.0, the player whole steps from 0 to 100 plus a separate mute flag. The
    // rows give the value set, then the level, the flag and the value read back.
    void volumeFromTheBus_data() {
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<double>("set");
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<double>("reads");

        QTest::addRow("0.3") << false << 0.3 << 30 << false << 0.3;
        QTest::addRow("1") << false << 1.0 << 100 << false << 1.0;
        // 1.7 would be step 170; it is held to 100 and so reads back as 1.0.
        QTest::addRow("above 1 is 1") << false << 1.7 << 100 << false << 1.0;
        // The level stays at the fixture's 50 while the flag is set, so unmuting can bring it
        // back; the bus reads 0.0 meanwhile.
        QTest::addRow("0 mutes, keeps the level") << false << 0.0 << 50 << true << 0.0;
        QTest::addRow("below 0 mutes") << false << -0.5 << 50 << true << 0.0;
        // 0.004 is 0.4 of a step, which rounds to 0 and counts as a mute, not as level 0.
        QTest::addRow("rounds to 0: mutes") << false << 0.004 << 50 << true << 0.0;
        QTest::addRow("above 0 unmutes") << true << 0.8 << 80 << false << 0.8;
        // 0.426 is 42.6 steps, rounded to 43, so the value read back is 0.43 and not the one that
        // was set.
        QTest::addRow("rounds to the nearest step") << false << 0.426 << 43 << false << 0.43;
    }

    void volumeFromTheBus() {
        QFETCH(bool, mutedBefore);
        QFETCH(double, set);
        QFETCH(int, volume);
        QFETCH(bool, muted);
        QFETCH(double, reads);

        auto f = makeFixture();
        // Done before the bus call, so the row that starts muted shows that a level above 0 clears
        // the flag.
        f->player.setMuted(mutedBefore);
        const QDBusMessage reply = setPlayerProperty(QStringLiteral("Volume"), set);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(f->player.volume(), volume);
        QCOMPARE(f->player.isMuted(), muted);
        QCOMPARE(playerProperty(QStringLiteral("Volume")).toDouble(), reads);
    }

    // The player's own controls move the published volume, and each change is
    // announced; changes made in one go arrive as one signal.
    void changesAreAnnounced() {
        auto f = makeFixture();
        ChangeListener listener(client(), plainName);

        f->player.setVolume(20);
        QTRY_COMPARE(listener.last(QStringLiteral("Volume")), QVariant(0.2));
        QCOMPARE(playerProperty(QStringLiteral("Volume")).toDouble(), 0.2);
        // One change to one property has to give exactly one signal naming nothing else.
        QCOMPARE(listener.changes.size(), 1);
        QCOMPARE(listener.changes.first().interface, playerInterface);
        QCOMPARE(listener.changes.first().changed.keys(), QStringList{QStringLiteral("Volume")});

        f->player.setMuted(true);
        QTRY_COMPARE(listener.last(QStringLiteral("Volume")), QVariant(0.0));
        f->player.setMuted(false);
        // The wait above made 0.0 the newest value, so finding 0.2 again proves that unmuting sent
        // a signal of its own, with level 20 kept.
        QTRY_COMPARE(listener.last(QStringLiteral("Volume")), QVariant(0.2));

        // A song: state, track and abilities change together.
        listener.changes.clear();
        // Both calls run before the event loop turns again. That is what lets the service put
        // state, abilities and track into the single signal expected below.
        f->player.setUrl(song7);
        f->service->setTrack(7, song7Text);
        QTRY_COMPARE(listener.changes.size(), 1);
        const QVariantMap changed = listener.changes.first().changed;
        QCOMPARE(changed.value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
        QCOMPARE(changed.value(QStringLiteral("CanPlay")).toBool(), true);
        QCOMPARE(changed.value(QStringLiteral("CanPause")).toBool(), true);
        QCOMPARE(changed.value(QStringLiteral("Metadata"))
                     .toMap()
                     .value(QStringLiteral("xesam:title"))
                     .toString(),
                 song7Text);

        // The stream's tags arrive later.
        f->player.setStreamTitle(QStringLiteral("Song 7"));
        QTRY_COMPARE(listener.last(QStringLiteral("Metadata"))
                         .toMap()
                         .value(QStringLiteral("xesam:artist"))
                         .toStringList(),
                     QStringList{QStringLiteral("Song 7")});

        // Changes made over the bus are announced too.
        QCOMPARE(callPlayer(QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(listener.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Paused"));
        QCOMPARE(setPlayerProperty(QStringLiteral("Volume"), 0.7).type(),
                 QDBusMessage::ReplyMessage);
        // Leaves the level at 70, the value the undone change below starts from and returns to.
        QTRY_COMPARE(listener.last(QStringLiteral("Volume")), QVariant(0.7));

        // A change undone before control returns to the event loop is no change.
        listener.changes.clear();
        f->player.setVolume(10);
        f->player.setVolume(70);
        // This read also turns the event loop, giving any pending announcement its chance to go
        // out.
        QCOMPARE(playerProperty(QStringLiteral("Volume")).toDouble(), 0.7);
        // The absence of a signal cannot be polled for, so a stray one gets a fixed 100 ms to
        // arrive.
        QTest::qWait(100);
        QCOMPARE(listener.changes.size(), 0);
    }

    void raiseBringsUpTheWindow() {
        auto f = makeFixture();
        const QDBusMessage reply = callAndWait(plainName, rootInterface, QStringLiteral("Raise"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Counted instead of flagged, so a callback that ran twice for one call would fail.
        QCOMPARE(f->raised, 1);
    }

    // The position is the player's own: nothing while it connects (however
    // long that takes), what the player says once it plays or is paused, and
    // nothing again for a new song.
    void positionIsThePlayers() {
        auto f = makeFixture();
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
        // Holds the fake in Connecting after setUrl, until moveTo advances it.
        f->player.startState = MediaPlayer::State::Connecting;
        f->player.setUrl(song7);
        // Lets real time pass, so that a position counted by a clock from setUrl would no longer
        // be 0.
        QTest::qWait(120);
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
        // The player counts milliseconds and MPRIS microseconds: 83,400 ms reads as 83,400,000 on
        // the bus.
        f->player.position = 83'400;
        f->player.moveTo(MediaPlayer::State::Playing);
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 83'400'000);
        f->player.pause();
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 83'400'000);
        // startState still holds Connecting, so the new song begins unconnected and the old
        // position must be gone.
        f->player.setUrl(
            QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3")));
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
    }
};

// Supplies main with an application object, whose event loop the bus traffic needs. The include
// after it brings in the moc output for the Q_OBJECT classes defined in this source.
QTEST_MAIN(MprisServiceTest)
#include "tst_mprisservice.moc"
