/*
 * Mouse events feed the pointer methods: a press arms the long-press timer, whose timeout starts
 * the recording, and the release or the duration limit found in tick leads to finishRecording.
 * While recording, one timer advances the elapsed time and another collects level readings for the
 * waveform. m_isRecording and m_isSending are not set together, and startRecording refuses to
 * begin while either is set. Changes of state go through refresh, which adjusts the height,
 * repaints and emits stateChanged; the text methods and paintEvent derive what they show from
 * these flags.
 */
#include "features/conversation/voice_record_bar.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/conversation/voice_recorder.h"
#include "ui/kit_style.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcVoiceRecorder, "VoiceRecorder")

namespace {

// Sends a finished recording; a failure is logged whether or not the bar is still there.
QCoro::Task<> sendVoiceLogged(VoiceRecordBar::SendVoice send, QString path, qint64 durationMs)
{
    // The callback and the path are by-value parameters, so they live in the coroutine's own frame
    // and do not depend on the bar's members during the wait.
    try {
        co_await send(std::move(path), durationMs);
    } catch (const std::exception& e) {
        qCCritical(lcVoiceRecorder) << "VoiceRecorder send failed" << e.what();
    }
}

void removeRecording(const QString& path)
{
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
}

} // namespace

QString formatVoiceDurationShort(qint64 milliseconds)
{
    // 65432 ms is 65 whole seconds and reads "01:05". Negative input gives "00:00", and anything
    // longer than 99:59 stays there, so the text keeps its five characters.
    const qint64 seconds = std::clamp<qint64>(milliseconds / 1000, 0, 5999);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

VoiceRecordBar::VoiceRecordBar(QWidget* parent) : QWidget(parent), m_recorder(createVoiceRecorder())
{
    setObjectName(QStringLiteral("voiceRecordBar"));
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
    setFixedHeight(70);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Recordings a crash or an unconfirmed send left behind go once per run.
    static bool pruned = false;
    if (!pruned) {
        pruned = true;
        pruneOldVoiceRecordings();
    }
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &VoiceRecordBar::tick);
    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(kLevelIntervalMs);
    connect(m_levelTimer, &QTimer::timeout, this, &VoiceRecordBar::readLevel);
    // The bar grows and shrinks between its idle and recording heights.
    m_heightAnimation = new QVariantAnimation(this);
    m_heightAnimation->setDuration(kHeightAnimationMs);
    connect(m_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedHeight(value.toInt()); });
    // The newest waveform bar rises to its height until the next reading.
    m_entryAnimation = new QVariantAnimation(this);
    m_entryAnimation->setDuration(kLevelIntervalMs);
    m_entryAnimation->setStartValue(0.0);
    m_entryAnimation->setEndValue(1.0);
    connect(m_entryAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_newestEntry = value.toDouble();
        update();
    });
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // The returned task can be dropped: a QCoro task starts running when it is called, and
    // startRecording has no await in it.
    connect(m_longPress, &QTimer::timeout, this, [this] { startRecording(); });
}

VoiceRecordBar::~VoiceRecordBar()
{
    // Closing the bar ends a recording without sending it.
    m_ticker->stop();
    m_levelTimer->stop();
    // If the recorder cannot finish the file, the path it was started with is used, so the partial
    // file is removed as well.
    if (m_isRecording && m_recorder) {
        const std::optional<QString> path = m_recorder->stop();
        removeRecording(path.value_or(m_recordingPath.value_or(QString())));
    }
}

QString VoiceRecordBar::statusText() const
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The cancel is armed only during a recording, so it has to be tested before the plain
    // recording state.
    if (m_isRecording && m_cancelArmed) return l10n.convVoiceReleaseToCancel();
    if (m_isRecording) return l10n.convVoiceRecording();
    if (m_isSending) return l10n.convVoiceUploading();
    return l10n.convHoldToRecord();
}

QString VoiceRecordBar::lowerLineText() const
{
    // The waveform takes this line's place during a recording.
    if (m_isRecording) return QString();
    if (m_isSending) return AppLocalizations::forContext(this).convVoiceSendingAudio();
    return formatVoiceDurationShort(m_elapsedMs) + QStringLiteral(" / ") + formatVoiceDurationShort(kMaxDurationMs);
}

void VoiceRecordBar::pointerPressed(QPointF position)
{
    m_pressed = true;
    m_pressPoint = position;
    m_longPress->start();
}

void VoiceRecordBar::pointerMoved(QPointF position)
{
    if (!m_isRecording) return;
    // y grows downwards, so an upward drag is negative. After a press at y = 50 the cancel is
    // armed at y = -7 (-57) but not yet at -6 (-56), and moving back down disarms it.
    const bool armed = position.y() - m_pressPoint.y() < -kCancelDistance;
    // Refreshing only when the state flips spares a repaint and a stateChanged signal for each
    // mouse move.
    if (armed == m_cancelArmed) return;
    m_cancelArmed = armed;
    refresh();
}

