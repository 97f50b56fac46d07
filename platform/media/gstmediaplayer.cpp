/*
 * Shows a small media player widget and drives a PlaybackEngine from it. Buttons, slider, menu and
 * keys call the public methods, which pass commands to the engine; the engine's signals come back
 * through onEngineStateChanged() and onEngineFailed(), and from there m_state, the status text and
 * the controls are updated. So the widget mostly shows what the engine reports, not what was
 * clicked. Volume and mute are the exception: they are stored here first and then pushed to the
 * engine. The engine must be connected and configured before the first setUrl(), which may start
 * playback at once.
 */
#include "gstmediaplayer.h"

#include "medialog.h"
#include "statusline.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr QSize kMiniSize(328, 201);
// Four looks a second, so a displayed second changes at most about a quarter of a second late.
constexpr int kElapsedIntervalMs = 250;

// Drops fractions of a second and treats a negative time as zero. The hours appear from 3600 s on:
// 65000 ms gives "1:05", 3725000 ms gives 3725 s and so "1:02:05".
QString formatElapsed(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A stream title may be any length and hold line breaks, tabs or other
// control characters: the display shows it on one line, and its tooltip shows
// at most this many characters, so that it never grows as high as the screen.
constexpr qsizetype kTooltipTitleLength = 200;

// Control characters become spaces first, because simplified() folds whitespace but would leave,
// say, a bell character in place. A line break followed by a tab between two words thus ends up as
// one space.
QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text)
        line.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    return line.simplified();
}

// `length` counts UTF-16 units with the ellipsis included, and must be at least 2, since the unit
// before the cut is looked at. For 201 units and a length of 200 the cut is at 199; if unit 198 is
// the first half of a surrogate pair, the cut moves to 198 and the result has 199 units.
QString shortened(const QString& text, qsizetype length) {
    if (text.size() <= length)
        return text;
    qsizetype cut = length - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never split a character in two
    return text.left(cut) + QChar(0x2026);
}

