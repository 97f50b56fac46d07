// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstmediaplayer.h"

#include "platform/linux/media/medialog.h"
#include "platform/linux/media/playeraccessible.h"
#include "platform/linux/media/playercontrols.h"
#include "platform/linux/media/playerdisplay.h"
#include "platform/linux/media/statusline.h"

#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

// Like every category of the program, only warnings print unless
// QT_LOGGING_RULES asks for more (e.g. "tunvelo.media.debug=true"): a normal
// run prints nothing.
Q_LOGGING_CATEGORY(lcMedia, "tunvelo.media", QtWarningMsg)

namespace {

constexpr QSize kMiniSize(328, 201);
constexpr int kElapsedIntervalMs = 250;
// Up and Down on the focused player move the volume by the slider's step.
constexpr int kVolumeKeyStep = 5;

} // namespace

// The widgets are made first, then the signals are connected, since the engine's handlers write to
// the display and the status line. The settings follow, and the URL comes last, when everything
// setUrl() touches exists.
GstMediaPlayer::GstMediaPlayer(std::unique_ptr<PlaybackEngine> engine,
                               const MediaPlayerSettings& settings, QWidget* parent)
    : MediaPlayer(parent)
    , m_engine(std::move(engine))
    , m_settings(settings) {
    // Before anything asks assistive technology about the player.
    installPlayerAccessibility();
    setObjectName(QStringLiteral("mediaPlayer"));
    // A plain QWidget takes no focus from Tab or a click; Enter and the arrows in keyPressEvent()
    // act only while the player itself has it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Media player"));
    // The unique_ptr owns the engine. A QObject parent would delete it as well, so any parent it
    // came with is removed.
    m_engine->setParent(nullptr);

    m_display = new PlayerDisplay(this);

    m_statusLabel = new StatusLine(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAccessibleDescription(tr("Status"));

    const PlayerControls controls = makePlayerControls(this);
    m_playPauseButton = controls.playPause;
    m_stopButton = controls.stop;
    m_muteButton = controls.mute;
    m_volumeSlider = controls.volume;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addWidget(m_display, 1);
    layout->addWidget(m_statusLabel);
    layout->addLayout(controls.row);

    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(kElapsedIntervalMs);

    connect(m_playPauseButton, &QToolButton::clicked, this, &GstMediaPlayer::togglePlayPause);
    connect(m_stopButton, &QToolButton::clicked, this, &GstMediaPlayer::stop);
    // clicked() carries the button's checked state, which setMuted() takes as the wanted value
    // rather than as a request to toggle.
    connect(m_muteButton, &QToolButton::clicked, this, &GstMediaPlayer::setMuted);
    connect(m_volumeSlider, &QSlider::valueChanged, this, &GstMediaPlayer::setVolume);
    connect(m_elapsedTimer, &QTimer::timeout, this, &GstMediaPlayer::updateElapsed);

    connect(m_engine.get(), &PlaybackEngine::stateChanged, this,
            &GstMediaPlayer::onEngineStateChanged);
    connect(m_engine.get(), &PlaybackEngine::failed, this, &GstMediaPlayer::onEngineFailed);
    // Progress is worded only while the player is buffering; a late report would otherwise
    // overwrite the words of the state that followed.
    connect(m_engine.get(), &PlaybackEngine::bufferingProgress, this, [this](int percent) {
        if (m_state == State::Buffering)
            setStatus(StatusKind::Buffering, tr("Buffering %1 %").arg(percent));
    });
    connect(m_engine.get(), &PlaybackEngine::reconnecting, this,
            [this](int) { setStatus(StatusKind::Reconnecting, tr("Reconnecting…")); });
    connect(m_engine.get(), &PlaybackEngine::waitingForNetwork, this,
            [this] { setStatus(StatusKind::WaitingForNetwork, tr("Waiting for the network…")); });
    connect(m_engine.get(), &PlaybackEngine::serverUnreachable, this, [this] {
        setStatus(StatusKind::Unreachable, tr("Cannot reach the server, trying again…"));
    });
    connect(m_engine.get(), &PlaybackEngine::titleChanged, this, [this](const QString& title) {
        if (title == m_title)
            return;
        m_title = title;
        updateDisplay();
        Q_EMIT streamTitleChanged(m_title);
    });

    // The stored configuration.
    if (m_settings.enableContextMenu) {
        setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* playPause = new QAction(tr("Play/Pause"), this);
        connect(playPause, &QAction::triggered, this, &GstMediaPlayer::togglePlayPause);
        auto* stopAction = new QAction(tr("Stop"), this);
        connect(stopAction, &QAction::triggered, this, &GstMediaPlayer::stop);
        auto* muteAction = new QAction(tr("Mute"), this);
        connect(muteAction, &QAction::triggered, this, [this] { setMuted(!m_muted); });
        addActions({playPause, stopAction, muteAction});
    } else {
        setContextMenuPolicy(Qt::PreventContextMenu);
    }
    // The fields are written directly, not through setVolume() and setMuted(), which return early
    // on an equal value: a stored volume of 50 matches the field's default and would not reach the
    // engine. A stored 130 becomes 100 and goes out as 1.0. With m_volume already set, the
    // slider's valueChanged finds nothing to change in setVolume().
    m_volume = std::clamp(m_settings.volume, 0, 100);
    m_muted = m_settings.mute;
    m_engine->setVolume(m_volume / 100.0);
    m_engine->setMuted(m_muted);
    m_volumeSlider->setValue(m_volume);
    setEnabled(m_settings.enabled);

    setStatus(StatusKind::Ready, tr("Ready"));
    // updateControls() draws with m_icons, so they are taken from the style first.
    m_icons = ControlIcons::of(style());
    updateControls();
    updateDisplay();
    if (!m_settings.url.isEmpty())
        setUrl(QUrl(m_settings.url));
}

GstMediaPlayer::~GstMediaPlayer() {
    // Signals from the engine's teardown must not reach a half-destroyed widget.
    m_engine->disconnect(this);
}

QSize GstMediaPlayer::sizeHint() const {
    return kMiniSize;
}

// Starts afresh for a song: name, title, elapsed time and remaining plays are reset even when the
// URL is the same one, but urlChanged is sent only for a different URL. Playback begins only with
// autoStart and a URL that is not empty; otherwise the engine is stopped.
void GstMediaPlayer::setUrl(const QUrl& url) {
    const bool changed = url != m_url;
    m_url = url;
    m_songName.clear();
    m_playsLeft = std::max(1, m_settings.playCount);
    m_display->showElapsed(0);
    if (changed)
        Q_EMIT urlChanged(m_url);
    if (!m_title.isEmpty()) {
        m_title.clear();
        Q_EMIT streamTitleChanged(m_title);
    }
    updateDisplay();
    if (m_url.isEmpty() || !m_settings.autoStart) {
        // setState() is called here too, so the player ends up Stopped whether or not the engine
        // reports a change; a repeat is ignored there. The words come last, so that an empty
        // player reads Ready even if stopping brought words of its own.
        m_engine->stop();
        setState(State::Stopped);
        if (m_url.isEmpty())
            setStatus(StatusKind::Ready, tr("Ready"));
        else
            setStatus(StatusKind::Stopped, tr("Stopped"));
        return;
    }
    // A new song: its status is heard once it holds, whatever was said of the last.
    m_statusLabel->beginSong();
    // No state is set here: it follows from the engine's stateChanged.
    m_engine->open(m_url);
}

void GstMediaPlayer::prepare(const QUrl& url) {
    m_engine->prepare(url);
}

void GstMediaPlayer::prepareCatalogue(const QList<QUrl>& urls) {
    m_engine->prepareCatalogue(urls);
}

void GstMediaPlayer::preparePointed(const QUrl& url) {
    m_engine->preparePointed(url);
}

QUrl GstMediaPlayer::url() const {
    return m_url;
}

// Call this after setUrl(), which clears the name. Nothing is redrawn or spoken now: the name is
// read by summary() and by the next Playing status, while the display keeps to the title and file
// name.
void GstMediaPlayer::setSongName(const QString& name) {
    m_songName = name;
}

QString GstMediaPlayer::songName() const {
    if (!m_songName.isEmpty())
        return m_songName;
    return !m_title.isEmpty() ? m_title : m_url.fileName();
}

QString GstMediaPlayer::summary() const {
    if (m_url.isEmpty())
        return tr("%1, nothing to play").arg(m_status);
    // A status about to be announced, or just announced, is left to the announcement.
    if (m_statusLabel->isNews())
        return songName();
    // Both values go into one arg() call, which fills the places in a single pass: a song name
    // that itself contains %1 or %2 stays as it is. The second string tells translators what the
    // places hold.
    return tr("%1, %2", "status, song").arg(m_status, songName());
}

void GstMediaPlayer::play() {
    if (m_url.isEmpty())
        return;
    if (m_state == State::Paused) {
        m_engine->resume();
        return;
    }
    if (isActive(m_state)) {
        m_engine->tryNow(); // a song waiting for its server is tried at once
        return;
    }
    // Reached only when the song begins again or is reopened after a failure. A resumed song keeps
    // its count: with playCount 3, a pause during the second play leaves 2, and resuming does not
    // make it 3.
    m_playsLeft = std::max(1, m_settings.playCount);
    if (m_state == State::Failed) {
        m_engine->reopen(); // where the song stopped, when it had played
        return;
    }
    m_engine->open(m_url);
}

void GstMediaPlayer::pause() {
    if (isActive(m_state))
        m_engine->pause();
}

void GstMediaPlayer::stop() {
    m_engine->stop();
    // setState() zeroes the time only on a change to Stopped, and a song that finished or failed
    // leaves its last time on the display, so it is cleared here as well.
    m_display->showElapsed(0);
}

void GstMediaPlayer::togglePlayPause() {
    // play() returns silently without a URL; someone who pressed a key or button is told why
    // nothing happens.
    if (m_url.isEmpty())
        m_statusLabel->announce(tr("Nothing to play: choose a song in the list"));
    else if (isActive(m_state))
        pause();
    else
        play();
}

void GstMediaPlayer::setVolume(int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == m_volume)
        return;
    // Stored before the slider moves: setValue() fires valueChanged, which calls this method
    // again, and the equality test above ends that inner call. Stored later, one change would send
    // volumeChanged twice.
    m_volume = volume;
    m_engine->setVolume(m_volume / 100.0);
    m_volumeSlider->setValue(m_volume);
    updateControls();
    Q_EMIT volumeChanged(m_volume);
}

