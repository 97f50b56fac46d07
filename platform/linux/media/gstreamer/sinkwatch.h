// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

typedef struct _GstPad GstPad;

namespace sinkwatch {

// Watches the audio that reaches a sound output's sink `pad`: how far into
// the song it goes, in milliseconds of stream time, written to `until` on
// the output's streaming thread (-1 after a flush, until audio comes again).
void watch(GstPad* pad, std::shared_ptr<std::atomic<qint64>> until);

} // namespace sinkwatch
