/*
 * Holds three banners in a column laid over a host widget and keeps it centred near the top.
 * Changes in the connection status, the sign-in state or the session notifier all lead to
 * refresh(), which updates the connection banner and then calls place(). A resize of the host,
 * seen through the event filter, leads to place() alone. place() works from the layout's size
 * hint, so it has to run after the banners have changed.
 */
#include "shell/orvane_app_banner_column.h"

#include "api/server_connection_status_service.h"
#include "session/auth_state.h"
#include "shell/https_fallback_banner.h"
#include "shell/insecure_storage_banner.h"
#include "shell/server_connection_banner.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

OrvaneAppBannerColumn::OrvaneAppBannerColumn(QWidget* host) : QWidget(host), m_host(host)
{
    setObjectName(QStringLiteral("bannerColumn"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_connection = new ServerConnectionBanner(ServerConnectionBannerPhase::hidden);
    m_connection->setObjectName(QStringLiteral("serverConnectionBanner"));
    m_layout->addWidget(m_connection, 0, Qt::AlignHCenter);
    m_insecure = new InsecureStorageBanner();
    m_layout->addWidget(m_insecure, 0, Qt::AlignHCenter);
    m_httpsFallback = new HttpsFallbackBanner();
    m_layout->addWidget(m_httpsFallback, 0, Qt::AlignHCenter);

    auto& status = ServerConnectionStatusService::instance();
    connect(&status, &ServerConnectionStatusService::changed, this, &OrvaneAppBannerColumn::refresh);
    connect(&AuthState::instance(), &AuthState::changed, this, &OrvaneAppBannerColumn::refresh);
    connect(&AuthState::instance().sessionNotifier(), &AuthSessionNotifier::changed, this,
            &OrvaneAppBannerColumn::refresh);
    if (host) host->installEventFilter(this);
    refresh();
}

bool OrvaneAppBannerColumn::isConnectionBannerShown() const
{
    // Tests the banner's own hidden flag instead of isVisible(), so the answer does not depend on
    // whether the window is on screen.
    return !m_connection->isHidden();
}

void OrvaneAppBannerColumn::refresh()
{
    auto& status = ServerConnectionStatusService::instance();
    const ServerConnectionBannerPhase phase = status.phase();
    const bool show = phase != ServerConnectionBannerPhase::hidden && AuthState::instance().isSignedIn();
    std::function<void()> retry;
    // Only the disconnected phase gets a retry callback; in the others the function stays empty.
    if (phase == ServerConnectionBannerPhase::disconnected)
        retry = [] { ServerConnectionStatusService::instance().retryConnection(); };
    m_connection->setPhase(phase, retry);
    m_connection->setVisible(show);
    // The notices show and hide themselves; the column follows their size.
    QTimer::singleShot(0, this, &OrvaneAppBannerColumn::place);
    place();
}

bool OrvaneAppBannerColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void OrvaneAppBannerColumn::place()
{
    // The size hint is capped by the host, and the max() calls keep a tiny host from giving
    // negative sizes. A host 800 wide leaves 768 between the side gaps; a hint of 500 fits and
    // puts the left edge at 150.
    if (!m_host) return;
    const int available = std::max(0, m_host->width() - 2 * kSideGap);
    const QSize hint = m_layout->sizeHint();
    const int width = std::min(available, std::max(hint.width(), 0));
    const int height = std::min(hint.height(), std::max(0, m_host->height() - kTopGap - kBottomGap));
    setGeometry((m_host->width() - width) / 2, kTopGap, width, height);
    // Nothing to show: the column takes no clicks at all.
    setVisible(height > 0 && width > 0);
}
