/*
 * Runs the media widgets and helpers of the messages feature against real libmpv playback,
 * generated sources and a local test server. initTestCase runs first and sets the silent audio
 * output and the settings that later tests rely on. The functions for waveforms, bar sizes, time
 * texts and addresses are compared with worked values, while the player, card, bubble and viewer
 * tests start playback and poll for the state they expect. Some tests change process-wide state,
 * such as the screen registry, the start-up services or the library name, and restore it at their
 * end.
 */
#include "api/ov_api_client.h"
#include "features/app_composition.h"
#include "features/messages/media/audio_player.h"
#include "features/messages/media/media_address.h"
#include "features/messages/media/mpv_library.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/media/video_viewer.h"
#include "features/messages/media/voice_message_bubble.h"
#include "features/messages/media/voice_waveform.h"
#include "http_message.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/route_screen_registry.h"
#include "shell/start_up.h"
#include "shell/start_up_libraries.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"
#include "test_server.h"
#include "ui/playback_coordinator.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A mono 16-bit WAV of a tone.
QByteArray toneWav(int seconds)
{
    // Feeds both the sine and the header, so pitch and length agree. For 20 seconds the loop makes
    // 160,000 samples, or 320,000 bytes.
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate * seconds; ++i) {
        // The peak of 8000 stays well inside the 16-bit limit of 32,767, so the cast cannot
        // overflow.
        const qint16 sample = static_cast<qint16>(8000 * std::sin(i * 2 * M_PI * 440 / rate));
        // Low byte first, as WAV samples are little-endian whatever the byte order of the machine.
        pcm.append(static_cast<char>(sample & 0xFF));
        pcm.append(static_cast<char>((sample >> 8) & 0xFF));
    }
    QByteArray wav("RIFF");
    const auto le32 = [&](quint32 v) {
        for (int k = 0; k < 4; ++k)
            wav.append(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    const auto le16 = [&](quint16 v) {
        wav.append(static_cast<char>(v & 0xFF));
        wav.append(static_cast<char>(v >> 8));
    };
    // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples. Twenty seconds give 320,036.
    le32(36 + pcm.size());
    wav.append("WAVEfmt ");
    // Length of the format chunk, then PCM, one channel, the sample rate, 16,000 bytes a second, 2
    // bytes a frame and 16 bits a sample. These must match the samples written above, or a reader
    // misjudges pitch and duration.
    le32(16);
    le16(1);
    le16(1);
    le32(rate);
    le32(rate * 2);
    le16(2);
    le16(16);
    wav.append("data");
    le32(pcm.size());
    wav.append(pcm);
    return wav;
}

// Sources that libmpv generates by itself, so no media file or network is needed. Their 30 seconds
// outlast a 10-second wait, and 160x90 matches the 16:9 ratio given to the viewers.
const QString kTone = QStringLiteral("av://lavfi:sine=frequency=440:duration=30");
const QString kPicture = QStringLiteral("av://lavfi:testsrc=size=160x90:rate=10:duration=30");

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that standard paths looked up from here on resolve to test locations
        // instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Set before the first player is made; mpv's null output lets playback run on a machine
        // without a sound device.
        MpvPlayer::setAudioOutput(QStringLiteral("null"));
        // Test sources are opened directly, not through the loopback proxy.
        SettingsService::instance().init();
        SettingsService::instance().setValue(QStringLiteral("mediaProxyEnabled"), false);
    }

    // For uniform bytes a bar is the square root of their distance from 128 divided by 128, with
    // 0.12 as the floor. Bytes of 255 give sqrt(127/128), about 0.996, bytes of 0 give
    // sqrt(128/128) = 1, and bytes of 128 give 0, which is lifted to 0.12.
    void waveform_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<double>>("expectedHead");
        QTest::addColumn<double>("lastBar");
        // Bar 0 would start at byte 1,024, past the end of 1,000 bytes, so the bars have nothing
        // to read and show the floor.
        QTest::newRow("1000 bytes: every start clamped")
            << QByteArray(1000, '\x10') << QList<double>{0.12, 0.12} << 0.12;
        QTest::newRow("silence (128) counts as quiet")
            << QByteArray(64000, '\x80') << QList<double>{0.12, 0.12} << 0.12;
        QTest::newRow("all 255 is loud") << QByteArray(64000, '\xff') << QList<double>{std::sqrt(127.0 / 128.0)}
                                         << 0.12;
        QTest::newRow("all 0 is loud") << QByteArray(64000, '\x00') << QList<double>{1.0} << 0.12;
    }
    void waveform()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<double>, expectedHead);
        QFETCH(double, lastBar);
        const QList<double> bars = computeVoiceWaveform(bytes);
        QCOMPARE(bars.size(), 64);
        // Only the head of the list is compared, with a tolerance because an expected value comes
        // from a square root. The last bar is checked apart, since it stays quiet even for loud
        // input.
        for (int i = 0; i < expectedHead.size(); ++i)
            QVERIFY2(qAbs(bars[i] - expectedHead[i]) < 1e-9, qPrintable(QString::number(bars[i])));
        QCOMPARE(bars.last(), lastBar);
    }

    void waveform_reads_every_eighth_byte_of_its_chunk()
    {
        // 64,000 bytes: chunk 1,000; bar 0 reads 1,024 .. 2,016 (125 samples).
        QByteArray bytes(64000, '\x80');
        // Only the sampled bytes become loud; the seven between them stay at 128. Bar 0 can reach
        // exactly 1.0 only if those seven are skipped, and bar 1, which starts at 2,024, must not
        // notice the change.
        for (int j = 1024; j < 2024; j += 8)
            bytes[j] = '\x00';
        const QList<double> bars = computeVoiceWaveform(bytes);
        QCOMPARE(bars[0], 1.0);
        QCOMPARE(bars[1], 0.12);
        // Bar 62 reads 63,024 .. 63,992; bar 63 starts at the end and stays quiet.
        QByteArray tail(64000, '\x80');
        // The end of the data cuts this bar short: 122 samples instead of 125. It still comes to
        // about 0.996, so the average is taken over the samples actually read.
        for (int j = 63024; j < 64000; j += 8)
            tail[j] = '\xff';
        const QList<double> tailBars = computeVoiceWaveform(tail);
        QVERIFY(tailBars[62] > 0.9);
        QCOMPARE(tailBars[63], 0.12);
    }

    // Height is 15 times the level plus 5, so 0.12 gives 6.8 and 1.0 gives 20; a level below 0.12
    // is lifted to it first. Width shares what 63 one-pixel gaps leave: (180 - 63) / 64 is about
    // 1.83, while a width of 1000 would give 14.6 and is capped at 3.2. A seek left of the edge
    // gives 0, and so does a zero width, which cannot be divided by.
    void louder_bars_are_taller()
    {
        QCOMPARE(voiceBarHeight(0.12), 0.12 * 15 + 5);
        QCOMPARE(voiceBarHeight(1.0), 20.0);
        QVERIFY(voiceBarHeight(0.8) > voiceBarHeight(0.3));
        QCOMPARE(voiceBarHeight(0.0), voiceBarHeight(0.12));
        QCOMPARE(voiceBarWidth(180, 64), (180.0 - 63) / 64);
        QCOMPARE(voiceBarWidth(1000, 64), 3.2);
        QCOMPARE(voiceSeekRatio(90, 180), 0.5);
        QCOMPARE(voiceSeekRatio(-4, 180), 0.0);
        QCOMPARE(voiceSeekRatio(10, 0), 0.0);
    }

    // Both formats cut fractions of a second and show negative times as zero, but treat long times
    // differently. The voice text lets minutes run on and stops at 99,999 seconds, which is
    // 1666:39. The player text wraps minutes at the hour: 3,725 seconds are 62:05, shown as 02:05,
    // and 200,000 seconds are 3333 minutes and 20 seconds, shown as 33:20.
    void time_texts_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("player");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00") << QStringLiteral("00:00");
        QTest::newRow("negative") << qint64(-5000) << QStringLiteral("00:00") << QStringLiteral("00:00");
        QTest::newRow("62:05") << qint64(3725000) << QStringLiteral("62:05") << QStringLiteral("02:05");
        QTest::newRow("beyond the cap") << qint64(200000000) << QStringLiteral("1666:39") << QStringLiteral("33:20");
        QTest::newRow("4:59.800") << qint64(299800) << QStringLiteral("04:59") << QStringLiteral("04:59");
    }
    void time_texts()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, voice);
        QFETCH(QString, player);
        QCOMPARE(formatVoiceSeconds(ms), voice);
        QCOMPARE(formatPlayerTime(ms), player);
    }

    // Covers the ways to an address: a full web address, a bare file id, a local path with the
    // own-message flag set or not, and a local path that does not exist. A server has to be
    // selected first, because the ids are turned into addresses on it.
    void voice_address()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("v.m4a"));
        QFile file(local);
        // The file has to exist on disk, since that decides whether an own recording is played
        // locally or fetched.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QCOMPARE(ApiTestEnvironment::wait(resolveVoiceAddress(QStringLiteral("https://h/v.m4a"), std::nullopt, false)),
                 QStringLiteral("https://h/v.m4a"));
        QVERIFY(ApiTestEnvironment::wait(resolveVoiceAddress(QStringLiteral("abc123"), std::nullopt, false))
                    .endsWith(QStringLiteral("/file/get_file/abc123")));
        // Own local recording: played from disk.
        QCOMPARE(ApiTestEnvironment::wait(resolveVoiceAddress(local, QStringLiteral("h9"), true)), local);
        // A received message never makes the player read a local path.
        QVERIFY(ApiTestEnvironment::wait(resolveVoiceAddress(local, QStringLiteral("h9"), false))
                    .endsWith(QStringLiteral("/file/get_file/h9")));
        // Own message, but nothing lies at this path, so the address falls back to the server file
        // h8.
        QVERIFY(
            ApiTestEnvironment::wait(resolveVoiceAddress(QStringLiteral("C:/missing.m4a"), QStringLiteral("h8"), true))
                .endsWith(QStringLiteral("/file/get_file/h8")));
    }

    // The players do not know each other. Each claims the coordinator when it starts and leaves a
    // callback there, and the second claim makes the coordinator call the first player's callback,
    // which pauses it.
    void second_player_pauses_the_first()
    {
        MpvPlayer first(MpvPlayer::Kind::audio);
        MpvPlayer second(MpvPlayer::Kind::audio);
        QVERIFY(first.isValid() && second.isValid());
        const auto claimOnPlay = [](MpvPlayer* player) {
            // The player is also the context object, so the connection ends with it and the
            // captured pointer is not used by this slot afterwards.
            QObject::connect(player, &MpvPlayer::playingChanged, player, [player](bool playing) {
                if (playing) PlaybackCoordinator::instance().claim(player, [player] { player->pause(); });
            });
        };
        claimOnPlay(&first);
        claimOnPlay(&second);
        first.open(kTone, false);
        QTRY_VERIFY_WITH_TIMEOUT(first.isPlaying(), 10000);
        // A moving position shows that the first player really runs before the second one starts;
        // otherwise the later pause would prove little.
        QTRY_VERIFY_WITH_TIMEOUT(first.positionMs() > 0, 10000);
        second.open(kTone, false);
        QTRY_VERIFY_WITH_TIMEOUT(second.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!first.isPlaying(), 10000);
        QCOMPARE(PlaybackCoordinator::instance().currentOwner(), &second);
        // The coordinator outlives this test, while its callback captures a local player.
        // Releasing the claim keeps a later claim from calling into a destroyed object.
        PlaybackCoordinator::instance().release(&second);
    }

    // Different widgets take part in the same exclusive playback: starting the voice bubble has to
    // pause the audio card, although neither is given a reference to the other.
    void audio_card_and_voice_bubble_share_one_playback()
    {
        AudioPlayer card(kTone, QStringLiteral("tone.wav"), std::nullopt);
        card.resize(300, 80);
        QCOMPARE(card.labelText(), QStringLiteral("tone.wav"));
        QCOMPARE(card.durationMs(), 1000); // until the player reports the length
        card.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(card.isPlaying(), 10000);
        // The file name holds no slash, so a slash in the label means that it has changed from the
        // name to the playback text.
        QTRY_VERIFY_WITH_TIMEOUT(card.labelText().contains(u'/'), 10000);

        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // Twenty seconds, matching the 20000 ms told to the bubble and longer than the wait for
        // the card to pause.
        const QByteArray wav = toneWav(20);
        env.server().onPlain("GET", QStringLiteral("/voice.wav"), [wav](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, wav, "audio/wav");
        });
        VoiceMessageBubble voice(env.server().httpBaseUrl() + QStringLiteral("/voice.wav"), std::nullopt, 20000,
                                 std::nullopt, false);
        voice.resize(320, 44);
        voice.pressPlay();
        QTRY_VERIFY_WITH_TIMEOUT(voice.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!card.isPlaying(), 10000);

        // Releasing the slider seeks to whole milliseconds.
        card.grabSlider();
        // The fraction is cut, not rounded: 12345.7 becomes 12345, not 12346.
        card.releaseSlider(12345.7);
        QCOMPARE(card.sliderPositionMs(), 12345);
    }

    // Seeking to half of 10000 ms shows 5000 ms, but no player exists to take the position. Ending
    // the seek therefore drops the shown position back to 0, and seeking by itself must not create
    // a player.
    void voice_seek_before_first_play_is_only_shown()
    {
        VoiceMessageBubble voice(QStringLiteral("https://example.invalid/v.m4a"), QByteArray(4000, '\x90'), 10000,
                                 std::nullopt, false);
        voice.resize(320, 44);
        voice.seekTo(0.5);
        QCOMPARE(voice.shownPositionMs(), 5000);
        QCOMPARE(voice.timeText(), QStringLiteral("00:05 / 00:10"));
        voice.seekEnd();
        QCOMPARE(voice.shownPositionMs(), 0);
        QVERIFY(!voice.player());
    }

    void video_plays_into_the_widget()
    {
        VideoViewer viewer(kPicture, std::nullopt, 16.0 / 9.0);
        viewer.resize(320, 180);
        viewer.show();
        QCOMPARE(viewer.face(), VideoViewer::Face::placeholder);
        QVERIFY(!viewer.player()); // no player until the first press
        viewer.pressPlay();
        viewer.pressPlay(); // a second press makes no second player
        QCOMPARE(viewer.playerGeneration(), 1);
        QCOMPARE(viewer.face(), VideoViewer::Face::ready);
        QVERIFY(viewer.surface()->hasRenderContext());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.player()->isPlaying(), 10000);
        // The test picture (colour bars) reaches the widget: not a black frame.
        const auto colourful = [&] {
            viewer.surface()->repaint();
            const QImage frame = viewer.surface()->lastFrame();
            if (frame.isNull()) return false;
            for (int x = 0; x < frame.width(); x += 7)
                if (qGray(frame.pixel(x, frame.height() / 4)) > 40) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(colourful(), 10000);
    }

    // The router tells the viewer when another page covers its own: it pauses.
    void video_pauses_while_its_page_is_covered()
    {
        // The page belongs to the router, and the factory fills this pointer while the page is
        // built. A QPointer turns null if the viewer is destroyed, so the checks below do not
        // follow a dangling pointer.
        QPointer<VideoViewer> viewer;
        RouteScreenRegistry::instance().registerScreen(QStringLiteral("/about"),
                                                       [&viewer](const RouteState&, const QVariantMap&) -> QWidget* {
                                                           auto* page = new QWidget();
                                                           auto* column = new QVBoxLayout(page);
                                                           viewer = new VideoViewer(kPicture, std::nullopt, 16.0 / 9.0);
                                                           column->addWidget(viewer);
                                                           return page;
                                                       });
        QWidget window;
        auto* router = new AppRouter(QStringLiteral("/login"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(router->view());
        window.resize(480, 360);
        window.show();
        router->push(QStringLiteral("/about"));
        // Checked without waiting: push() has to build the page before it returns.
        QVERIFY(viewer);
        viewer->pressPlay();
        QTRY_VERIFY_WITH_TIMEOUT(viewer->player()->isPlaying(), 10000);

        // Covering the page must pause the player but keep it. A rebuilt page would hold a fresh
        // viewer without a player, so the check after pop() also shows that the old page survived.
        router->push(QStringLiteral("/licenses"));
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->player()->isPlaying(), 10000);
        QVERIFY(router->pop());
        QCOMPARE(router->currentLocation(), QStringLiteral("/about"));
        QVERIFY(viewer->player());
        // The registered factory captures the local viewer pointer by reference, so it must not
        // stay behind when this test returns.
        RouteScreenRegistry::instance().resetForTests();
    }

    // Nothing is expected to listen on this local port, so opening fails without outside network.
    // Retry must count up the player generation and clear the error at once; the new player then
    // meets the same dead address and the error face returns.
    void dead_address_shows_the_error_panel_and_retry()
    {
        VideoViewer viewer(QStringLiteral("http://127.0.0.1:9/missing.mp4"), std::nullopt, 16.0 / 9.0);
        viewer.resize(480, 320);
        viewer.show();
        viewer.pressPlay();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.face(), VideoViewer::Face::error, 15000);
        QVERIFY(viewer.errorPanel());
        QVERIFY(!viewer.errorMessage().isEmpty());
        // Read before the click, because the check is for exactly one more player, whatever the
        // count was.
        const int before = viewer.playerGeneration();
        viewer.errorPanel()->retryButton()->click();
        // Retry replaces the player and leaves it paused.
        QCOMPARE(viewer.playerGeneration(), before + 1);
        QCOMPARE(viewer.face(), VideoViewer::Face::ready);
        QVERIFY(!viewer.player()->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.face(), VideoViewer::Face::error, 15000);
    }

    void error_without_message_reads_unknown()
    {
        VideoErrorPanel panel(QStringLiteral("Unknown"), {}, 16.0 / 9.0);
        QCOMPARE(panel.message(), QStringLiteral("Unknown"));
    }

    // A machine without libmpv. The start-up's playback step (as the
    // composition installs it) logs that playback is off and the program goes
    // on; players do nothing, the video viewer shows its error face.
    void missing_library_leaves_playback_off()
    {
        // Changed before the services are composed again, so that the playback step below looks
        // for a library that does not exist.
        MpvLibrary::setSonameForTests("libmpv-absent-for-tests.so.2");
        StartUp::resetServicesForTests();
        composeApplication();
        QVERIFY(StartUp::libraries());
        // Registered ahead of the call that logs it. Qt Test fails the test if the expected
        // warning does not come, so this also proves that the reason is logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("libmpv-absent-for-tests.so.2 could not be loaded.*playback is off"));
        StartUp::libraries()->initPlayback();
        QVERIFY(!MpvPlayer::playbackAvailable());

        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        const QByteArray wav = toneWav(2);
        env.server().onPlain("GET", QStringLiteral("/voice.wav"), [wav](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, wav, "audio/wav");
        });
        VoiceMessageBubble voice(env.server().httpBaseUrl() + QStringLiteral("/voice.wav"), std::nullopt, 2000,
                                 std::nullopt, false);
        voice.resize(320, 44);
        voice.pressPlay();
        // There is no event to wait for when nothing should happen, so a fixed pause gives wrong
        // playback time to show up.
        QTest::qWait(300);
        QVERIFY(!voice.isPlaying());
        // The bubble may or may not have made a player by now; if it has, the player must be an
        // invalid one.
        if (voice.player()) QVERIFY(!voice.player()->isValid());

        AudioPlayer card(kTone, QStringLiteral("tone.wav"), std::nullopt);
        card.toggle();
        // Here the card is expected to hold a player object even without the library, so the
        // pointer is used without a null check.
        QVERIFY(!card.player()->isValid());
        QTest::qWait(100);
        QVERIFY(!card.isPlaying());

        VideoViewer viewer(kPicture, std::nullopt, 16.0 / 9.0);
        viewer.resize(320, 180);
        viewer.show();
        viewer.pressPlay();
        QVERIFY(!viewer.surface()->hasRenderContext());
        QTRY_COMPARE(viewer.face(), VideoViewer::Face::error);

        // The library back: playback is on again for new players.
        MpvLibrary::setSonameForTests(MpvLibrary::kSoname);
        // The earlier failure is not remembered once the name changes. The name is process-wide,
        // so leaving the absent one in place would switch playback off for tests that run later.
        QVERIFY(MpvPlayer::playbackAvailable());
        StartUp::resetServicesForTests();
    }

    // Setting the same address again must not disturb the running player, while a different one
    // drops it and waits for a new press. The tone serves merely as another address and is not
    // played.
    void changed_source_returns_to_the_placeholder()
    {
        VideoViewer viewer(kPicture, std::nullopt, 16.0 / 9.0);
        viewer.resize(320, 180);
        viewer.pressPlay();
        QVERIFY(viewer.player());
        viewer.setSource(kPicture, std::nullopt); // the same video keeps playing
        QVERIFY(viewer.player());
        viewer.setSource(kTone, std::nullopt);
        QVERIFY(!viewer.player());
        QCOMPARE(viewer.face(), VideoViewer::Face::placeholder);
    }
};

// The generated moc file has to be included below, because the Q_OBJECT class is defined in this
// source file and not in a header.
ORVANE_TEST_MAIN(TestMedia)
#include "tst_features_media.moc"
