// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/streamerror.h"
#include "platform/linux/media/songcache/songfetch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class SongFill;
class SongKeeper;

// Why the network brings no more of a song for now, as the engine's rules
// read it.
struct FillFailure {
    StreamErrorFacts facts;
    QString why;
    RequestOutcome request; // what the last request came to
};

// Fills one song's store (a SongFill) from the network: its one job is the
// store's holes. It asks for the first byte not held from where the reader
// stands, by a range naming the version heard (If-Range), and reads every
// answer into the store as fast as the link brings it: the whole song ahead
// of the reader, or on a metered network a bounded lead. After a break it
// asks again from the first byte not held, at once twice in a row
// (retryInPlace), then after the back-off of a server that answers but fails
// (retryWaitMs), for as long as its owner keeps it; each break is told.
//
// It decides nothing about playing: answers and failures go to the song feed
// reading the store. The engine owns it for as long as the song is open, so
// that a stream's end leaves a hole to fill (a changed song's start) filled.
// GUI thread; destroyed, it ends its request.
class SongFiller : public QObject {
    Q_OBJECT
public:
    struct Plan {
        QUrl url;
        std::shared_ptr<SongFill> store;
        // The server answers range requests (as far as known); else the song
        // is fetched from its first byte.
        bool askRange = true;
        // How far past the reader the store is filled; < 0: the whole song.
        qint64 leadBytes = -1;
    };
    // A metered network's lead: 60 s of a 320 kbps song (2.4 MB, 150 s at
    // 128 kbps). An outage of a minute is heard through; a song skipped
    // after a few seconds costs no more than that on the user's bill.
    static constexpr qint64 kMeteredLeadBytes = 60 * 320'000 / 8;

    SongFiller(SongKeeper& keeper, Plan plan, QObject* parent = nullptr);
    ~SongFiller() override;
    Q_DISABLE_COPY_MOVE(SongFiller)

    // Fills from the first byte not held at or past `at`, asking in the name
    // of `version` (If-Range; empty: none). A request already on its way
    // (`underway`, a start fetched ahead) is read on instead of a new one.
    void fillFrom(qint64 at, const QByteArray& version,
                  std::unique_ptr<SongFetch> underway = nullptr);
    // The reader has every byte before `at`: the lead counts from there, and
    // a request that would bring only bytes far before it is asked afresh
    // from there when the server takes ranges.
    void readerAt(qint64 at);
    // Ends the request and the tries after the back-off: the engine's own
    // recovery decides what comes next (fillFrom starts again).
    void stop();
    void setAskRange(bool askRange) { m_plan.askRange = askRange; }
    void setLeadBytes(qint64 leadBytes) { m_plan.leadBytes = leadBytes; }
    [[nodiscard]] const std::shared_ptr<SongFill>& store() const { return m_plan.store; }
    // The server has had the last request: false when it was refused, its
    // name did not resolve, or no connection was made yet.
    [[nodiscard]] bool reachedServer() const;
    // A request is on its way or being read.
    [[nodiscard]] bool isFetching() const { return m_fetch != nullptr; }
    // Keeps the song's first bytes as its start (SongKeeper::keepStart),
    // once, when they are held and the decoder took them as MP3. Also
    // looked at as bytes arrive.
    void keepStart();

    // Answers in a row that bring no byte not held already (a server that
    // ignores ranges and cuts every answer sends the same start again):
    // after this many the filler stops, and says so. A song then costs at
    // most this many answers more than what it brought.
    static constexpr int kFruitlessAnswers = 3;

    // A request bytes=N- far behind the reader waits this long a byte
    // before it is replaced by one from the reader's place: a few round
    // trips of a slow link.
    static constexpr qint64 kFarBehindBytes = 256 * 1024;

Q_SIGNALS:
    // The request went out (a connection was made).
    void requestSent();
    // An answer's status and headers came.
    void answered(const SongAnswer& answer);
    // More of the song is held, or the store learnt its end.
    void arrived();
    // The network broke off and brings nothing for now; the filler goes on
    // trying. `failure.request` is what the last try came to.
    void failed(const FillFailure& failure);

private:
    void fetchFrom(qint64 byte, qint64 to = -1);
    void fillHoleBefore();
    void readFrom(std::unique_ptr<SongFetch> fetch);
    void onAnswered();
    void drain();
    void onFinished();
    void dropFetch();
    void breakOff(FillFailure failure);
    [[nodiscard]] RequestOutcome outcome() const;
    [[nodiscard]] qint64 firstMissing() const;
    void setFilling(bool filling);

    SongKeeper& m_keeper;
    Plan m_plan;
    QByteArray m_version;
    std::unique_ptr<SongFetch> m_fetch;
    QTimer m_retry;
    qint64 m_readerAt = 0;
    int m_triesInARow = 0;  // tries at once with no byte between
    int m_backoffTry = 0;   // tries after the back-off since bytes last came
    int m_fruitless = 0;    // answers in a row that brought nothing new
    qint64 m_heldAtAsk = 0; // the first byte not held when the request went
    qint64 m_fetchFrom = 0; // where the current request's bytes start
    bool m_reachedServer = true;
    int m_startKeptOf = -1; // the store's version whose first bytes were kept as its start
    bool m_filling = false;
    // The server answers a range with If-Range as asked (else the range is
    // asked alone, and its ETag read).
    bool m_ifRangeHeeded = true;
};
