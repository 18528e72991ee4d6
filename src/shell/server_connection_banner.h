#pragma once

#include "api/server_connection_status_service.h"
#include "ui/progress_animation.h"

#include <QWidget>

#include <functional>

// The pill that tells a signed-in user how the server connection stands:
// "Connecting" with a progress ring, "Disconnected" with a cloud-off symbol and
// "Tap to retry" (a tap runs onRetry), or "Connected" with a cloud-done symbol.
class ServerConnectionBanner : public QWidget
{
    Q_OBJECT
public:
    ServerConnectionBanner(ServerConnectionBannerPhase phase, std::function<void()> onRetry = {},
                           QWidget* parent = nullptr);

    void setPhase(ServerConnectionBannerPhase phase, std::function<void()> onRetry = {});
    ServerConnectionBannerPhase phase() const { return m_phase; }
    QString text() const;
    QString hintText() const;
    QColor surfaceColor() const;
    QColor contentColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QFont labelFont() const;
    QFont hintFont() const;

    ServerConnectionBannerPhase m_phase;
    std::function<void()> m_onRetry;
    ProgressAnimation m_ring;
};
