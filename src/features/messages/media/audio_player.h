#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "features/messages/media/mpv_player.h"

// The inline player card of an audio file: a filled play/pause button, a
// label (length, name or "[Audio]"; position / duration while playing) and a
// seek slider with the buffered range. The player opens the media paused.
class AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    AudioPlayer(QString source, std::optional<QString> fileName, std::optional<qint64> durationMs,
                QWidget* parent = nullptr);
    ~AudioPlayer() override;

    MpvPlayer* player() const { return m_player; }
    bool isPlaying() const { return m_playing; }
    qint64 durationMs() const { return m_durationMs; }
    qint64 sliderPositionMs() const { return m_sliderMs; }
    QString labelText() const;
    QRect buttonRect() const;
    QRect sliderRect() const;

    void toggle();
    // The slider: grabbed, moved to a value, released (seeks).
    void grabSlider();
    void moveSlider(double valueMs);
    void releaseSlider(double valueMs);

    QSize sizeHint() const override { return {300, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double valueAt(double x) const;

    QString m_source;
    std::optional<QString> m_fileName;
    std::optional<qint64> m_statedDurationMs;
    QPointer<MpvPlayer> m_player;
    qint64 m_durationMs;
    qint64 m_bufferMs = 1000;
    qint64 m_positionMs = 0;
    qint64 m_sliderMs = 0;
    bool m_playing = false;
    bool m_dragging = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
