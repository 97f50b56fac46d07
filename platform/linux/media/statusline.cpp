// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/statusline.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QTimer>

#include <array>

namespace {

// How each status is heard. `spoken`: a listener hears it begin; `repeats`:
// heard again when it follows itself (a second failure is news, a second
// buffering percentage is not).
struct SpeechRule {
    StatusKind kind;
    bool spoken;
    // Looked at only where `spoken` is set.
    bool repeats;
};

// One row for each StatusKind. A new kind without a row still compiles, but ruleFor() then keeps
// it silent.
constexpr std::array<SpeechRule, 11> kSpeechRules{{
    {StatusKind::Ready, false, false},
    {StatusKind::Connecting, true, false},
    {StatusKind::Buffering, true, false},
    {StatusKind::Playing, true, false},
    {StatusKind::Paused, true, false},
    {StatusKind::Stopped, true, false},
    {StatusKind::Finished, true, false},
    {StatusKind::Reconnecting, true, false},
    {StatusKind::WaitingForNetwork, true, false},
    {StatusKind::Unreachable, true, false},
    {StatusKind::Failed, true, true},
}};

constexpr SpeechRule ruleFor(StatusKind kind) {
    for (const SpeechRule& rule : kSpeechRules)
        if (rule.kind == kind)
            return rule;
    return {kind, false, false};
}

// The notification that speaks for the line: invisible (no size, nothing
// drawn, no input), named by what it says.
class Announcer final : public QWidget {
public:
    explicit Announcer(QWidget* parent)
        : QWidget(parent) {
        // announcerFactory() knows the widget by this name; the two strings must stay the same.
        setObjectName(QStringLiteral("statusAnnouncer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        // Hidden explicitly, so that showing the window does not show it as well. It first appears
        // from announce(), with a name already set.
        hide();
    }
};

// Gives the widget the notification role; the name is the widget's accessibleName, which
// announce() sets.
class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}
};

// Qt asks this for an object that has no accessible interface yet. Null lets it go on to its other
// factories. The class name is no help: Announcer has no Q_OBJECT, so it reports QWidget.
QAccessibleInterface* announcerFactory(const QString& className, QObject* object) {
    Q_UNUSED(className);
    if (object != nullptr && object->isWidgetType() &&
        object->objectName() == QLatin1String("statusAnnouncer") &&
        qobject_cast<StatusLine*>(object->parent()) != nullptr)
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The player's words keep the player's context, where translators find them.
QString words(const char* text) {
    // The callers' QT_TRANSLATE_NOOP only marks the literal for extraction and returns it
    // unchanged; the lookup happens here, so the context must be the same in both.
    return QCoreApplication::translate("GstMediaPlayer", text);
}

} // namespace

// Ready, Reconnecting, WaitingForNetwork and Unreachable are never returned: no player state
// stands for them. With no default in the switch, a compiler can warn of a state left out.
StatusKind statusKindOf(MediaPlayer::State state) {
    using S = MediaPlayer::State;
    switch (state) {
    case S::Stopped:
        return StatusKind::Stopped;
    case S::Connecting:
        return StatusKind::Connecting;
    case S::Buffering:
        return StatusKind::Buffering;
    case S::Playing:
        return StatusKind::Playing;
    case S::Paused:
        return StatusKind::Paused;
    case S::Finished:
        return StatusKind::Finished;
    case S::Failed:
        break;
    }
    return StatusKind::Failed;
}

QString statusWords(MediaPlayer::State state) {
    using S = MediaPlayer::State;
    switch (state) {
    case S::Stopped:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Stopped"));
    case S::Connecting:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Connecting…"));
    case S::Buffering:
        // The number goes in after the translation, so translators see %1 and the result reads
        // "Buffering 0 %".
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Buffering %1 %")).arg(0);
    case S::Playing:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Playing"));
    case S::Paused:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Paused"));
    case S::Finished:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Finished"));
    case S::Failed:
        break;
    }
    return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Cannot play this stream"));
}

QString failureWords(PlaybackEngine::Failure failure) {
    using F = PlaybackEngine::Failure;
    switch (failure) {
    case F::HostNotFound:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Server not found"));
    case F::ConnectionRefused:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Connection refused"));
    case F::NotFound:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Song not found on the server"));
    case F::ServerError:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Server error"));
    case F::RedirectLoop:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Server error: endless redirect"));
    case F::NotMp3:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Not an MP3 stream"));
    case F::NotResponding:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Server not responding"));
    case F::TooSlow:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Connection too slow"));
    case F::ConnectionLost:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Connection lost"));
    case F::NoAudioOutput:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "No sound output"));
    case F::NeedsNetwork:
        return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "This song needs the network"));
    case F::SongIncomplete:
        return words(
            QT_TRANSLATE_NOOP("GstMediaPlayer", "The server does not send the whole song"));
    case F::Other:
        break;
    }
    return words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Cannot play this stream"));
}

