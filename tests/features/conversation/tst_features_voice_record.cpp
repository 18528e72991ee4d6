// Voice messages from a real conversation view against the test server: a
// synthetic audio source stands in for the microphone; the bar records while it
// is held, discards a too-short or cancelled recording, sends a kept one as an
// audio message with its duration, and the recording is deleted once the
// server has confirmed the message.
#include "support/chat_screen_window.h"
#include "support/conversation_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_file_sender.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/voice_record_bar.h"
#include "features/conversation/voice_recorder.h"
#include "shell/route_screen_registry.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <cmath>

using convtest::Fixture;

namespace {

// A 440 Hz tone delivered every 20 ms, as a microphone would: each block holds
// the samples of the time since the last one, so a late timer loses nothing.
// Amplitude 0 is silence, 32767 full scale.
class SyntheticVoiceSource : public VoiceRecorderSource
{
public:
    // The constructor only sets up the tick; nothing sounds until startCapture() starts the timer.
    // The default amplitude of 8000 peaks at about -12 dB below full scale, which keeps the level
    // readings inside the -20 to 0 range that the two-second test expects.
    explicit SyntheticVoiceSource(bool input, double amplitude = 8000) : m_input(input), m_amplitude(amplitude)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Counts the samples due since the start rather than per tick, so rounding never adds
            // up. At 44,100 Hz a first tick at 20 ms delivers 882 samples; if the next comes late
            // at 45 ms, 1984 are due and the block holds the missing 1102.
            const qint64 due = m_clock.elapsed() * kSampleRate / 1000;
            const qint64 count = due - m_sample;
            // Two ticks within the same millisecond leave nothing due, and no empty block is
            // passed on.
            if (count <= 0) return;
            QByteArray pcm(count * 2, '\0');
            // m_sample moves on with i and is not reset between blocks, so the sine continues its
            // phase across block borders instead of jumping at each one.
            for (qint64 i = 0; i < count; ++i, ++m_sample) {
                const auto value = static_cast<qint16>(m_amplitude * std::sin(2 * M_PI * 440 * m_sample / kSampleRate));
                // 16-bit samples take two bytes each, low byte first as in WAV data, whatever the
                // byte order of the host.
                qToLittleEndian(value, pcm.data() + 2 * i);
            }
            writeSamples(pcm);
        });
    }
    bool hasInput() const override { return m_input; }

protected:
    bool startCapture() override
    {
        // The clock and the sample count must restart together. With an old m_sample the count
        // would stay negative until the clock caught up, and the second recording of a source
        // would begin with missing sound.
        m_clock.start();
        m_sample = 0;
        m_timer.start();
        return true;
    }
    // Samples due since the last tick are not delivered, so a recording can end up to about one
    // tick short of the time it was held.
    void stopCapture() override { m_timer.stop(); }

private:
    bool m_input;
    double m_amplitude;
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Samples handed over since startCapture(); it is also the tone's position in time.
    qint64 m_sample = 0;
};

// Puts the synthetic source in place for one test and clears the factory at its end, even when a
// failed check leaves the test early. Tests declare it before the Fixture, so it is set before the
// screen exists and outlives both. Each call of the factory makes a new source from the copied
// settings.
struct SourceGuard {
    explicit SourceGuard(bool input = true, double amplitude = 8000)
    {
        setVoiceRecorderFactory(
            [input, amplitude] { return std::make_unique<SyntheticVoiceSource>(input, amplitude); });
    }
    ~SourceGuard() { setVoiceRecorderFactory({}); }
};

std::unique_ptr<ChatDetailScreen> openBobChat(Fixture& f)
{
    return convtest::openBobScreen(f);
}

// Enters voice mode through the real button, so the screen has to be shown already. The result is
// null when the button is hidden or the click brought up no bar; callers check it before use.
VoiceRecordBar* enterVoiceMode(ChatDetailScreen& screen)
{
    QToolButton* voice = screen.inputBar()->voiceButton();
    if (!voice->isVisible()) return nullptr;
    voice->click();
    return screen.inputBar()->voiceRecordBar();
}

// Picks the file messages out of everything the server's socket has received so far. It is a
// snapshot: waiting tests call it again on each try, and comparing the size with 1 also catches a
// message sent twice.
QList<OvJson> sentFilePackets(Fixture& f)
{
    QList<OvJson> out;
    for (const auto& received : f.ws().received()) {
        if (jsonString(received.packet, "type") == QStringLiteral("message.file")) out << received.packet;
    }
    return out;
}

