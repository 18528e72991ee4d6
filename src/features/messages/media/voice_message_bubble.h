#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "features/messages/media/mpv_player.h"

// The player of a voice message: a play/pause button, 64 waveform bars that
// fill as it plays and seek on a tap or drag, and "position / length". The
// player is made at the first play; one medium plays program-wide.
class VoiceMessageBubble : public QWidget
{
    Q_OBJECT
public:
    VoiceMessageBubble(QString path, std::optional<QByteArray> bytes, std::optional<qint64> durationMs,
                       std::optional<QString> fileHash, bool mayReadLocal, QWidget* parent = nullptr);
    ~VoiceMessageBubble() override;

    MpvPlayer* player() const { return m_player; }
    bool isLoading() const { return m_loading; }
    bool isPlaying() const { return m_playing; }
    qint64 shownPositionMs() const { return m_dragging ? m_dragPositionMs : m_positionMs; }
    qint64 effectiveLengthMs() const;
    std::optional<QList<double>> bars() const { return m_bars; }
    QRect playButtonRect() const;
    QRect waveformRect() const;
    QString timeText() const;

    // The play/pause button.
    void pressPlay();
    // Seeking on the waveform: a ratio while held, then the end of the gesture.
    void seekTo(double ratio);
    void seekEnd();

    QSize sizeHint() const override { return {320, 44}; }

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void loadWaveform();
    void ensurePlayer(std::function<void(MpvPlayer*)> then);
    void releasePlayer();

    QString m_path;
    std::optional<QByteArray> m_bytes;
    std::optional<qint64> m_statedDurationMs;
    std::optional<QString> m_fileHash;
    bool m_mayReadLocal;
    QPointer<MpvPlayer> m_player;
    bool m_loading = false;
    qint64 m_durationMs = 0;
    qint64 m_positionMs = 0;
    bool m_playing = false;
    bool m_dragging = false;
    bool m_pressOnWave = false;
    qint64 m_dragPositionMs = 0;
    std::optional<QList<double>> m_bars;
};
