/*
 * Draws a voice message as a play button, waveform bars and a time text, and turns presses on them
 * into playback or seeking. A press on the button goes through ensurePlayer, which creates the
 * player once, resolves the address in a coroutine and opens it; the player's signals then feed
 * position, length and playing state back into the members that paintEvent reads. Dragging keeps
 * its own position beside the played one until the gesture ends. The bars come separately from
 * BubbleMediaStore, so they can appear before or after a player exists.
 */
#include "features/messages/media/voice_message_bubble.h"

#include "base/while_alive.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/media_address.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/media/voice_waveform.h"
#include "features/messages/message_theme.h"
#include "storage/media_proxy_service.h"
#include "ui/playback_coordinator.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

Q_LOGGING_CATEGORY(lcVoiceBubble, "VoiceMessageBubble")

VoiceMessageBubble::VoiceMessageBubble(QString path, std::optional<QByteArray> bytes, std::optional<qint64> durationMs,
                                       std::optional<QString> fileHash, bool mayReadLocal, QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_bytes(std::move(bytes)), m_statedDurationMs(durationMs),
      m_fileHash(std::move(fileHash)), m_mayReadLocal(mayReadLocal), m_durationMs(durationMs.value_or(0))
{
    setObjectName(QStringLiteral("voice-message-bubble"));
    setMinimumHeight(44);
    // The store may not have the bars at the first request, so each change asks again until
    // loadWaveform has them.
    connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, this, [this] { loadWaveform(); });
    loadWaveform();
}

VoiceMessageBubble::~VoiceMessageBubble()
{
    // Done here while the members still exist; left to QWidget's destructor, the child player
    // would be deleted after them.
    releasePlayer();
}

void VoiceMessageBubble::releasePlayer()
{
    if (!m_player) return;
    PlaybackCoordinator::instance().release(m_player.data());
    // Disconnected before the delete, so that nothing the player emits while it is destroyed
    // reaches the handlers of this bubble.
    m_player->disconnect(this);
    delete m_player.data();
    m_player = nullptr;
}

void VoiceMessageBubble::loadWaveform()
{
    if (m_bars) return;
    BubbleMediaStore::Source source;
    source.bytes = m_bytes;
    if (!m_bytes || m_bytes->isEmpty()) {
        // Web addresses are tested first because they contain a colon too and would otherwise pass
        // the local path test below, whose colon is there for paths like "C:/a.ogg". A local path
        // without permission to read it falls through to the hash branch.
        if (m_path.startsWith(u"http://") || m_path.startsWith(u"https://"))
            source.url = m_path;
        else if (m_mayReadLocal && (m_path.startsWith(u'/') || m_path.contains(u':')))
            source.localPath = m_path;
        else
            source.fileHash = m_fileHash.value_or(m_path);
    }
    const QString key = QStringLiteral("voice-widget:") + m_fileHash.value_or(m_path);
    m_bars = BubbleMediaStore::instance().waveform(key, source);
    if (m_bars) update();
}

qint64 VoiceMessageBubble::effectiveLengthMs() const
{
    // The length reported by the player replaces the stated one as soon as it is positive; 0 means
    // that neither is known.
    return m_durationMs > 0 ? m_durationMs : m_statedDurationMs.value_or(0);
}

QRect VoiceMessageBubble::playButtonRect() const
{
    return QRect(10, height() / 2 - 16, 32, 32);
}

QRect VoiceMessageBubble::waveformRect() const
{
    return QRect(playButtonRect().right() + 5, height() / 2 - 14, std::min(180, width() - 110), 28);
}

QString VoiceMessageBubble::timeText() const
{
    return formatVoiceSeconds(shownPositionMs()) + QStringLiteral(" / ") + formatVoiceSeconds(effectiveLengthMs());
}

// Calls then at once if a player exists, otherwise after the address is resolved and opened. On
// failure then is not called.
void VoiceMessageBubble::ensurePlayer(std::function<void(MpvPlayer*)> then)
{
    if (m_player) {
        then(m_player);
        return;
    }
    auto* player = new MpvPlayer(MpvPlayer::Kind::audio, this);
    m_player = player;
    connect(player, &MpvPlayer::positionChanged, this, [this](qint64 ms) {
        m_positionMs = ms;
        // During a drag the shown position stays under the pointer while playback moves on beneath
        // it.
        if (!m_dragging) m_dragPositionMs = ms;
        update();
        Q_EMIT stateChanged();
    });
    connect(player, &MpvPlayer::durationChanged, this, [this](qint64 ms) {
        // A zero duration is ignored, so the stated length stays in use until the player knows
        // better.
        if (ms > 0) m_durationMs = ms;
        update();
    });
    connect(player, &MpvPlayer::playingChanged, this, [this, player](bool playing) {
        m_playing = playing;
        if (playing) player->claimPlayback();
        update();
        Q_EMIT stateChanged();
    });
    m_loading = true;
    update();
    // Everything the coroutine needs is passed as a parameter, since parameters are copied into
    // its frame. Captures would live in the lambda object, which is gone once this statement ends,
    // while the coroutine may still be suspended.
    [](VoiceMessageBubble* self, QPointer<MpvPlayer> player, QString path, std::optional<QString> hash,
       bool mayReadLocal, std::function<void(MpvPlayer*)> then) -> QCoro::Task<void> {
        try {
            const QString address = co_await whileAlive(self, resolveVoiceAddress(path, hash, mayReadLocal));
            // The player may have been released meanwhile.
            if (!player) co_return;
            const QString proxied = MediaProxyService::instance().resolveUrl(address);
            // Opening starts playback.
            player->open(proxied, false);
            self->m_loading = false;
            self->update();
            then(player);
        } catch (const std::exception& error) {
            qCWarning(lcVoiceBubble) << "VoiceMessageBubble open failed" << error.what();
            // Released only if it is still the current player. With m_player null and m_loading
            // false, the next press starts over with a new one.
            if (self->m_player == player) self->releasePlayer();
            self->m_loading = false;
            self->update();
        }
    }(this, player, m_path, m_fileHash, m_mayReadLocal, std::move(then));
}