// Holds the bar until it records, keeps it held for holdMs, moving to each
// vertical offset in turn, then releases; answers the recording's path.
QString holdAndRelease(VoiceRecordBar& bar, int holdMs, const QList<int>& offsets = {},
                       const std::function<void()>& whileHeld = {})
{
    // The offsets are relative to this point, and negative ones lie above it.
    const QPointF start = QRectF(bar.rect()).center();
    bar.pointerPressed(start);
    // Recording starts some time after the press, so the hold is timed from the moment the bar
    // reports it. An empty path tells the caller that it never started within 3 seconds.
    if (!QTest::qWaitFor([&] { return bar.isRecording(); }, 3000)) return {};
    const QString path = bar.recordingPath();
    QTest::qWait(holdMs);
    // Runs before any drag, so a screenshot or measurement sees the bar in its ordinary recording
    // state and not with the cancel armed.
    if (whileHeld) whileHeld();
    for (int offset : offsets)
        bar.pointerMoved(start + QPointF(0, offset));
    bar.pointerReleased();
    return path;
}

// The tallest run of ink pixels in one column of the waveform (the lower
// part of the recording bar, right end, where the newest readings are).
int tallestWaveBar(VoiceRecordBar& bar)
{
    // The grabbed image is in device pixels while the bar's geometry is in logical ones, so the
    // edges are multiplied by the ratio and the result is divided by it. At a ratio of 2 the
    // 40-pixel strip is 80 columns wide.
    const QImage image = bar.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor fill = KitStyle::color(&bar, KitRole::primary);
    const QColor ink = KitStyle::color(&bar, KitRole::onPrimary);
    // Sums the differences of the three channels. A smoothed edge pixel is counted as ink when it
    // is nearer to the ink colour than to the fill, so edges change the height by little.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Below the status line and the progress bar: only the waveform is there.
    const int top = int((bar.height() / 2.0 + 6) * ratio);
    const int bottom = int((bar.height() - 4) * ratio);
    const int right = int((bar.width() - 20) * ratio);
    const int left = right - int(40 * ratio);
    int tallest = 0;
    for (int x = left; x < right; ++x) {
        int run = 0;
        for (int y = top; y < bottom; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // Any pixel nearer to the fill ends the run, so separate marks in one column are not
            // added together.
            run = distance(pixel, ink) < distance(pixel, fill) ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return int(std::round(tallest / ratio));
}

} // namespace

// Apart from the duration formatting, each test builds its own Fixture and screen, so no packets
// or rows carry over and zero or one can be expected as an exact count.
class TestFeaturesVoiceRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoSecondRecordingIsSentAsAudioAndDeleted();
    void fiveMinutesSendOnTheirOwn();
    void recordingNotSent_data();
    void recordingNotSent();
    void draggingBackDownSendsAfterAll();
    void noAudioInputIsSaidOnTheButton();
    void onlyOwnRecordingsAreRead();
    void shortDurations_data();
    void shortDurations();
    void waveformFollowsLoudness_data();
    void waveformFollowsLoudness();
};