bool isSpoken(std::optional<StatusKind> previous, StatusKind next) {
    const SpeechRule rule = ruleFor(next);
    // An empty `previous` differs from every kind, so a song's first status passes unless it is
    // Ready. Buffering after Buffering is silent, Failed after Failed is heard.
    return rule.spoken && (next != previous || rule.repeats);
}

StatusLine::StatusLine(QWidget* parent)
    : QLabel(parent) {
    // Installed once per process and before the first Announcer exists, so that no notification is
    // given Qt's default interface, which would then be kept for it.
    static const bool installed = [] {
        QAccessible::installFactory(&announcerFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Without this QLabel guesses the format, and a text that looks like markup would not be shown
    // as written.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_notification = new Announcer(this);
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleMs);
    connect(m_settleTimer, &QTimer::timeout, this, &StatusLine::settle);
}

void StatusLine::setStatus(StatusKind kind, const QString& text, const QString& spoken) {
    // A new percentage of Buffering does not restart the timer; otherwise a steady run of them
    // would put the announcement off for as long as it lasted.
    const bool news = kind != m_kind || kind == StatusKind::Failed;
    m_kind = kind;
    // Replaced even when it is no news, so settle() says the latest words: with 0 % at the start
    // and 40 % after 600 ms, those given with 40 % are heard at 700 ms.
    m_spoken = spoken;
    setText(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    if (news)
        m_settleTimer->start();
}

bool StatusLine::isNews() const {
    // The clock has no start before the first settled announcement, and elapsed() is meaningless
    // until then, hence isValid() first.
    return m_settleTimer->isActive() ||
           (m_sinceAnnounced.isValid() && m_sinceAnnounced.elapsed() < kFreshMs);
}

void StatusLine::beginSong() {
    m_settledKind.reset();
    // Started here too, because setStatus() would see no news if the next song shows the same
    // kind, such as Playing after Playing.
    m_settleTimer->start();
}

void StatusLine::settle() {
    // Recorded whether or not it is spoken. If Playing has settled and Buffering lasts 300 ms
    // before Playing returns, the timer restarts and then compares Playing with Playing: nothing
    // is said.
    const std::optional<StatusKind> previous = std::exchange(m_settledKind, m_kind);
    if (isSpoken(previous, m_kind)) {
        announce(m_spoken);
        m_sinceAnnounced.start();
    }
}

QString StatusLine::lastAnnouncement() const {
    return m_notification->accessibleName();
}

void StatusLine::announce(const QString& spoken) {
    if (spoken.isEmpty() || !isVisible())
        return;
    // The name comes before the show or the event below, since a screen reader reads it on being
    // told.
    m_notification->setAccessibleName(spoken);
    if (m_notification->isVisible()) {
        // Shown already: shown again, which is what has it spoken.
        QAccessibleEvent event(m_notification, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    } else {
        // Showing the widget makes Qt send the ObjectShow event itself.
        m_notification->show();
    }
    Q_EMIT announced(spoken);
}
