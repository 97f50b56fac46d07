// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program's words in Nepali: which of the user's languages gets a
// translation, and the status line's Nepali drawn with real glyphs (not the
// empty boxes of a font without Devanagari) at the size it is shown.

#include "platform/linux/media/gstmediaplayer.h"
#include "platform/linux/media/tests/fakeplaybackengine.h"
#include "test_support/guitestmain.h"
#include "translations/translationloader.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>

namespace {

// Runs two kinds of check: which language list makes loadTranslation() load the Nepali texts, and
// whether the player's labels can be drawn from real fonts. The drawing tests put a GstMediaPlayer
// over a FakePlaybackEngine, emit the engine's signals by hand and read the text back from the
// player's labels. That text and the label's font go through draw(), which lays them out again
// outside the widget and reports glyph indexes, font families and sizes. A 0 among the indexes
// fails the test, so draw() also turns text that no font covers into zeros.
const QUrl kSong(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/7.mp3"));

// One Devanagari character is enough, so a text that mixes in digits or a percent sign still
// counts. Empty text gives false, which the language test relies on for lists that load nothing.
bool hasDevanagari(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.script() == QChar::Script_Devanagari; });
}

// What drawing `text` in `font` would put on screen: for each glyph, the index
// in the font that draws it (0 is the font's "missing glyph" box), the fonts
// used and their pixel sizes.
struct Drawn {
    // The three lists do not run in parallel: `glyphs` has an entry per glyph, `families` one per
    // run, and `pixelSizes` one per run that has a real font.
    QList<quint32> glyphs;
    QStringList families;
    QList<qreal> pixelSizes;
};

Drawn draw(const QString& text, const QFont& font) {
    // The layout picks fonts as a widget does, falling back to another font for characters the
    // requested one lacks. With no width set, the single line takes the whole text, so nothing
    // wraps out of the result.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn drawn;
    // A run holds glyphs of one font, so text that needs a fallback font comes back as several
    // runs.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont face = run.rawFont();
        // Without any font for a script, Qt draws boxes from a font engine
        // of its own, which has no font file (and no tables) behind it.
        if (!face.isValid() || face.fontTable("head").isEmpty()) {
            // Writes a 0 for each glyph whatever indexes the run reports, since those do not point
            // into a font file. A run of five boxes adds five zeros, and the callers' contains(0)
            // then finds them.
            drawn.glyphs += QList<quint32>(run.glyphIndexes().size(), 0);
            drawn.families << QStringLiteral("(no font)");
            continue;
        }
        drawn.glyphs += run.glyphIndexes();
        drawn.families << face.familyName();
        drawn.pixelSizes << face.pixelSize();
    }
    return drawn;
}

} // namespace

