// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The engine's phase moves, from the table alone: the ones a listener relies
// on are there, the ones that must never happen are not, and every phase but
// Idle shows a state.

#include "platform/linux/media/gstreamer/playbackphase.h"

#include <QTest>

// Each data row gives a phase, an event and the phase that should follow; moves() puts the same
// pair to nextPhase() and compares the answer, so no stream or event loop is involved. A second
// test walks the phases by number and looks each one up in kShownStates. Declaring both enums as
// metatypes lets addColumn and QFETCH carry them as column types.
Q_DECLARE_METATYPE(PlaybackPhase)
Q_DECLARE_METATYPE(PhaseEvent)

namespace {
// Stands in the "to" column for an empty optional. moves() turns it into "no value expected"
// before any phase is compared.
constexpr PlaybackPhase kNone = PlaybackPhase(-1);
} // namespace

class TestPlaybackPhase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A pair of phase and event without a row here is not checked, so a move added to the table
    // needs its own row.
    void moves_data() {
        QTest::addColumn<PlaybackPhase>("from");
        QTest::addColumn<PhaseEvent>("event");
        QTest::addColumn<PlaybackPhase>("to"); // kNone: no such move
        using P = PlaybackPhase;
        using E = PhaseEvent;

        // A song's way from the request to playing, and through a break.
        QTest::addRow("open") << P::Idle << E::Start << P::Connecting;
        // A new request drops the pause: the next song goes on to play without a Resume.
        QTest::addRow("another song while paused") << P::Paused << E::Start << P::Connecting;
        QTest::addRow("prerolled") << P::Connecting << E::Prerolled << P::WaitingForLead;
        QTest::addRow("lead") << P::WaitingForLead << E::LeadReady << P::Starting;
        QTest::addRow("playing") << P::Starting << E::ReachedPlaying << P::Playing;
        QTest::addRow("ran dry") << P::Playing << E::RanDry << P::Starved;
        // A refill goes straight back to Playing, not through WaitingForLead and Starting as a
        // first start does.
        QTest::addRow("refilled") << P::Starved << E::ReachedPlaying << P::Playing;
        QTest::addRow("broke") << P::Playing << E::Retry << P::Reconnecting;
        QTest::addRow("broke offline") << P::Starved << E::WaitForNetwork << P::WaitingForNetwork;
        QTest::addRow("network gone during the back-off")
            << P::Reconnecting << E::WaitForNetwork << P::WaitingForNetwork;
        QTest::addRow("retry") << P::Reconnecting << E::Start << P::Connecting;
        QTest::addRow("sleep while connecting") << P::Connecting << E::Sleep << P::Asleep;
        QTest::addRow("woken offline") << P::Asleep << E::WaitForNetwork << P::WaitingForNetwork;
        QTest::addRow("failed") << P::Connecting << E::End << P::Idle;

        // Pause and resume, in every phase a listener can press Pause.
        QTest::addRow("pause while connecting") << P::Connecting << E::Pause << P::HeldConnecting;
        // Preroll may finish during a pause. The start then runs HeldConnecting, HeldReady, on
        // Resume WaitingForLead, and from there as usual through Starting to Playing.
        QTest::addRow("prerolled while held") << P::HeldConnecting << E::Prerolled << P::HeldReady;
        QTest::addRow("pause before the lead") << P::WaitingForLead << E::Pause << P::HeldReady;
        QTest::addRow("pause") << P::Playing << E::Pause << P::Paused;
        QTest::addRow("pause as it starts") << P::Starting << E::Pause << P::Paused;
        // No stream is left to hold here, so the pause lands in PausedDropped, which is left by
        // Start and a new connection, while Paused is left by Resume.
        QTest::addRow("pause while reconnecting")
            << P::Reconnecting << E::Pause << P::PausedDropped;
        QTest::addRow("resume") << P::Paused << E::Resume << P::Resuming;
        QTest::addRow("resumed plays") << P::Resuming << E::ReachedPlaying << P::Playing;
        QTest::addRow("resume a held start") << P::HeldReady << E::Resume << P::WaitingForLead;
        QTest::addRow("paused, the stream lost") << P::Paused << E::Hold << P::PausedDropped;
        QTest::addRow("resume a dropped pause") << P::PausedDropped << E::Start << P::Connecting;
        QTest::addRow("resume a dropped pause offline")
            << P::PausedDropped << E::WaitForNetwork << P::WaitingForNetwork;

        // Never: a paused song that plays, goes on or reconnects by itself.
        QTest::addRow("paused, then PLAYING") << P::Paused << E::ReachedPlaying << kNone;
        // The same Retry takes Playing to Reconnecting. For a paused song the loss comes as Hold
        // instead, which keeps it paused.
        QTest::addRow("paused, a retry") << P::Paused << E::Retry << kNone;
        QTest::addRow("held, a retry") << P::HeldConnecting << E::Retry << kNone;
        QTest::addRow("paused, offline") << P::Paused << E::WaitForNetwork << kNone;
        // LeadReady counts only in WaitingForLead, so a held start must be resumed first.
        QTest::addRow("paused, lead ready") << P::HeldReady << E::LeadReady << kNone;
        QTest::addRow("dropped pause, asleep") << P::PausedDropped << E::Sleep << kNone;
        // Nor moves for a stream that is not there.
        QTest::addRow("idle, resume") << P::Idle << E::Resume << kNone;
        QTest::addRow("idle, retry") << P::Idle << E::Retry << kNone;
        QTest::addRow("reconnecting, prerolled") << P::Reconnecting << E::Prerolled << kNone;
        QTest::addRow("reconnecting, ran dry") << P::Reconnecting << E::RanDry << kNone;
    }

    void moves() {
        QFETCH(PlaybackPhase, from);
        QFETCH(PhaseEvent, event);
        QFETCH(PlaybackPhase, to);
        const std::optional<PlaybackPhase> next = nextPhase(from, event);
        // A failed QCOMPARE returns from the test, so past this line the optional is filled
        // exactly when the row names a phase. The kNone rows end here, and the check on next keeps
        // them from reading an empty optional.
        QCOMPARE(next.has_value(), to != kNone);
        if (next)
            QCOMPARE(int(*next), int(to));
    }

    void everyPhaseButIdleShowsAState() {
        // Counts through the enum's numbers, so Reconnecting and Starved must stay the outermost
        // phases that show a state; one declared outside them would go unchecked.
        for (int p = int(PlaybackPhase::Reconnecting); p <= int(PlaybackPhase::Starved); ++p) {
            bool listed = false;
            for (const ShownState& shown : kShownStates)
                listed = listed || std::find(shown.phases.begin(), shown.phases.end(),
                                             PlaybackPhase(p)) != shown.phases.end();
            // One entry listing the phase is enough; a phase listed under two states passes as
            // well.
            QVERIFY2(listed, qPrintable(QStringLiteral("phase %1 shows nothing").arg(p)));
        }
    }
};

QTEST_APPLESS_MAIN(TestPlaybackPhase)
#include "tst_playbackphase.moc"
