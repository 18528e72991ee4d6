#pragma once

#include <QWidget>

class HttpsFallbackBanner;
class InsecureStorageBanner;
class ServerConnectionBanner;
class QVBoxLayout;

// The column of banners at the top centre of every page, 52 px from the top
// (below the title bar) and 16 px from the sides: the server connection banner
// for a signed-in user, then the two security notices. It takes only the space
// of what it shows, so clicks beside the banners reach the page.
class OrvaneAppBannerColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTopGap = 52;
    static constexpr int kSideGap = 16;
    static constexpr int kBottomGap = 12;

    explicit OrvaneAppBannerColumn(QWidget* host);

    ServerConnectionBanner* connectionBanner() const { return m_connection; }
    bool isConnectionBannerShown() const;
    // Follows the connection phase and the session.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_host;
    QVBoxLayout* m_layout = nullptr;
    ServerConnectionBanner* m_connection = nullptr;
    InsecureStorageBanner* m_insecure = nullptr;
    HttpsFallbackBanner* m_httpsFallback = nullptr;
};