int GstMediaPlayer::volume() const {
    return m_volume;
}

void GstMediaPlayer::setMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_engine->setMuted(m_muted);
    updateControls();
    Q_EMIT mutedChanged(m_muted);
}

bool GstMediaPlayer::isMuted() const {
    return m_muted;
}

MediaPlayer::State GstMediaPlayer::state() const {
    return m_state;
}

// Handed on as the engine gives it, a negative value included; updateElapsed() skips those.
qint64 GstMediaPlayer::positionMs() const {
    return m_engine->positionMs();
}

QString GstMediaPlayer::streamTitle() const {
    return m_title;
}

QString GstMediaPlayer::statusText() const {
    return m_status;
}

bool GstMediaPlayer::playsOffline(const QUrl& url) const {
    return m_engine->playsOffline(url);
}

void GstMediaPlayer::onEngineStateChanged(MediaPlayer::State state) {
    // Only Finished counts a play down. With playCount 3, the first end leaves 2 and the second
    // leaves 1, each opening the song again; the third leaves 0 and goes on below. Listeners
    // therefore see Finished once, after the last play.
    if (state == State::Finished && --m_playsLeft > 0) {
        m_engine->open(m_url);
        return;
    }
    // A failure has its words from onEngineFailed, which said why.
    if (state != State::Failed)
        setStatus(statusKindOf(state), statusWords(state));
    // After the words, so that a slot on stateChanged already reads the matching statusText().
    setState(state);
}

