#pragma once

#include "features/browser/browser_web_view.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// One open tab of the in-app browser; the session owns it, the screen and the
// tab's web view change its fields in place.
struct BrowserTab {
    using FindCallback = std::function<void(int activeMatch, int matches, bool done)>;

    int id = 0;
    std::optional<QString> title;
    QString url;
    int progress = 0; // 0..100
    bool isLoading = false;
    bool hasError = false;
    std::optional<QString> errorDescription;
    std::optional<QColor> themeColor;
    // Raised by recycleTab: a new value makes the screen build a fresh web view.
    int generation = 0;
    // The tab's web view (the keep-alive token: the page lives while this does);
    // absent until the screen first builds the tab's view, and after a recycle.
    std::unique_ptr<BrowserWebView> view;
    // The generation the view was made for.
    int viewGeneration = -1;
    // Find-in-page answers of this tab go here.
    FindCallback onFindResult;
};

// The browser's open tabs and which one is shown. One instance for the process,
// so tabs and their pages outlive the browser screen. It does not count tabs:
// the screen enforces the limit of eight before asking for one.
class BrowserSession : public QObject
{
    Q_OBJECT
public:
    static BrowserSession& instance();

    const QList<BrowserTab*>& tabs() const { return m_tabPointers; }
    int activeIndex() const { return m_activeIndex; }
    void setActiveIndex(int index);
    BrowserTab* activeTab() const;
    int nextId() const { return m_nextId; }

    bool isEmpty() const { return m_tabs.empty(); }
    std::optional<int> indexOfUrl(const QString& url) const;
    // Appends a tab for the URL and makes it the active one.
    BrowserTab* createTab(const QString& url, BrowserTab::FindCallback onFindResult);
    // An index outside the list is ignored. Closing the shown tab shows its right
    // neighbour, or its left one when it was the last.
    QCoro::Task<void> closeTab(int index);
    // After the page's render process ended: drops the view (if any), raises the
    // generation and resets the load state; id, URL and title stay.
    QCoro::Task<void> recycleTab(BrowserTab* tab);
    // Closes every tab; the id counter goes on.
    QCoro::Task<void> clearAll();

    // Test-only: no tabs, counter 0.
    void resetForTests();

Q_SIGNALS:
    // After every change of the list or the active index.
    void changed();

private:
    BrowserSession() = default;
    void syncPointers();

    std::vector<std::unique_ptr<BrowserTab>> m_tabs;
    QList<BrowserTab*> m_tabPointers;
    int m_activeIndex = 0;
    int m_nextId = 0;
};