void TestFeaturesVoiceRecord::twoSecondRecordingIsSentAsAudioAndDeleted()
{
    SourceGuard source;
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    VoiceRecordBar* bar = enterVoiceMode(*screen);
    QVERIFY(bar);
    QVERIFY(screen->inputBar()->isVoiceMode());
    QVERIFY(!screen->inputBar()->field()->isVisible());
    QCOMPARE(bar->lowerLineText(), QStringLiteral("00:00 / 05:00"));

    const QString path =
        holdAndRelease(*bar, 2000, {}, [&] { ovtest::saveShot(*screen, QStringLiteral("voice-bar-en")); });
    QVERIFY(!path.isEmpty());
    QVERIFY(path.endsWith(QStringLiteral(".wav")));
    // A hold of 2000 ms gives about 22 readings; 15 leaves room for late timers.
    QVERIFY(bar->levels().size() >= 15); // one reading per 90 ms
    QVERIFY(bar->levels().last() > -20.0 && bar->levels().last() < 0.0);

    QTRY_COMPARE_WITH_TIMEOUT(sentFilePackets(f).size(), 1, 10000);
    const OvJson packet = sentFilePackets(f).first();
    const qint64 duration = packet["content"]["duration_ms"].get<qint64>();
    // The upper limit is generous because the screenshot is taken while the bar is still held and
    // lengthens the recording.
    QVERIFY2(duration >= 1950 && duration <= 2600, qPrintable(QString::number(duration)));
    const QString hash = fromStd(packet["content"]["file_hashes"][0].get<std::string>());
    QVERIFY(!hash.isEmpty());

    MessageListModel* model = screen->messageList()->listModel();
    QVERIFY(model->rowCount() > 0);
    // The row takes the server's copy in the turn after the send went out.
    const auto newestHash = [model] {
        const ChatMessage& newest = model->messageAt(model->rowCount() - 1);
        return newest.media ? newest.media->fileHash.value_or(newest.media->path) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(newestHash(), hash, 5000);
    const ChatMessage& row = model->messageAt(model->rowCount() - 1);
    QCOMPARE(row.type, MessageType::audio);
    QCOMPARE(row.text, QStringLiteral("[AUDIO]"));
    QVERIFY(row.media);
    QCOMPARE(row.media->durationMs, std::optional<qint64>(duration));
    QCOMPARE(row.media->fileHash.value_or(row.media->path), hash);
    // The system's type for ".wav" (audio/x-wav on Debian), audio/wav where it knows none.
    QVERIFY(row.media->mimeType.value_or(QString()).startsWith(QStringLiteral("audio/")));
    QVERIFY(row.media->mimeType->contains(QStringLiteral("wav")));
    // 44-byte header and 16-bit mono samples at 44,100 Hz.
    QVERIFY(row.media->fileSize.value_or(0) >= 44 + 2 * 44100 * 19 / 10);

    // Looks the row up anew on each try, because the event loop runs in between and the model may
    // have replaced what the earlier reference named.
    QTRY_COMPARE_WITH_TIMEOUT(model->messageAt(model->rowCount() - 1).status, MessageStatus::sent, 10000);
    QTRY_VERIFY(!QFile::exists(path));
    QTRY_VERIFY(!bar->isSending());
    QCOMPARE(bar->elapsedMs(), 0);
}

void TestFeaturesVoiceRecord::fiveMinutesSendOnTheirOwn()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    // The language is global to the program. The guard puts English back even when a check returns
    // early; otherwise later tests that compare English texts would fail too.
    const auto english =
        qScopeGuard([] { AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En)); });
    SourceGuard source;
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    VoiceRecordBar* bar = enterVoiceMode(*screen);
    QVERIFY(bar);

    bar->pointerPressed(QRectF(bar->rect()).center());
    QTRY_VERIFY_WITH_TIMEOUT(bar->isRecording(), 3000);
    const QString path = bar->recordingPath();
    QTest::qWait(500);
    ovtest::saveShot(*screen, QStringLiteral("voice-bar-zh"));
    // Moves the bar's clock past the limit on top of the real half second. The synthetic source
    // keeps its own clock and delivers only the sound of the time that really passed.
    bar->advanceClockForTests(VoiceRecordBar::kMaxDurationMs);
    // Still held: the limit ends the recording and sends it without a release.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isRecording(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(sentFilePackets(f).size(), 1, 10000);
    const qint64 duration = sentFilePackets(f).first()["content"]["duration_ms"].get<qint64>();
    // The time really held comes on top of the limit, hence the 2 seconds of slack above it.
    QVERIFY2(duration >= VoiceRecordBar::kMaxDurationMs && duration < VoiceRecordBar::kMaxDurationMs + 2000,
             qPrintable(QString::number(duration)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 10000);
    // The release that follows starts nothing and sends nothing more.
    bar->pointerReleased();
    QTest::qWait(300);
    QVERIFY(!bar->isRecording());
    QCOMPARE(sentFilePackets(f).size(), 1);
}

void TestFeaturesVoiceRecord::recordingNotSent_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QList<int>>("offsets");
    // 300 ms must be discarded while the 600 ms of draggingBackDownSendsAfterAll() must be sent,
    // so the shortest kept length lies between the two.
    QTest::newRow("too short") << 300 << QList<int>{};
    QTest::newRow("dragged up") << 1000 << QList<int>{-20, -80};
    // A single move of 57 pixels up has to arm the cancel, close to the -30 that disarms it in the
    // test that drags back down.
    QTest::newRow("dragged far up and sideways") << 1500 << QList<int>{-57};
}

void TestFeaturesVoiceRecord::recordingNotSent()
{
    QFETCH(int, holdMs);
    QFETCH(QList<int>, offsets);
    SourceGuard source;
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    VoiceRecordBar* bar = enterVoiceMode(*screen);
    QVERIFY(bar);
    const int rows = screen->messageList()->listModel()->rowCount();
    QString armedText;
    // The hint shows only during the drag and is gone after the release, so it is caught as the
    // state changes.
    QObject::connect(bar, &VoiceRecordBar::stateChanged, bar, [&] {
        if (bar->cancelArmed()) armedText = bar->statusText();
    });
    const QString path = holdAndRelease(*bar, holdMs, offsets);
    QVERIFY(!path.isEmpty());
    if (!offsets.isEmpty()) QCOMPARE(armedText, QStringLiteral("Release to cancel"));
    // Checked without waiting, unlike after a send: a discarded recording must be deleted before
    // pointerReleased() returns.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!bar->isRecording());
    QVERIFY(!bar->isSending());
    QCOMPARE(bar->elapsedMs(), 0);
    // Gives a wrongly started send time to show up before zero is expected of the socket, the HTTP
    // sends and the list.
    QTest::qWait(500);
    QCOMPARE(sentFilePackets(f).size(), 0);
    QCOMPARE(f.httpSends().size(), 0);
    QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
}

