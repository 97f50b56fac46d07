// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

// Where GstPlaybackEngine's stream is: one phase at a time. The phases are
// below, the events that move them after them, and the moves allowed are the
// rows of kPhaseMoves; the engine makes no other.
enum class PlaybackPhase {
    Idle,              // no stream
    Reconnecting,      // the connection broke; no stream while the back-off runs
    WaitingForNetwork, // the same, while the system reports no network: no tries
    Asleep,            // the system sleeps; starts afresh where it stood on waking
    Connecting,        // the pipeline prerolls (or seeks to where the song resumes)
    WaitingForLead,    // prerolled; waiting for enough audio to start safely
    Starting,          // PLAYING asked for, not yet reached
    Playing,           // PLAYING reached
    HeldConnecting,    // paused by the user while prerolling
    HeldReady,         // paused by the user once ready to start
    Paused,            // paused by the user after PLAYING was asked for
    Resuming,          // resumed by the user; shown paused until the output plays
    PausedDropped,     // paused, and the pipeline gone: starts afresh on resume
    Starved,           // the output ran dry mid-song: paused until audio arrives
};

// What moves a phase: the user's calls, the pipeline's events, the engine's
// own checks and the recovery policy's answers.
enum class PhaseEvent {
    Start,          // a new stream opens where the song stands (a pipeline prerolls)
    Prerolled,      // the pipeline reached PAUSED with data
    LeadReady,      // enough audio to start safely, or the lead's wait is over
    ReachedPlaying, // the pipeline reached PLAYING
    RanDry,         // the output played all it had, and nothing waits (outputflow.h)
    Pause,
    Resume,
    Hold,           // the stream is gone while paused: a new one on Resume
    Retry,          // the stream broke: a new one after the back-off
    WaitForNetwork, // the same, while the system reports no network
    Sleep,          // the system goes to sleep (a paused song Holds instead)
    End,            // finished, stopped or failed: no stream
};

struct PhaseMove {
    std::initializer_list<PlaybackPhase> from; // empty: from any phase
    PhaseEvent event;
    PlaybackPhase to;
};

// Every move the engine makes; the first row that matches wins.
inline const PhaseMove kPhaseMoves[] = {
    {{}, PhaseEvent::Start, PlaybackPhase::Connecting},
    {{}, PhaseEvent::End, PlaybackPhase::Idle},
    {{PlaybackPhase::Connecting}, PhaseEvent::Prerolled, PlaybackPhase::WaitingForLead},
    {{PlaybackPhase::HeldConnecting}, PhaseEvent::Prerolled, PlaybackPhase::HeldReady},
    {{PlaybackPhase::WaitingForLead}, PhaseEvent::LeadReady, PlaybackPhase::Starting},
    {{PlaybackPhase::Starting, PlaybackPhase::Resuming, PlaybackPhase::Starved},
     PhaseEvent::ReachedPlaying,
     PlaybackPhase::Playing},
    {{PlaybackPhase::Playing}, PhaseEvent::RanDry, PlaybackPhase::Starved},
    {{PlaybackPhase::Connecting}, PhaseEvent::Pause, PlaybackPhase::HeldConnecting},
    {{PlaybackPhase::WaitingForLead}, PhaseEvent::Pause, PlaybackPhase::HeldReady},
    {{PlaybackPhase::Starting, PlaybackPhase::Playing, PlaybackPhase::Resuming,
      PlaybackPhase::Starved},
     PhaseEvent::Pause,
     PlaybackPhase::Paused},
    {{PlaybackPhase::Reconnecting, PlaybackPhase::WaitingForNetwork, PlaybackPhase::Asleep},
     PhaseEvent::Pause,
     PlaybackPhase::PausedDropped},
    {{PlaybackPhase::HeldConnecting}, PhaseEvent::Resume, PlaybackPhase::Connecting},
    {{PlaybackPhase::HeldReady}, PhaseEvent::Resume, PlaybackPhase::WaitingForLead},
    {{PlaybackPhase::Paused}, PhaseEvent::Resume, PlaybackPhase::Resuming},
    {{PlaybackPhase::HeldConnecting, PlaybackPhase::HeldReady, PlaybackPhase::Paused},
     PhaseEvent::Hold,
     PlaybackPhase::PausedDropped},
    {{PlaybackPhase::Connecting, PlaybackPhase::WaitingForLead, PlaybackPhase::Starting,
      PlaybackPhase::Playing, PlaybackPhase::Starved, PlaybackPhase::Resuming},
     PhaseEvent::Retry,
     PlaybackPhase::Reconnecting},
    {{PlaybackPhase::Idle, PlaybackPhase::Reconnecting, PlaybackPhase::Asleep,
      PlaybackPhase::PausedDropped, PlaybackPhase::Connecting, PlaybackPhase::WaitingForLead,
      PlaybackPhase::Starting, PlaybackPhase::Playing, PlaybackPhase::Starved,
      PlaybackPhase::Resuming, PlaybackPhase::WaitingForNetwork},
     PhaseEvent::WaitForNetwork,
     PlaybackPhase::WaitingForNetwork},
    {{PlaybackPhase::Reconnecting, PlaybackPhase::WaitingForNetwork, PlaybackPhase::Connecting,
      PlaybackPhase::WaitingForLead, PlaybackPhase::Starting, PlaybackPhase::Playing,
      PlaybackPhase::Starved, PlaybackPhase::Resuming},
     PhaseEvent::Sleep,
     PlaybackPhase::Asleep},
};

// Where `event` moves `from`, or nothing when the table has no such move.
inline std::optional<PlaybackPhase> nextPhase(PlaybackPhase from, PhaseEvent event) {
    for (const PhaseMove& move : kPhaseMoves)
        if (move.event == event &&
            (move.from.size() == 0 ||
             std::find(move.from.begin(), move.from.end(), from) != move.from.end()))
            return move.to;
    return std::nullopt;
}

// What the player shows in each phase. Idle is not listed: the engine shows
// how the stream ended (Stopped, Finished or Failed).
struct ShownState {
    MediaPlayer::State state;
    std::initializer_list<PlaybackPhase> phases;
};
inline const ShownState kShownStates[] = {
    {MediaPlayer::State::Connecting,
     {PlaybackPhase::Reconnecting, PlaybackPhase::WaitingForNetwork, PlaybackPhase::Asleep,
      PlaybackPhase::Connecting, PlaybackPhase::WaitingForLead, PlaybackPhase::Starting}},
    {MediaPlayer::State::Playing, {PlaybackPhase::Playing}},
    {MediaPlayer::State::Buffering, {PlaybackPhase::Starved}},
    {MediaPlayer::State::Paused,
     {PlaybackPhase::HeldConnecting, PlaybackPhase::HeldReady, PlaybackPhase::Paused,
      PlaybackPhase::Resuming, PlaybackPhase::PausedDropped}},
};

inline MediaPlayer::State shownState(PlaybackPhase phase) {
    for (const ShownState& shown : kShownStates)
        if (std::find(shown.phases.begin(), shown.phases.end(), phase) != shown.phases.end())
            return shown.state;
    return MediaPlayer::State::Stopped;
}