// The detail goes to the log alone; the listener gets the words for the failure. The GStreamer
// engine sends this signal before it moves to Failed, so state() may still give the earlier state
// to a slot on playbackFailed.
void GstMediaPlayer::onEngineFailed(PlaybackEngine::Failure failure, const QString& detail) {
    qCInfo(lcMedia) << "playback failed:" << failure << detail;
    const QString reason = failureWords(failure);
    setStatus(StatusKind::Failed, reason);
    Q_EMIT playbackFailed(reason);
    if (m_settings.enableErrorDialogs) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Media player"), reason,
                                    QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        // Qt's own words for the button come from Qt's translations, which have no Nepali.
        box->button(QMessageBox::Ok)->setText(tr("OK"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // show() returns at once, so the engine's signal is not held up by an open dialog; closing
        // the box deletes it.
        box->setModal(false);
        box->show();
    }
}

void GstMediaPlayer::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    // Paused counts as running, so the time is still refreshed. A timer already going is not
    // started again, since that would restart its interval at each change.
    const bool running =
        state == State::Playing || state == State::Buffering || state == State::Paused;
    if (running && !m_elapsedTimer->isActive())
        m_elapsedTimer->start();
    else if (!running)
        m_elapsedTimer->stop();
    if (state == State::Stopped)
        m_display->showElapsed(0);
    updateControls();
    Q_EMIT stateChanged(m_state);
}

