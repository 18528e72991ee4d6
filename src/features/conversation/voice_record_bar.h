#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVariantAnimation;
class VoiceRecorderSource;

// Minutes and seconds of a duration as "mm:ss" (0 to 99:59).
QString formatVoiceDurationShort(qint64 milliseconds);

// The press-and-hold recorder that replaces the text field in voice mode: a
// long press records, dragging more than 56 px upwards arms the cancel, the
// release sends (or discards a cancelled or too-short recording) and five
// minutes send on their own. It draws its own status: the state text with the
// elapsed time, a progress bar towards the limit and the level waveform.
class VoiceRecordBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxDurationMs = 300'000;
    static constexpr qint64 kMinDurationMs = 400;
    static constexpr int kTickMs = 150;
    static constexpr int kLevelIntervalMs = 90;
    static constexpr qreal kCancelDistance = 56.0;
    static constexpr int kWaveBarsKept = 200;
    static constexpr int kHeightAnimationMs = 120;

    // Takes the finished file (it belongs to the callee from then on) and its duration in ms.
    using SendVoice = std::function<QCoro::Task<>(QString path, qint64 durationMs)>;

    explicit VoiceRecordBar(QWidget* parent = nullptr);
    ~VoiceRecordBar() override;

    void setOnSendVoice(SendVoice onSendVoice) { m_onSendVoice = std::move(onSendVoice); }

    bool isRecording() const { return m_isRecording; }
    bool isSending() const { return m_isSending; }
    bool cancelArmed() const { return m_cancelArmed; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString recordingPath() const { return m_recordingPath.value_or(QString()); }
    const QVector<double>& levels() const { return m_levels; }
    QString statusText() const;
    QString lowerLineText() const;
    // The waveform bar of a level reading (dBFS, 0 at full scale) once its
    // entry animation has run entry (0 .. 1) of its way: 4 px at the start,
    // then up to 14 px for the loudest readings.
    static qreal waveBarHeight(double levelDbfs, double entry);

    // The pointer as the gestures see it (the mouse events call these).
    void pointerPressed(QPointF position);
    void pointerMoved(QPointF position);
    void pointerReleased();

    QCoro::Task<> startRecording();
    QCoro::Task<> finishRecording(bool cancel);

    // Moves the running recording's clock on, so that tests reach the limit
    // without waiting five minutes.
    void advanceClockForTests(qint64 milliseconds) { m_clockOffsetMs += milliseconds; }

Q_SIGNALS:
    void stateChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    void readLevel();
    void refresh();
    qint64 recordedMs() const { return m_stopwatch.elapsed() + m_clockOffsetMs; }

    std::unique_ptr<VoiceRecorderSource> m_recorder;
    QElapsedTimer m_stopwatch;
    QTimer* m_ticker = nullptr;
    QTimer* m_levelTimer = nullptr;
    QTimer* m_longPress = nullptr;
    QVariantAnimation* m_heightAnimation = nullptr;
    QVariantAnimation* m_entryAnimation = nullptr;
    double m_newestEntry = 1.0;
    std::optional<QString> m_recordingPath;
    bool m_isRecording = false;
    bool m_isSending = false;
    bool m_cancelArmed = false;
    bool m_pressed = false;
    qint64 m_elapsedMs = 0;
    qint64 m_clockOffsetMs = 0;
    QPointF m_pressPoint;
    QVector<double> m_levels;
    SendVoice m_onSendVoice;
};
