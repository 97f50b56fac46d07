// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

#include <algorithm>
#include <initializer_list>

// Where GstPlaybackEngine's stream is: one phase at a time, moved by the
// user's calls and the pipeline's events, each in one place of the engine:
//
//   phase             event                      next phase (and what is done)
//   (any)             open, back-off over,       Connecting (a new pipeline prerolls;
//                     network back, woken up,      the watchdog runs)
//                     output ran on (playing)
//   Connecting        prerolled, seek to do      Connecting (seeks to where it resumes)
//   Connecting        prerolled                  WaitingForLead
//   WaitingForLead    enough audio, or 300 ms    Starting (PLAYING asked for)
//   Starting          playing                    Playing (the watchdog stops)
//   Playing           buffer ran low             Underrun (output paused)
//   Underrun          buffer full                Playing (output resumed)
//   Playing           the output ran dry         Starved (output paused)
//   Starved           enough audio again         Playing (output resumed)
//   Underrun, Starved no data for a while        Reconnecting (afresh where it stood)
//   Connecting        pause                      HeldConnecting (the watchdog stops)
//   HeldConnecting    prerolled                  HeldReady
//   WaitingForLead    pause                      HeldReady
//   Starting, Playing, pause                     Paused (output paused, its clock watched)
//     Starved
//   Underrun          pause                      PausedInUnderrun
//   Paused            buffer ran low / full      PausedInUnderrun / Paused
//   HeldConnecting    resume                     Connecting (the watchdog runs)
//   HeldReady         resume                     WaitingForLead (the watchdog runs)
//   Paused            resume                     Resuming (output resumed)
//   PausedInUnderrun  resume                     Underrun
//   Resuming          playing / ran low / pause  Playing / Underrun / Paused
//   Paused*           output ran on, sleep       PausedDropped (pipeline dropped)
//   Reconnecting,     pause                      PausedDropped
//     WaitingForNetwork, Asleep
//   PausedDropped     resume                     Connecting (where it stood)
//   (song played)     error time can mend,       Reconnecting (back-off, then afresh),
//                     watchdog                     WaitingForNetwork while offline
//   Reconnecting      network gone               WaitingForNetwork
//   (playing)         the system goes to sleep   Asleep (pipeline dropped)
//   (any)             other error, watchdog      Idle, Failed (the position kept)
//   (any)             end of stream / stop       Idle, Finished / Stopped
enum class PlaybackPhase {
    Idle,              // no stream
    Reconnecting,      // the connection broke; no stream while the back-off runs
    WaitingForNetwork, // the same, while the system reports no network: no tries
    Asleep,            // the system sleeps; starts afresh where it stood on waking
    Connecting,        // the pipeline prerolls (or seeks to where the song resumes)
    WaitingForLead,    // prerolled; waiting for enough audio to start safely
    Starting,          // PLAYING asked for, not yet reached
    Playing,           // PLAYING reached
    Underrun,          // the buffer ran low after the start: output paused until full
    HeldConnecting,    // paused by the user while prerolling
    HeldReady,         // paused by the user once ready to start
    Paused,            // paused by the user after PLAYING was asked for
    PausedInUnderrun,  // the same while the buffer refills
    Resuming,          // resumed by the user; shown paused until the output plays
    PausedDropped,     // paused, and the pipeline gone: starts afresh on resume
    Starved,           // the output ran dry mid-song: paused until audio arrives
};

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
    {MediaPlayer::State::Buffering, {PlaybackPhase::Underrun, PlaybackPhase::Starved}},
    {MediaPlayer::State::Paused,
     {PlaybackPhase::HeldConnecting, PlaybackPhase::HeldReady, PlaybackPhase::Paused,
      PlaybackPhase::PausedInUnderrun, PlaybackPhase::Resuming, PlaybackPhase::PausedDropped}},
};

inline MediaPlayer::State shownState(PlaybackPhase phase) {
    for (const ShownState& shown : kShownStates)
        if (std::find(shown.phases.begin(), shown.phases.end(), phase) != shown.phases.end())
            return shown.state;
    return MediaPlayer::State::Stopped;
}