void GstMediaPlayer::setStatus(StatusKind kind, const QString& text) {
    // The kind is compared too, since the same words may stand for another kind. A failure passes
    // even when repeated, so that a second one with the same reason is reported again.
    if (text == m_status && kind == m_statusLabel->kind() && kind != StatusKind::Failed)
        return;
    m_status = text;
    // Playing is heard with the song's name; the rest as the line shows it.
    const QString spoken = kind == StatusKind::Playing && !songName().isEmpty()
                               ? tr("Playing, %1").arg(songName())
                               : text;
    m_statusLabel->setStatus(kind, text, spoken);
    qCDebug(lcMedia) << "status:" << text;
    Q_EMIT statusTextChanged(m_status);
}

void GstMediaPlayer::changeEvent(QEvent* event) {
    MediaPlayer::changeEvent(event);
    // The button is null until the constructor has made the controls; a style change before that
    // has nothing to redraw.
    if (event->type() == QEvent::StyleChange && m_playPauseButton) {
        m_icons = ControlIcons::of(style());
        updateControls();
    }
}

void GstMediaPlayer::updateControls() {
    showControlFaces({m_playPauseButton, m_stopButton, m_muteButton, m_volumeSlider, nullptr},
                     controlFaces({m_state, !m_url.isEmpty(), m_muted, m_volume}), m_icons);
}

void GstMediaPlayer::updateDisplay() {
    const QString fileName = m_url.fileName();
    // With a title, the file name is the second text; without one, the file name moves up and the
    // host takes its place. Without a URL the second text is empty.
    m_display->showSong(!m_title.isEmpty() ? m_title : fileName,
                        m_url.isEmpty() ? QString()
                                        : (m_title.isEmpty() ? m_url.host() : fileName));
}

void GstMediaPlayer::updateElapsed() {
    const qint64 ms = m_engine->positionMs();
    // A negative position leaves the last time standing.
    if (ms >= 0)
        m_display->showElapsed(ms);
}

void GstMediaPlayer::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are not in this mask, so Shift+M and the keypad's Enter still
    // work.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        MediaPlayer::keyPressEvent(event);
        return;
    }
    // Keys of the player itself, where a play request leaves the focus: what
    // they act on is heard, since nothing with the focus changes. Enter and
    // the arrows only there: on one of the player's controls they are its own.
    const int key = event->key();
    // Keys that a focused child control does not accept are passed up to this widget, so arriving
    // here does not prove that the player has the focus.
    const bool atPlayer = hasFocus();
    if (key == Qt::Key_Space || (atPlayer && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
        // A held key would switch between play and pause over and over; its repeats are accepted
        // but do nothing.
        if (!event->isAutoRepeat())
            togglePlayPause();
        event->accept();
    } else if (atPlayer && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        setVolume(m_volume + (key == Qt::Key_Up ? kVolumeKeyStep : -kVolumeKeyStep));
        // Reads m_volume after the change, so the clamped value is spoken: Up at 98 asks for 103
        // and says 100. At the limit the volume is still spoken.
        m_statusLabel->announce(tr("Volume %1").arg(m_volume));
        event->accept();
    } else if (key == Qt::Key_M) {
        setMuted(!m_muted);
        if (atPlayer)
            m_statusLabel->announce(m_muted ? tr("Muted") : tr("Sound on"));
        event->accept();
    } else {
        MediaPlayer::keyPressEvent(event);
    }
}

void GstMediaPlayer::focusInEvent(QFocusEvent* event) {
    m_display->setFocusShown(true);
    MediaPlayer::focusInEvent(event);
}

void GstMediaPlayer::focusOutEvent(QFocusEvent* event) {
    m_display->setFocusShown(false);
    MediaPlayer::focusOutEvent(event);
}