void VoiceMessageBubble::pressPlay()
{
    // A second press while the address is being resolved would find the player already set and act
    // on it before anything is open.
    if (m_loading) return;
    const bool hadPlayer = m_player != nullptr;
    ensurePlayer([this, hadPlayer](MpvPlayer* player) {
        if (!player) return;
        if (m_playing) {
            player->pause();
            return;
        }
        // A position in the last 250 ms counts as finished: with a length of 10000 ms, a press at
        // 9750 or later starts again from 0.
        if (m_positionMs >= effectiveLengthMs() - 250) player->seek(0);
        // A new player was started by opening it, so only one from an earlier press needs play().
        if (hadPlayer) player->play();
    });
}

// Moves only the shown position; the player is sought once, in seekEnd. A ratio of 0.25 in 8000 ms
// shows 2000 ms.
void VoiceMessageBubble::seekTo(double ratio)
{
    const qint64 total = effectiveLengthMs() > 0 ? effectiveLengthMs() : 1;
    m_dragging = true;
    m_dragPositionMs = static_cast<qint64>(std::clamp(ratio, 0.0, 1.0) * total);
    update();
}

void VoiceMessageBubble::seekEnd()
{
    if (m_player) {
        m_player->seek(m_dragPositionMs);
        // Taken over at once, so that the bars don't jump back to the old position before the
        // player reports the new one. Without a player the dragged position is dropped.
        m_positionMs = m_dragPositionMs;
    }
    m_dragging = false;
    update();
}

void VoiceMessageBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    const QColor fill = theme.primary;
    const QColor track = theme.surfaceContainerHighest;
    paintBubbleGlyph(p, QRectF(playButtonRect()).adjusted(5, 5, -5, -5),
                     m_playing ? BubbleGlyph::pauseCircle : BubbleGlyph::playCircle,
                     m_loading ? theme.onSurfaceVariant : fill);
    const QRect wave = waveformRect();
    // At least 1, so that an unknown length doesn't divide by zero.
    const qint64 total = effectiveLengthMs() > 0 ? effectiveLengthMs() : 1;
    const double progress = std::clamp(double(shownPositionMs()) / double(total), 0.0, 1.0);
    p.setPen(Qt::NoPen);
    if (m_bars && !m_bars->isEmpty()) {
        const int n = static_cast<int>(m_bars->size());
        const double barWidth = voiceBarWidth(wave.width(), n);
        const double filled = progress * n;
        for (int i = 0; i < n; ++i) {
            const double h = voiceBarHeight((*m_bars)[i]);
            // The share of this bar that is played, used to blend track into fill. At 26 % of 64
            // bars, filled is 16.64: bars 0 to 15 get the full colour, bar 16 gets 0.64 of it and
            // the rest stay in the track colour.
            const double t = std::clamp(filled - i, 0.0, 1.0);
            p.setBrush(QColor::fromRgbF(track.redF() + (fill.redF() - track.redF()) * t,
                                        track.greenF() + (fill.greenF() - track.greenF()) * t,
                                        track.blueF() + (fill.blueF() - track.blueF()) * t));
            p.drawRoundedRect(QRectF(wave.left() + i * (barWidth + 1), wave.center().y() - h / 2, barWidth, h), 1, 1);
        }
    } else {
        p.setBrush(track);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width(), 4), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width() * progress, 4), 2, 2);
    }
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(theme.onSurfaceVariant);
    // Starts 9 px after the waveform and ends 10 px before the right edge: at a width of 320, the
    // waveform ends at 225 and the text gets 76 px from 234.
    const QRect timeRect(wave.right() + 9, 0, width() - wave.right() - 19, height());
    p.drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(timeText(), Qt::ElideRight, timeRect.width()));
}

void VoiceMessageBubble::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    if (playButtonRect().contains(pos)) {
        pressPlay();
        event->accept();
        return;
    }
    // Seeking is offered only over the bars.
    if (m_bars && waveformRect().contains(pos)) {
        // Marks the gesture as a seek, so that moves and the release go to it even when the
        // pointer has left the waveform; voiceSeekRatio clamps such positions to the ends.
        m_pressOnWave = true;
        seekTo(voiceSeekRatio(pos.x() - waveformRect().left(), waveformRect().width()));
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VoiceMessageBubble::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressOnWave) return QWidget::mouseMoveEvent(event);
    seekTo(voiceSeekRatio(event->position().x() - waveformRect().left(), waveformRect().width()));
}

void VoiceMessageBubble::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressOnWave) return QWidget::mouseReleaseEvent(event);
    m_pressOnWave = false;
    seekEnd();
}