void VoiceRecordBar::pointerReleased()
{
    m_pressed = false;
    // A short tap does nothing.
    if (m_longPress->isActive()) {
        m_longPress->stop();
        return;
    }
    // finishRecording returns at once when nothing is recording, so a release after the limit has
    // already ended the recording, or after a failed start, has no effect.
    finishRecording(m_cancelArmed);
}

QCoro::Task<> VoiceRecordBar::startRecording()
{
    if (m_isRecording || m_isSending || !m_recorder) co_return;
    if (!m_recorder->hasInput()) {
        qCWarning(lcVoiceRecorder) << "VoiceRecorder: microphone permission denied";
        co_return;
    }
    // pruneOldVoiceRecordings and isOwnVoiceRecording recognise recordings by the "voice_" prefix,
    // so the name has to keep it. The milliseconds keep successive recordings apart.
    const QString path =
        QDir(voiceRecordingFolder()).filePath(QStringLiteral("voice_%1.wav").arg(QDateTime::currentMSecsSinceEpoch()));
    try {
        // A refused start is turned into an exception so that it shares the handling of a throwing
        // one. No member has been changed by then, and the bar simply stays idle.
        if (!m_recorder->start(path)) throw std::runtime_error("the audio input did not start");
    } catch (const std::exception& e) {
        qCCritical(lcVoiceRecorder) << "VoiceRecorder start failed" << e.what();
        co_return;
    }
    m_recordingPath = path;
    m_stopwatch.restart();
    m_clockOffsetMs = 0;
    m_ticker->start();
    // Taking a level also resets the recorder's peak, so this discarded reading makes the first
    // waveform bar cover only its own interval.
    m_recorder->takeLevel();
    m_levels.clear();
    m_levelTimer->start();
    m_isRecording = true;
    m_cancelArmed = false;
    m_elapsedMs = 0;
    refresh();
}

QCoro::Task<> VoiceRecordBar::finishRecording(bool cancel)
{
    if (!m_isRecording) co_return;
    m_ticker->stop();
    m_levelTimer->stop();
    // The duration is taken before the recorder stops, so the time needed to finish the file does
    // not count as recorded. Clearing m_isRecording next makes a second call return at once.
    const qint64 duration = recordedMs();
    m_isRecording = false;
    const std::optional<QString> stopped = m_recorder->stop();
    if (stopped)
        m_recordingPath = stopped;
    else
        qCCritical(lcVoiceRecorder) << "VoiceRecorder stop failed";
    const QString path = m_recordingPath.value_or(QString());
    // A recording of 399 ms is discarded, one of 400 ms is sent.
    const bool discard = cancel || path.isEmpty() || duration < kMinDurationMs;
    m_cancelArmed = false;
    m_recordingPath.reset();
    if (discard) {
        removeRecording(path);
        m_elapsedMs = 0;
        refresh();
        co_return;
    }
    m_isSending = true;
    refresh();
    // m_isSending stays set during this wait, which keeps startRecording from beginning another
    // recording until the send has ended, whether it worked or was logged as failed.
    if (m_onSendVoice) co_await whileAlive(this, sendVoiceLogged(m_onSendVoice, path, duration));
    m_isSending = false;
    m_elapsedMs = 0;
    refresh();
}

void VoiceRecordBar::tick()
{
    if (!m_isRecording) return;
    const qint64 elapsed = recordedMs();
    if (elapsed < kMaxDurationMs) {
        m_elapsedMs = elapsed;
        update();
        return;
    }
    // A tick can come later than the limit itself, so the shown time is pinned to exactly five
    // minutes.
    m_elapsedMs = kMaxDurationMs;
    finishRecording(false);
}

void VoiceRecordBar::readLevel()
{
    if (!m_isRecording) return;
    m_levels.append(m_recorder->takeLevel());
    // Readings are stored oldest first, so the surplus is cut from the front. 200 readings at 90
    // ms each are the last 18 seconds.
    if (m_levels.size() > kWaveBarsKept) m_levels.remove(0, m_levels.size() - kWaveBarsKept);
    m_newestEntry = 0.0;
    m_entryAnimation->stop();
    m_entryAnimation->start();
    update();
}

void VoiceRecordBar::refresh()
{
    const int target = m_isRecording || m_isSending ? 82 : 70;
    // During the animation height() is only an intermediate value, so the target is compared with
    // where the animation is heading. If the cancel is armed while the bar passes 75 px on its way
    // to 82, nothing restarts.
    const int current =
        m_heightAnimation->state() == QAbstractAnimation::Running ? m_heightAnimation->endValue().toInt() : height();
    if (target != current) {
        m_heightAnimation->stop();
        // Starting from the present height lets a reversal halfway continue without a jump.
        m_heightAnimation->setStartValue(height());
        m_heightAnimation->setEndValue(target);
        m_heightAnimation->start();
    }
    update();
    Q_EMIT stateChanged();
}

void VoiceRecordBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) pointerPressed(event->position());
    event->accept();
}

void VoiceRecordBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed) pointerMoved(event->position());
    event->accept();
}

void VoiceRecordBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) pointerReleased();
    event->accept();
}

void VoiceRecordBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor fill;
    QColor ink;
    if (m_isRecording) {
        fill = KitStyle::color(this, m_cancelArmed ? KitRole::error : KitRole::primary);
        ink = KitStyle::color(this, m_cancelArmed ? KitRole::onError : KitRole::onPrimary);
    } else {
        fill = KitStyle::color(this, KitRole::surfaceContainerHighest);
        ink = m_isSending ? KitStyle::color(this, KitRole::primary) : palette().color(QPalette::WindowText);
    }
    QPainterPath card;
    card.addRoundedRect(area, 16, 16);
    painter.fillPath(card, fill);

    const QRectF inner = area.adjusted(16, 0, -16, 0);
    const int lineHeight = fontMetrics().height();
    // The block is a text line, a 6 px gap, the 4 px track, another 6 px gap and the 16 px lower
    // row. With a 17 px text line that makes 49 px, centred in the card at either height.
    const qreal blockHeight = lineHeight + 6 + 4 + 6 + 16;
    qreal y = area.center().y() - blockHeight / 2;

    QFont timeFont = font();
    timeFont.setBold(true);
    const QString time = formatVoiceDurationShort(m_elapsedMs);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    QFont statusFont = font();
    statusFont.setWeight(QFont::DemiBold);
    painter.setPen(ink);
    painter.setFont(statusFont);
    // The status gives way to the time: it gets what is left after the time's width and an 8 px
    // gap, and is elided to fit.
    const QRectF statusRect(inner.left(), y, inner.width() - timeWidth - 8, lineHeight);
    painter.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(statusFont).elidedText(statusText(), Qt::ElideRight, int(statusRect.width())));
    painter.setFont(timeFont);
    painter.drawText(QRectF(inner.right() - timeWidth, y, timeWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                     time);
    y += lineHeight + 6;

    // 75 seconds of the 300 fill a quarter of the track.
    const double progress = std::clamp(double(m_elapsedMs) / double(kMaxDurationMs), 0.0, 1.0);
    QColor track = ink;
    track.setAlphaF(0.25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(inner.left(), y, inner.width(), 4), 2, 2);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(inner.left(), y, inner.width() * progress, 4), 2, 2);
    y += 4 + 6;

    const QRectF lower(inner.left(), y, inner.width(), 16);
    if (m_isRecording) {
        // Newest reading at the right; older ones move left and fall off the edge.
        constexpr qreal kBarWidth = 2.2;
        constexpr qreal kGap = 0.75;
        // A bar takes 2.2 px plus 0.75 px on either side, 3.7 px in all, so 370 px of width show
        // about 100 readings and the 200 kept ones cover 740 px.
        constexpr qreal kStep = kBarWidth + 2 * kGap;
        painter.save();
        painter.setClipRect(lower);
        qreal x = lower.right() - kStep;
        // The walk goes from the newest reading back and ends once a bar would lie wholly beyond
        // the left edge; the clip cuts the one that lies partly outside. Only the newest bar uses
        // the running entry animation, the others are drawn at full height.
        for (qsizetype i = m_levels.size() - 1; i >= 0 && x + kStep > lower.left(); --i, x -= kStep) {
            const double entry = i == m_levels.size() - 1 ? m_newestEntry : 1.0;
            const qreal height = waveBarHeight(m_levels[i], entry);
            painter.drawRoundedRect(QRectF(x + kGap, lower.center().y() - height / 2, kBarWidth, height), 1.1, 1.1);
        }
        painter.restore();
    } else {
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(lower, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(lowerLineText(), Qt::ElideRight, int(lower.width())));
    }
}

qreal VoiceRecordBar::waveBarHeight(double levelDbfs, double entry)
{
    // The louder the reading (closer to 0 dBFS), the taller the bar: full
    // scale reaches 14 px, -60 dBFS and quieter (silence) stay at 5.6 px.
    const double loudness = std::clamp((levelDbfs + 60.0) / 60.0, 0.16, 1.0);
    // At -30 dBFS the loudness is 0.5, so the bar enters at 4 px, is 6.5 px halfway and ends at 9
    // px.
    return std::clamp(4.0 + 10.0 * std::clamp(entry, 0.0, 1.0) * loudness, 4.0, 14.0);
}