// Plain text keeps tags from a stream or URL from being rendered as markup. With NoContextMenu, Qt
// hands a right click on the label to its parent, so the player's own menu policy decides there
// too.
QLabel* makePlainLabel(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

QToolButton* makeButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    // Tool buttons take focus by Tab alone by default; this adds focus by click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// Builds the widgets, connects them, then applies the settings. That order matters: the setters
// and engine signals use the labels, buttons and timer created first.
GstMediaPlayer::GstMediaPlayer(std::unique_ptr<PlaybackEngine> engine,
                               const MediaPlayerSettings& settings, QWidget* parent)
    : MediaPlayer(parent)
    , m_engine(std::move(engine))
    , m_settings(settings) {
    setObjectName(QStringLiteral("mediaPlayer"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Media player"));
    // The unique_ptr is the sole owner; a QObject parent would delete the engine a second time.
    m_engine->setParent(nullptr);

    m_display = new QFrame(this);
    m_display->setObjectName(QStringLiteral("display"));
    m_display->setFrameShape(QFrame::StyledPanel);
    m_display->setFrameShadow(QFrame::Sunken);
    m_display->setBackgroundRole(QPalette::Base);
    // A child widget does not fill its background unless told to, so without this the Base role
    // would not show.
    m_display->setAutoFillBackground(true);

    auto* art = new QLabel(m_display);
    art->setObjectName(QStringLiteral("displayIcon"));
    art->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(QSize(32, 32)));
    art->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_titleLabel = makePlainLabel(QStringLiteral("titleLabel"), m_display);
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setForegroundRole(QPalette::Text);

    m_sourceLabel = makePlainLabel(QStringLiteral("sourceLabel"), m_display);
    m_sourceLabel->setForegroundRole(QPalette::PlaceholderText);

    m_elapsedLabel = makePlainLabel(QStringLiteral("elapsedLabel"), m_display);
    QFont elapsedFont = m_elapsedLabel->font();
    elapsedFont.setPointSizeF(elapsedFont.pointSizeF() * 2.0);
    // A fixed-width font is asked for so that the time does not shift sideways as its digits
    // change.
    elapsedFont.setStyleHint(QFont::Monospace);
    elapsedFont.setFixedPitch(true);
    m_elapsedLabel->setFont(elapsedFont);
    m_elapsedLabel->setForegroundRole(QPalette::Text);
    m_elapsedLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Labels read as they show (their name is their text); the description
    // says what the text is.
    m_elapsedLabel->setAccessibleDescription(tr("Elapsed time"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_sourceLabel);
    texts->addStretch(1);
    auto* displayLayout = new QHBoxLayout(m_display);
    displayLayout->setContentsMargins(8, 8, 8, 6);
    displayLayout->setSpacing(8);
    displayLayout->addWidget(art, 0, Qt::AlignTop);
    displayLayout->addLayout(texts, 1);
    auto* elapsedColumn = new QVBoxLayout;
    elapsedColumn->addStretch(1);
    elapsedColumn->addWidget(m_elapsedLabel);
    displayLayout->addLayout(elapsedColumn);

    m_statusLabel = new StatusLine(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAccessibleDescription(tr("Status"));

    m_playPauseButton = makeButton(QStringLiteral("playPauseButton"), this);
    m_stopButton = makeButton(QStringLiteral("stopButton"), this);
    m_stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    m_stopButton->setToolTip(tr("Stop"));
    m_stopButton->setAccessibleName(tr("Stop"));
    m_muteButton = makeButton(QStringLiteral("muteButton"), this);
    m_muteButton->setCheckable(true);

    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setSingleStep(5);
    m_volumeSlider->setPageStep(10);
    m_volumeSlider->setFocusPolicy(Qt::StrongFocus);
    m_volumeSlider->setToolTip(tr("Volume"));
    m_volumeSlider->setAccessibleName(tr("Volume"));

    auto* controls = new QHBoxLayout;
    controls->setSpacing(2);
    controls->addWidget(m_playPauseButton);
    controls->addWidget(m_stopButton);
    controls->addSpacing(6);
    controls->addWidget(m_muteButton);
    controls->addWidget(m_volumeSlider, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addWidget(m_display, 1);
    layout->addWidget(m_statusLabel);
    layout->addLayout(controls);

    setTabOrder(m_playPauseButton, m_stopButton);
    setTabOrder(m_stopButton, m_muteButton);
    setTabOrder(m_muteButton, m_volumeSlider);

    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(kElapsedIntervalMs);

    connect(m_playPauseButton, &QToolButton::clicked, this, &GstMediaPlayer::togglePlayPause);
    connect(m_stopButton, &QToolButton::clicked, this, &GstMediaPlayer::stop);
    // clicked() carries the new checked state and, unlike toggled(), is not emitted by the
    // setChecked() in updateControls(), so a mute set from code does not come back here.
    connect(m_muteButton, &QToolButton::clicked, this, &GstMediaPlayer::setMuted);
    // setVolume() moves the slider, which emits valueChanged() again; the loop ends there because
    // m_volume already holds that value.
    connect(m_volumeSlider, &QSlider::valueChanged, this, &GstMediaPlayer::setVolume);
    connect(m_elapsedTimer, &QTimer::timeout, this, &GstMediaPlayer::updateElapsed);

    connect(m_engine.get(), &PlaybackEngine::stateChanged, this,
            &GstMediaPlayer::onEngineStateChanged);
    connect(m_engine.get(), &PlaybackEngine::failed, this, &GstMediaPlayer::onEngineFailed);
    // A percentage arriving outside the Buffering state is dropped, so that it cannot overwrite
    // the text of a newer state.
    connect(m_engine.get(), &PlaybackEngine::bufferingProgress, this, [this](int percent) {
        if (m_state == State::Buffering)
            setStatusText(tr("Buffering %1 %").arg(percent));
    });
    // The engine reports Connecting before this signal, so this text replaces "Connecting…". The
    // new attempt reports no further change of state, and the text stays until playback starts or
    // fails.
    connect(m_engine.get(), &PlaybackEngine::reconnecting, this,
            [this](int) { setStatusText(tr("Connection lost, reconnecting…")); });
    // The engine also sends an empty title when it opens a URL. After setUrl(), which has cleared
    // m_title itself, that echo stops at the comparison; on a repeated play it brings the file
    // name back until the title arrives again.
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
        // Unlike NoContextMenu, this keeps a right click from being passed on to the parent
        // widget's menu.
        setContextMenuPolicy(Qt::PreventContextMenu);
    }
    // The members are set directly, not through setVolume() and setMuted(), so start-up emits no
    // volumeChanged or mutedChanged. The engine must then be told here, and m_volume must be set
    // before the slider, whose signal would otherwise count as a change. A stored 140 becomes 100,
    // which the engine gets as 1.0.
    m_volume = std::clamp(m_settings.volume, 0, 100);
    m_muted = m_settings.mute;
    m_engine->setVolume(m_volume / 100.0);
    m_engine->setMuted(m_muted);
    m_volumeSlider->setValue(m_volume);
    setEnabled(m_settings.enabled);

    setStatusText(tr("Ready"));
    updateControls();
    updateDisplay();
    // Comes last because it may open the stream, whose signals need everything set up above.
    if (!m_settings.url.isEmpty())
        setUrl(QUrl(m_settings.url));
}

// As a member, m_engine is destroyed after this body but before the QObject base, which would be
// too late to cut the connections.
GstMediaPlayer::~GstMediaPlayer() {
    // Signals from the engine's teardown must not reach a half-destroyed widget.
    m_engine->disconnect(this);
}

QSize GstMediaPlayer::sizeHint() const {
    return kMiniSize;
}

// Setting the same URL again is not ignored: the play count, time and title are reset and the
// stream is opened or stopped as for a new one; just urlChanged is left out.
void GstMediaPlayer::setUrl(const QUrl& url) {
    const bool changed = url != m_url;
    m_url = url;
    // A play count of zero or less still plays once.
    m_playsLeft = std::max(1, m_settings.playCount);
    m_elapsedLabel->setText(formatElapsed(0));
    if (changed)
        Q_EMIT urlChanged(m_url);
    // Cleared before updateDisplay(), or the new URL would be shown under the old stream's title.
    if (!m_title.isEmpty()) {
        m_title.clear();
        Q_EMIT streamTitleChanged(m_title);
    }
    updateDisplay();
    if (m_url.isEmpty() || !m_settings.autoStart) {
        m_engine->stop();
        setState(State::Stopped);
        // Set after the engine's stop(), whose report may have written "Stopped", so that an empty
        // URL ends up as "Ready".
        setStatusText(m_url.isEmpty() ? tr("Ready") : tr("Stopped"));
        return;
    }
    m_engine->open(m_url);
}

QUrl GstMediaPlayer::url() const {
    return m_url;
}

// A paused stream is resumed before the isActive() test, so it keeps its place and its remaining
// plays. From a state that is neither paused nor active, the song is opened anew with a full play
// count.
void GstMediaPlayer::play() {
    if (m_url.isEmpty())
        return;
    if (m_state == State::Paused) {
        m_engine->resume();
        return;
    }
    if (isActive(m_state))
        return;
    m_playsLeft = std::max(1, m_settings.playCount);
    m_engine->open(m_url);
}

void GstMediaPlayer::pause() {
    if (isActive(m_state))
        m_engine->pause();
}

// Keeps the URL, so play() can start it again. The time is reset here as well because setState()
// returns early when the player is already stopped.
void GstMediaPlayer::stop() {
    m_engine->stop();
    m_elapsedLabel->setText(formatElapsed(0));
}

void GstMediaPlayer::togglePlayPause() {
    if (isActive(m_state))
        pause();
    else
        play();
}

// The value is stored before the engine and slider are told, which is what stops the slider's
// signal from recursing. The engine takes 0.0 to 1.0, so 35 is passed as 0.35.
void GstMediaPlayer::setVolume(int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == m_volume)
        return;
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

qint64 GstMediaPlayer::positionMs() const {
    return m_engine->positionMs();
}

QString GstMediaPlayer::streamTitle() const {
    return m_title;
}

QString GstMediaPlayer::statusText() const {
    return m_status;
}

// The switch has no default label, so a compiler that checks enum switches can point out a newly
// added failure. Other falls through to the general text below.
QString GstMediaPlayer::failureText(PlaybackEngine::Failure failure) {
    using F = PlaybackEngine::Failure;
    switch (failure) {
    case F::HostNotFound:
        return tr("Server not found");
    case F::ConnectionRefused:
        return tr("Connection refused");
    case F::NotFound:
        return tr("Song not found on the server");
    case F::ServerError:
        return tr("Server error");
    case F::RedirectLoop:
        return tr("Server error: endless redirect");
    case F::NotMp3:
        return tr("Not an MP3 stream");
    case F::NotResponding:
        return tr("Server not responding");
    case F::TooSlow:
        return tr("Connection too slow");
    case F::ConnectionLost:
        return tr("Connection lost");
    case F::NoAudioOutput:
        return tr("No sound output");
    case F::Other:
        break;
    }
    return tr("Cannot play this stream");
}

// The status text is set before setState(), so a listener of stateChanged already reads the
// matching statusText().
void GstMediaPlayer::onEngineStateChanged(MediaPlayer::State state) {
    switch (state) {
    case State::Connecting:
        setStatusText(tr("Connecting…"));
        break;
    case State::Buffering:
        setStatusText(tr("Buffering %1 %").arg(0));
        break;
    case State::Playing:
        setStatusText(tr("Playing"));
        break;
    case State::Paused:
        setStatusText(tr("Paused"));
        break;
    case State::Stopped:
        setStatusText(tr("Stopped"));
        break;
    case State::Finished:
        // With a play count of 3 the counter goes to 2 and 1, reopening the song each time, and at
        // 0 the end is reported. Returning early keeps Finished from listeners while plays remain;
        // the reopened engine reports Connecting instead.
        if (--m_playsLeft > 0) {
            m_engine->open(m_url);
            return;
        }
        setStatusText(tr("Finished"));
        break;
    case State::Failed:
        break; // onEngineFailed has said why
    }
    setState(state);
}

// The engine emits this before its Failed state, so m_state still holds the previous state when
// playbackFailed goes out.
void GstMediaPlayer::onEngineFailed(PlaybackEngine::Failure failure, const QString& detail) {
    qCInfo(lcMedia) << "playback failed:" << failure << detail;
    const QString reason = failureText(failure);
    setStatusText(reason);
    m_statusLabel->announce();
    Q_EMIT playbackFailed(reason);
    if (m_settings.enableErrorDialogs) {
        // Shown without exec(), so no nested event loop runs inside the engine's signal and its
        // Failed state can follow at once. The box deletes itself when closed.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Media player"), reason,
                                    QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

// The single place that changes m_state and emits stateChanged. The timer and buttons are brought
// in line first, so listeners find them up to date.
void GstMediaPlayer::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    const bool running =
        state == State::Playing || state == State::Buffering || state == State::Paused;
    // Starting a running timer would restart its interval, so a change such as Playing to
    // Buffering leaves it alone.
    if (running && !m_elapsedTimer->isActive())
        m_elapsedTimer->start();
    else if (!running)
        m_elapsedTimer->stop();
    // Finished and Failed keep the last time on display; Stopped sets it back to zero.
    if (state == State::Stopped)
        m_elapsedLabel->setText(formatElapsed(0));
    updateControls();
    Q_EMIT stateChanged(m_state);
}

void GstMediaPlayer::setStatusText(const QString& text) {
    if (text == m_status)
        return;
    m_status = text;
    m_statusLabel->setStatus(text);
    qCDebug(lcMedia) << "status:" << text;
    Q_EMIT statusTextChanged(m_status);
}

// Derives the buttons and tooltips afresh from the members, so call it after changing m_state,
// m_muted or m_volume.
void GstMediaPlayer::updateControls() {
    const bool active = isActive(m_state);
    m_playPauseButton->setIcon(
        style()->standardIcon(active ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playPauseButton->setToolTip(active ? tr("Pause") : tr("Play"));
    m_playPauseButton->setAccessibleName(active ? tr("Pause") : tr("Play"));
    m_playPauseButton->setAccessibleDescription(
        active ? tr("Playing") : (m_state == State::Paused ? tr("Paused") : tr("Stopped")));
    m_stopButton->setEnabled(m_state != State::Stopped || !m_url.isEmpty());
    m_muteButton->setChecked(m_muted);
    m_muteButton->setIcon(
        style()->standardIcon(m_muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    m_muteButton->setToolTip(m_muted ? tr("Sound on") : tr("Mute"));
    m_muteButton->setAccessibleName(m_muted ? tr("Sound on") : tr("Mute"));
    m_volumeSlider->setToolTip(tr("Volume: %1").arg(m_volume));
}

// Without a stream title, the file name is the title and the host the source; once a title is
// known, the file name moves down to the source line. For song.mp3 with the tag "Blue", the lines
// read "Blue" and "song.mp3".
void GstMediaPlayer::updateDisplay() {
    const QString fileName = m_url.fileName();
    const QString title = oneLine(!m_title.isEmpty() ? m_title : fileName);
    // Both lines are cut to the title label's width, with 40 pixels as the least, so that a label
    // not yet laid out still gets some text.
    const int width = std::max(40, m_titleLabel->width());
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, width));
    // Tooltips render anything that looks like markup as rich text: escape the
    // title so that a stream's tags show exactly as written.
    m_titleLabel->setToolTip(title.isEmpty()
                                 ? QString()
                                 : QStringLiteral("<qt>%1</qt>")
                                       .arg(shortened(title, kTooltipTitleLength).toHtmlEscaped()));
    // A screen reader reads the whole title as plain text, not the tooltip's markup.
    m_titleLabel->setAccessibleName(title);
    m_titleLabel->setAccessibleDescription(title.isEmpty() ? QString() : tr("Title"));
    const QString source =
        m_url.isEmpty() ? QString() : (m_title.isEmpty() ? m_url.host() : fileName);
    m_sourceLabel->setText(m_sourceLabel->fontMetrics().elidedText(source, Qt::ElideRight, width));
    m_sourceLabel->setAccessibleName(source);
    // Fills the label the first time; later calls, on a resize or a new title, leave the running
    // time as it is.
    if (m_elapsedLabel->text().isEmpty())
        m_elapsedLabel->setText(formatElapsed(0));
}

// The position is negative while the engine has none, for instance before a stream is ready; the
// last time shown then stays.
void GstMediaPlayer::updateElapsed() {
    const qint64 ms = m_engine->positionMs();
    if (ms >= 0)
        m_elapsedLabel->setText(formatElapsed(ms));
}

// Keys held with Ctrl, Alt or Meta are left to the base class so that shortcuts still work. Shift
// is not tested, so Shift+M mutes as well.
void GstMediaPlayer::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        MediaPlayer::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlayPause();
        event->accept();
        return;
    case Qt::Key_M:
        setMuted(!m_muted);
        event->accept();
        return;
    default:
        MediaPlayer::keyPressEvent(event);
    }
}

// Marks the display while the player itself has the focus; focusOutEvent() must undo both changes,
// the frame shape going back to the one set in the constructor.
void GstMediaPlayer::focusInEvent(QFocusEvent* event) {
    m_display->setFrameShape(QFrame::Box);
    m_display->setForegroundRole(QPalette::Highlight);
    MediaPlayer::focusInEvent(event);
}

void GstMediaPlayer::focusOutEvent(QFocusEvent* event) {
    m_display->setFrameShape(QFrame::StyledPanel);
    m_display->setForegroundRole(QPalette::WindowText);
    MediaPlayer::focusOutEvent(event);
}

// The texts are elided to the label's width, so they are cut again from the full strings after a
// resize.
void GstMediaPlayer::resizeEvent(QResizeEvent* event) {
    MediaPlayer::resizeEvent(event);
    updateDisplay();
}
