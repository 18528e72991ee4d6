#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BrowserWebEngine;
class QMenu;
class QWidget;
struct BrowserTab;

// What the browser's actions need of the browser screen.
class BrowserActionsHost
{
public:
    virtual ~BrowserActionsHost() = default;

    // Dialogs, sheets and menus open over this widget; nullptr once the screen is gone.
    virtual QWidget* actionsContext() const = 0;
    // The screen is still shown (checked after every wait).
    virtual bool isShown() const = 0;
    // The screen's own transient message at its bottom edge.
    virtual void showSnackbar(const QString& text) = 0;
    // The active tab, or nullptr.
    virtual BrowserTab* activeTab() const = 0;
    // The user agent last applied to the tabs (empty: the engine's default).
    virtual QString appliedUserAgent() const = 0;
    // A new tab for the URL; the eight-tab limit applies.
    virtual void openNewTab(const QString& url) = 0;
    // Closes the tab; the screen leaves when it was the last one.
    virtual void closeTab(BrowserTab* tab) = 0;
    // Pushes "/browser/history" or "/browser/bookmarks" and opens the URL it returns.
    virtual void openListPage(const QString& route) = 0;
    // Opens the find bar with an empty find text.
    virtual void openFindBar() = 0;
    // The bookmark button's state.
    virtual void setBookmarked(bool bookmarked) = 0;
    // Rebuilds the tab views (after a recycle).
    virtual void redraw() = 0;
    // Leaves the browser screen (after "Exit browser").
    virtual void leave() = 0;
};

// The browser screen's menu, bottom-bar actions, long-press menus and the
// dialogs a page can trigger. Every step after a wait checks that the host is
// still shown.
class BrowserActions
{
public:
    explicit BrowserActions(BrowserActionsHost& host) : m_host(host) {}
    // Actions still waiting on a dialog or a download stop once this is gone.
    ~BrowserActions();
    BrowserActions(const BrowserActions&) = delete;
    BrowserActions& operator=(const BrowserActions&) = delete;

    // The engine whose cookies and cache are cleared; without one, the
    // process's engine (loaded on first use).
    // The engine the actions use instead of the program's; null: none is available.
    void setWebEngine(BrowserWebEngine* engine) { m_engine = engine; }

    // The overflow menu (copy, bookmarks, history, find, share, external,
    // clear data, exit), parented to parent.
    QMenu* buildMenu(QWidget* parent);

    QCoro::Task<void> toggleBookmark();
    void copyCurrentUrl();
    void copyLink(const QString& url);
    // On the desktop, sharing a link copies it.
    void shareCurrentUrl();
    QCoro::Task<void> openExternalAndTrust(const QString& url);
    // A web address in the system browser; "No app found to open this link" when nothing took it.
    void openExternal(const QUrl& url);
    // A page's user-initiated navigation to another scheme: through the link
    // opener, which confirms the scheme by name and refuses dangerous ones.
    QCoro::Task<void> openExternalFromPage(const QUrl& url);
    QCoro::Task<void> showLongPressLinkMenu(const QString& url);
    QCoro::Task<void> showLongPressImageMenu(const QString& url);
    QCoro::Task<void> downloadImage(const QString& url);
    QCoro::Task<void> showDownloadDialog(const QUrl& url);
    QCoro::Task<void> handleRendererGone(BrowserTab* tab);
    QCoro::Task<void> showClearBrowsingDataDialog();
    QCoro::Task<void> clearBrowsingData(int rangeIndex, bool history, bool cookies, bool cache);
    QCoro::Task<void> exitBrowser();

    // Where a downloaded image is kept before it is saved: a folder only this
    // user can read, under the program's cache.
    static QString imageDownloadFolder();

private:
    bool stillShown(const std::shared_ptr<bool>& alive) const;
    QCoro::Task<void> copyLinkNow(QString url);
    BrowserWebEngine* webEngine() const;

    BrowserActionsHost& m_host;
    std::optional<BrowserWebEngine*> m_engine;
    // False once this object is gone; every action keeps a copy across its waits.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
