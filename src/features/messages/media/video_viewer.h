#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "features/messages/media/mpv_player.h"
struct mpv_render_context;
struct MpvLibrary;
class QPushButton;
class QLabel;

// The frames of a player drawn into a plain widget through mpv's software
// render interface.
class VideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(MpvPlayer* player, QWidget* parent = nullptr);
    ~VideoSurface() override;
    bool hasRenderContext() const { return m_context != nullptr; }
    // The last frame drawn (for tests and screenshots).
    QImage lastFrame() const { return m_frame; }

Q_SIGNALS:
    void frameRendered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MpvPlayer> m_player;
    const MpvLibrary* m_api = nullptr;
    mpv_render_context* m_context = nullptr;
    QImage m_frame;
    std::shared_ptr<QPointer<VideoSurface>> m_self;
};

// The error panel of the video viewer: the player's message, Retry and Copy.
class VideoErrorPanel : public QWidget
{
    Q_OBJECT
public:
    VideoErrorPanel(const QString& message, std::function<void()> onRetry, double aspectRatio,
                    QWidget* parent = nullptr);
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* copyButton() const { return m_copy; }
    QString message() const { return m_message; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
    double m_aspectRatio;
    QPushButton* m_retry;
    QPushButton* m_copy;
};

// A video played inline: a poster and a play button until pressed, then the
// player's frames with desktop controls (play/pause, volume, position,
// fullscreen; hidden after 3 s without pointer movement), or the error panel
// with Retry. One medium plays program-wide.
class VideoViewer : public QWidget
{
    Q_OBJECT
public:
    VideoViewer(QString source, std::optional<QByteArray> bytes, double aspectRatio,
                std::function<void()> onFirstPlay = {}, std::optional<QString> posterUrl = std::nullopt,
                QWidget* parent = nullptr);
    ~VideoViewer() override;

    enum class Face { placeholder, settingUp, ready, error };
    Face face() const;
    MpvPlayer* player() const { return m_player; }
    VideoSurface* surface() const { return m_surface; }
    VideoErrorPanel* errorPanel() const { return m_errorPanel; }
    bool controlsVisible() const { return m_controlsVisible; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    int playerGeneration() const { return m_generation; }

    // The play button (creates the player at the first press).
    void pressPlay();
    void retry();
    void setSource(const QString& source, const std::optional<QByteArray>& bytes);
    void toggleFullscreen();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static void setControlsHideDelayForTests(int milliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void initPlayer();
    void disposePlayer();
    void showError(const QString& message);
    void clearError();
    void placeChildren();
    void revealControls();
    QRect playButtonRect() const;
    QRect controlBarRect() const;

    QString m_source;
    std::optional<QByteArray> m_bytes;
    double m_aspectRatio;
    std::function<void()> m_onFirstPlay;
    std::optional<QString> m_posterUrl;
    QPointer<MpvPlayer> m_player;
    QPointer<VideoSurface> m_surface;
    QPointer<VideoErrorPanel> m_errorPanel;
    std::optional<QString> m_errorMessage;
    bool m_error = false;
    bool m_playing = false;
    bool m_settingUp = false;
    bool m_firstPlayNotified = false;
    bool m_controlsVisible = true;
    int m_generation = 0;
    QTimer m_hideTimer;
    QPointer<QWidget> m_fullscreenWindow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