// Qt Test calls each private slot as a test; a slot with the suffix _data fills the table for its
// namesake, which then runs once per row. The objects under test are locals, so each row starts
// with new ones.
class TestNepaliText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translationFollowsTheUsersLanguages_data() {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<bool>("nepali");
        QTest::addRow("Nepali in Nepal") << QStringList{QStringLiteral("ne-NP")} << true;
        QTest::addRow("Nepali in India") << QStringList{QStringLiteral("ne-IN")} << true;
        QTest::addRow("Nepali") << QStringList{QStringLiteral("ne")} << true;
        // Neither German name finds a file, so the search moves on to the third entry and succeeds
        // there.
        QTest::addRow("German, which the program lacks, then Nepali")
            << QStringList{QStringLiteral("de-DE"), QStringLiteral("de"), QStringLiteral("ne")}
            << true;
        QTest::addRow("German falls back to English")
            << QStringList{QStringLiteral("de-DE"), QStringLiteral("de")} << false;
        // The search ends at en-GB with false and never tries ne-NP, although that translation
        // exists.
        QTest::addRow("English before Nepali stays English")
            << QStringList{QStringLiteral("en-GB"), QStringLiteral("ne-NP")} << false;
        QTest::addRow("the C locale") << QStringList{QStringLiteral("C")} << false;
        QTest::addRow("nothing set") << QStringList{} << false;
    }
    void translationFollowsTheUsersLanguages() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(bool, nepali);
        QTranslator translator;
        QCOMPARE(loadTranslation(translator, uiLanguages), nepali);
        // Asks the translator directly, without installing it, so only what was just loaded can
        // answer. The lookup goes by context and source text together; both must match the entry
        // in the translation.
        const QString ready =
            translator.translate("GstMediaPlayer", "Ready"); // empty when not translated
        QCOMPARE(hasDevanagari(ready), nepali);
    }

    // The status line shows every state and failure in Nepali, and each text
    // is drawn with Devanagari glyphs in the label's own font at its size.
    void statusLineNepaliIsDrawnWithGlyphs_data() {
        QTest::addColumn<QString>("english");
        // A row's value must have exactly its column's type, hence the explicit std::function
        // around each lambda below.
        QTest::addColumn<std::function<void(FakePlaybackEngine&)>>("drive");
        using S = MediaPlayer::State;
        using F = PlaybackEngine::Failure;
        // The state is captured by value because the returned function runs later, when this slot
        // has already returned.
        const auto state = [](S s) {
            return [s](FakePlaybackEngine& e) {
                Q_EMIT e.stateChanged(s);
            };
        };
        const auto failure = [](F f) {
            return [f](FakePlaybackEngine& e) {
                Q_EMIT e.failed(f, QString());
            };
        };
        // The empty function marks the row that sets no song and emits nothing, so it sees the
        // status line as the player first shows it.
        QTest::addRow("ready") << QStringLiteral("Ready")
                               << std::function<void(FakePlaybackEngine&)>();
        QTest::addRow("connecting")
            << QStringLiteral("Connecting…")
            << std::function<void(FakePlaybackEngine&)>(state(S::Connecting));
        QTest::addRow("buffering")
            << QStringLiteral("Buffering 42 %")
            << std::function<void(FakePlaybackEngine&)>([](FakePlaybackEngine& e) {
                   Q_EMIT e.stateChanged(S::Playing);
                   Q_EMIT e.stateChanged(S::Buffering);
                   Q_EMIT e.bufferingProgress(42);
               });
        QTest::addRow("playing") << QStringLiteral("Playing")
                                 << std::function<void(FakePlaybackEngine&)>(state(S::Playing));
        QTest::addRow("paused") << QStringLiteral("Paused")
                                << std::function<void(FakePlaybackEngine&)>(state(S::Paused));
        QTest::addRow("stopped") << QStringLiteral("Stopped")
                                 << std::function<void(FakePlaybackEngine&)>(state(S::Stopped));
        QTest::addRow("finished") << QStringLiteral("Finished")
                                  << std::function<void(FakePlaybackEngine&)>(state(S::Finished));
        QTest::addRow("reconnecting")
            << QStringLiteral("Reconnecting…")
            << std::function<void(FakePlaybackEngine&)>([](FakePlaybackEngine& e) {
                   Q_EMIT e.stateChanged(S::Playing);
                   Q_EMIT e.reconnecting(1);
               });
        QTest::addRow("waiting for the network")
            << QStringLiteral("Waiting for the network…")
            << std::function<void(FakePlaybackEngine&)>([](FakePlaybackEngine& e) {
                   Q_EMIT e.stateChanged(S::Connecting);
                   Q_EMIT e.waitingForNetwork();
               });
        QTest::addRow("server cannot be reached")
            << QStringLiteral("Cannot reach the server, trying again…")
            << std::function<void(FakePlaybackEngine&)>([](FakePlaybackEngine& e) {
                   Q_EMIT e.stateChanged(S::Connecting);
                   Q_EMIT e.serverUnreachable();
               });
        QTest::addRow("server not found")
            << QStringLiteral("Server not found")
            << std::function<void(FakePlaybackEngine&)>(failure(F::HostNotFound));
        QTest::addRow("refused") << QStringLiteral("Connection refused")
                                 << std::function<void(FakePlaybackEngine&)>(
                                        failure(F::ConnectionRefused));
        QTest::addRow("404") << QStringLiteral("Song not found on the server")
                             << std::function<void(FakePlaybackEngine&)>(failure(F::NotFound));
        QTest::addRow("not mp3") << QStringLiteral("Not an MP3 stream")
                                 << std::function<void(FakePlaybackEngine&)>(failure(F::NotMp3));
        QTest::addRow("slow") << QStringLiteral("Connection too slow")
                              << std::function<void(FakePlaybackEngine&)>(failure(F::TooSlow));
        QTest::addRow("no sound") << QStringLiteral("No sound output")
                                  << std::function<void(FakePlaybackEngine&)>(
                                         failure(F::NoAudioOutput));
        QTest::addRow("needs the network")
            << QStringLiteral("This song needs the network")
            << std::function<void(FakePlaybackEngine&)>(failure(F::NeedsNetwork));
        QTest::addRow("incomplete")
            << QStringLiteral("The server does not send the whole song")
            << std::function<void(FakePlaybackEngine&)>(failure(F::SongIncomplete));
    }
    void statusLineNepaliIsDrawnWithGlyphs() {
        QFETCH(QString, english);
        QFETCH(std::function<void(FakePlaybackEngine&)>, drive);
        QTranslator translator;
        QVERIFY(loadTranslation(translator, {QStringLiteral("ne-NP")}));
        QCoreApplication::installTranslator(&translator);
        // Runs on every way out, including the early return of a failed QVERIFY, so the next test
        // starts untranslated. The player is declared later and so destroyed first, while the
        // translator is still installed.
        const auto uninstall =
            qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        auto engine = std::make_unique<FakePlaybackEngine>();
        // Taken before the move, which leaves `engine` null. The player then owns the object, so
        // `fake` may be used only while the player exists.
        FakePlaybackEngine& fake = *engine;
        GstMediaPlayer player(std::move(engine), MediaPlayerSettings{});
        player.resize(328, 201);
        player.show();
        // Calling an empty std::function would throw std::bad_function_call.
        if (drive) {
            player.setUrl(kSong);
            drive(fake);
        }

        auto* status = player.findChild<QLabel*>(QStringLiteral("statusLabel"));
        QVERIFY(status);
        const QString text = status->text();
        // The Nepali wording itself is not compared, so rewording a translation needs no change
        // here.
        QVERIFY2(hasDevanagari(text) && text != english, qPrintable(text));

        const Drawn drawn = draw(text, status->font());
        // An empty list would pass the contains(0) check below without anything having been drawn.
        QVERIFY(!drawn.glyphs.isEmpty());
        QVERIFY2(!drawn.glyphs.contains(0),
                 qPrintable(QStringLiteral("missing-glyph boxes in ") + drawn.families.join(u',')));
        // QFontInfo tells the size of the font actually matched, in pixels even if the label's
        // font is set in points. A run's size can be fractional, so it is rounded first: 13.3
        // counts as 13. This also catches a fallback font that comes out at another size.
        const int pixelSize = QFontInfo(status->font()).pixelSize();
        for (qreal size : drawn.pixelSizes)
            QCOMPARE(qRound(size), pixelSize);
    }

    // Stream titles come from the songs' tags, in Devanagari for these songs,
    // in every language: the display draws them with glyphs too.
    void devanagariStreamTitleIsDrawnWithGlyphs() {
        // No translator is installed here, as the title must be drawn whatever language the
        // program speaks.
        auto engine = std::make_unique<FakePlaybackEngine>();
        FakePlaybackEngine& fake = *engine;
        GstMediaPlayer player(std::move(engine), MediaPlayerSettings{});
        player.resize(328, 201);
        player.show();
        player.setUrl(kSong);
        Q_EMIT fake.titleChanged(QStringLiteral("तीजको रहर आयो बरिलै"));
        auto* title = player.findChild<QLabel*>(QStringLiteral("titleLabel"));
        QVERIFY(title);
        // Shows that the emitted title reached the label; glyphs of some other text would prove
        // nothing about Devanagari.
        QVERIFY(hasDevanagari(title->text()));
        const Drawn drawn = draw(title->text(), title->font());
        QVERIFY(!drawn.glyphs.isEmpty());
        QVERIFY2(!drawn.glyphs.contains(0),
                 qPrintable(QStringLiteral("missing-glyph boxes in ") + drawn.families.join(u',')));
    }
};

// Supplies main(). The .moc include has to follow the class, since Q_OBJECT is used in a source
// file and the generated code needs the full definition.
TUNVELO_GUI_TEST_MAIN(TestNepaliText)
#include "tst_nepalitext.moc"
