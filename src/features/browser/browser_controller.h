#pragma once

#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class BrowserStorage;
class QTimer;

// What the browser's controller works with; filled where the screen is built.
struct BrowserControllerServices {
    BrowserSession& session;
    BrowserStorage& storage;
};

// The in-app browser's state and decisions, without widgets: the tabs and
// which one is shown, the address being edited and its suggestions, find on
// page, the bookmark flag of the shown page, the order of back requests, and
// what a tab's page reports. The view renders it on its signals.
class BrowserController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTabLimit = 8;
    static constexpr int kSuggestDebounceMs = 300;
    static constexpr std::chrono::milliseconds kSuggestTimeout{3000};

    explicit BrowserController(BrowserControllerServices services, QObject* parent = nullptr);
    ~BrowserController() override;

    // The controller made last that is still alive: the tabs' find answers go
    // to it. nullptr when none is.
    static BrowserController* current();

    // The first tab on entry: a new one for the URL handed over (blank without
    // one) when there are none, else the tab showing that URL or a new one.
    void open(const std::optional<QString>& initialUrl);

    const BrowserControllerServices& services() const { return m_services; }
    const QList<BrowserTab*>& tabs() const { return m_services.session.tabs(); }
    int activeIndex() const { return m_services.session.activeIndex(); }
    BrowserTab* activeTab() const { return m_services.session.activeTab(); }
    static BrowserTab* tabById(const BrowserSession& session, int tabId);
    // The history as it was when the controller was made (the "Recent" list).
    const QList<QVariantMap>& recentHistory() const { return m_recentHistory; }

    // Tabs. openNewTab applies the limit of eight (tabLimitReached) and ignores a blank text.
    void openNewTab(const QString& url);
    void selectTab(int index);
    void selectTabById(int tabId);
    // Leaves (leaveRequested) after the last tab closed.
    QCoro::Task<void> closeTab(BrowserTab* tab);

    // The active tab's page.
    void goBack();
    void goForward();
    void reload();
    // Stops a page that is loading, else reloads it.
    void reloadOrStop();
    // The active tab's address for the external and share actions; empty for a blank tab.
    QString activePageUrl() const;

    // The address being edited.
    bool isEditingAddress() const { return m_editingAddress; }
    const QStringList& suggestions() const { return m_suggestions; }
    void startEditingAddress();
    void stopEditingAddress();
    // An address opens in the active tab; any other text is searched; a blank text only ends editing.
    void submitAddress(const QString& text);
    // A picked suggestion is always searched, never opened as an address.
    void pickSuggestion(const QString& suggestion);
    void loadInActiveTab(const QString& url);
    // The text as typed: a search text asks for suggestions after a pause.
    void addressEdited(const QString& text);

    // Find on page. The count is the engine's, once it is done.
    bool isFindVisible() const { return m_findVisible; }
    int findActiveIndex() const { return m_findActiveIndex; }
    std::optional<int> findTotal() const { return m_findTotal; }
    // False (nothing changes) without a page to search.
    bool openFind();
    void toggleFind();
    void findTextChanged(const QString& text);
    void findAgain(const QString& text, bool backward);
    // A find answer of the tab; ignored unless it is the active tab.
    void findReport(int tabId, int activeMatch, int matches, bool done);

    bool isBookmarked() const { return m_isBookmarked; }
    void refreshBookmarkState();
    void setBookmarked(bool bookmarked);

    // Back requests: leave the address field, close the find bar, go back in
    // the page, close an extra tab; true when one of these was done. The last
    // tab stays for the next visit.
    QCoro::Task<bool> handleSystemBack();
    // The router's question before it pops the page: true while the request
    // is taken here (leaveRequested follows when nothing used it).
    bool takeBackRequest();
    bool allowsPop() const { return m_allowPop; }
    // From now on the router may pop the page.
    void allowPop() { m_allowPop = true; }

    // The parts of a tab's page callbacks that change the tabs: state, theme
    // colour, error text and windows the page opens. The tab's record stays
    // current while no browser is open, so the next visit does not show a load
    // that has long ended.
    static void fillPageCallbacks(BrowserTabViewCallbacks& callbacks, BrowserControllerServices services,
                                  QPointer<BrowserController> controller, int tabId);

    // Test-only: suggestions are fetched from base followed by the encoded text.
    static void setSuggestionBaseForTests(std::optional<QString> base);

Q_SIGNALS:
    // Tabs, the shown page or the address editing changed: everything is drawn again.
    void changed();
    void progressChanged();
    void suggestionsChanged();
    // The find bar opened or closed: its field starts empty.
    void findToggled(bool visible);
    void findCountChanged();
    void bookmarkChanged();
    void tabLimitReached();
    void leaveRequested();

private:
    void createTab(const QString& url);
    void openOrReuse(const QString& url);
    QCoro::Task<void> loadSuggestions(QString text);
    QCoro::Task<void> runBackRequest();
    static void applyPageState(BrowserControllerServices services, int tabId, const std::optional<QString>& title,
                               const QString& url, bool isLoading, int progress, bool hasError);

    BrowserControllerServices m_services;
    QList<QVariantMap> m_recentHistory;
    bool m_editingAddress = false;
    QStringList m_suggestions;
    QString m_suggestQuery;
    QTimer* m_suggestTimer = nullptr;
    bool m_findVisible = false;
    int m_findActiveIndex = 0;
    std::optional<int> m_findTotal;
    bool m_isBookmarked = false;
    bool m_allowPop = false;
    bool m_backRunning = false;
};