void TestFeaturesVoiceRecord::draggingBackDownSendsAfterAll()
{
    SourceGuard source;
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    VoiceRecordBar* bar = enterVoiceMode(*screen);
    QVERIFY(bar);
    // The move to -80 arms the cancel and the one to -30 takes it back, so only the position at
    // the release decides.
    const QString path = holdAndRelease(*bar, 600, {-80, -30});
    QVERIFY(!bar->cancelArmed());
    QTRY_COMPARE_WITH_TIMEOUT(sentFilePackets(f).size(), 1, 10000);
    QTRY_VERIFY(!QFile::exists(path));
}

void TestFeaturesVoiceRecord::noAudioInputIsSaidOnTheButton()
{
    // The source answers that it has no input, so the click must leave the text field in place and
    // create no bar.
    SourceGuard source(false);
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    QToolButton* voice = screen->inputBar()->voiceButton();
    QVERIFY(voice->isVisible());
    voice->click();
    QVERIFY(!screen->inputBar()->isVoiceMode());
    QVERIFY(!screen->inputBar()->voiceRecordBar());
    const QString text = QStringLiteral("No microphone found: voice messages cannot be recorded");
    QCOMPARE(voice->toolTip(), text);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), text);
}

void TestFeaturesVoiceRecord::onlyOwnRecordingsAreRead()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    QTemporaryDir elsewhere;
    // A readable file with a .wav name that no recorder has made; the sender must go by more than
    // the name.
    const QString path = elsewhere.filePath(QStringLiteral("voice_1.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const int rows = screen->messageList()->listModel()->rowCount();
    // Runs the coroutine to its end, so the checks below see the final outcome. A refusal adds no
    // row, sends nothing and must not delete the file either.
    QCoro::waitFor(screen->controller()->fileSender()->sendVoiceMessage(path, 2000));
    QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
    QVERIFY(QFile::exists(path));
    QCOMPARE(f.httpSends().size(), 0);
}

void TestFeaturesVoiceRecord::shortDurations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
    QTest::newRow("negative") << qint64(-5000) << QStringLiteral("00:00");
    // Part seconds are cut off, not rounded: 65,900 ms is 65 whole seconds.
    QTest::newRow("65 s") << qint64(65'900) << QStringLiteral("01:05");
    QTest::newRow("limit") << qint64(300'000) << QStringLiteral("05:00");
    // 120 minutes do not fit two digits, so the text stops at its highest value.
    QTest::newRow("two hours") << qint64(7'200'000) << QStringLiteral("99:59");
}

void TestFeaturesVoiceRecord::shortDurations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatVoiceDurationShort(ms), text);
}

void TestFeaturesVoiceRecord::waveformFollowsLoudness_data()
{
    // Tone amplitude (32767 is full scale) and the bar height range it must draw.
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("silence: short bars") << 0.0 << 4 << 7;
    // 20 * log10(1036 / 32767) is -30.0. The three height ranges do not overlap, so a bar that
    // ignores the loudness fails at least two rows.
    QTest::newRow("-30 dBFS: half way") << 1036.0 << 8 << 10;
    QTest::newRow("full scale: tallest bars") << 32000.0 << 12 << 15;
}

void TestFeaturesVoiceRecord::waveformFollowsLoudness()
{
    QFETCH(double, amplitude);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    SourceGuard source(true, amplitude);
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobChat(f);
    QVERIFY(screen);
    VoiceRecordBar* bar = enterVoiceMode(*screen);
    QVERIFY(bar);
    // Stays -1, below every range, if the measurement never runs.
    int tallest = -1;
    // Held long enough for the strip to fill with settled bars; dragged up
    // before the release, so nothing is sent.
    const QString path = holdAndRelease(*bar, 700, {-80}, [&] { tallest = tallestWaveBar(*bar); });
    QVERIFY(!path.isEmpty());
    QVERIFY2(tallest >= lowest && tallest <= highest, qPrintable(QString::number(tallest)));
    QTRY_VERIFY(!QFile::exists(path));
    QCOMPARE(f.httpSends().size(), 0);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
ORVANE_TEST_MAIN(TestFeaturesVoiceRecord)
#include "tst_features_voice_record.moc"
