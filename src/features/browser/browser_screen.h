#pragma once

#include "features/browser/browser_actions.h"
#include "features/browser/browser_screen_rules.h"
#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"
#include "features/browser/browser_web_view.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnimatedProgressBar;
class BrowserErrorOverlay;
class BrowserNewTabPage;
class FloatingSnackbar;
class BrowserSpinner;
class BrowserTabChip;
class EmptyState;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The in-app tabbed browser at "/browser". The tabs belong to BrowserSession
// and outlive the screen; so do their web views, which the screen takes into
// its content while it is shown and lets go (unharmed) when it closes. The
// bars take the page's theme colour. The menu, the bookmark and external
// actions, long-press menus and the dialogs a page can open are BrowserActions.
//
// Back requests (Esc, Alt+Left, the mouse's back button, the back control)
// first leave the address field, close the find bar, go back in the page and
// close extra tabs; only then does the screen close, its last tab kept.
class BrowserScreen : public QWidget, public BrowserActionsHost
{
    Q_OBJECT
public:
    static constexpr int kTabLimit = 8;
    static constexpr int kSuggestDebounceMs = 300;
    static constexpr std::chrono::milliseconds kSuggestTimeout{3000};

    explicit BrowserScreen(std::optional<QString> initialUrl = std::nullopt, QWidget* parent = nullptr);
    ~BrowserScreen() override;

    const std::optional<QString>& initialUrl() const { return m_initialUrl; }
    // The browser screen opened last that is still alive: the tabs' web views
    // report to it. nullptr when none is open.
    static BrowserScreen* current();

    // Tabs. openNewTab applies the limit of eight tabs (a snackbar says so).
    void openNewTab(const QString& url) override;
    QCoro::Task<void> closeTabAsync(BrowserTab* tab);
    void closeTab(BrowserTab* tab) override;
    void selectTab(int index);
    BrowserTab* activeTab() const override;

    // The address bar.
    void startEditingAddress(const QString& text);
    void submitAddress(const QString& text);
    void pickSuggestion(const QString& suggestion);
    void loadInActiveTab(const QString& url);

    // Find on page.
    void openFindBar() override;
    void toggleFind();
    void findAgain(bool backward);

    // The history and bookmarks pages: a URL they return opens in a new tab.
    void openListPage(const QString& route) override;
    void refreshBookmarkState();
    void setBookmarked(bool bookmarked) override;

    // The answer to a back request: true when the screen used it itself.
    QCoro::Task<bool> handleSystemBack();
    // The router asks before it pops this page; true: the screen takes the request.
    Q_INVOKABLE bool takeBackRequest();
    // Closes the screen (after its last tab closed, or "Exit browser").
    void leave() override;

    void showSnackbar(const QString& text) override;
    // Brings every bar, chip and layer up to date with the tabs.
    void redraw() override;

    // What the browser's actions need besides.
    QWidget* actionsContext() const override { return const_cast<BrowserScreen*>(this); }
    bool isShown() const override { return !m_allowPop; }
    QString appliedUserAgent() const override;
    BrowserActions& actions() { return *m_actions; }

    // What the screen shows (for its tests and its actions).
    bool isEditingAddress() const { return m_editingAddress; }
    const QStringList& suggestions() const { return m_suggestions; }
    bool isFindVisible() const { return m_findVisible; }
    QString findCountText() const;
    bool isBookmarked() const { return m_isBookmarked; }
    bool allowsPop() const { return m_allowPop; }
    QString snackbarText() const;
    QColor toolbarBackground() const;
    QColor toolbarForeground() const;
    QString shownAddress() const;
    BrowserScreenRules::AddressBadge shownBadge() const;
    QList<BrowserTabChip*> chips() const { return m_chips; }
    QPushButton* addressPill() const { return m_addressPill; }
    QLineEdit* addressField() const { return m_addressField; }
    QWidget* suggestionPanel() const { return m_suggestionPanel; }
    QWidget* findBar() const { return m_findBar; }
    QLineEdit* findField() const { return m_findField; }
    QToolButton* bottomButton(int index) const { return m_bottomButtons.value(index); }
    QToolButton* reloadButton() const { return m_reload; }
    QToolButton* menuButton() const { return m_menuButton; }
    BrowserNewTabPage* newTabPage() const { return m_newTabPage; }
    BrowserErrorOverlay* errorOverlay() const { return m_errorOverlay; }
    QWidget* emptyState() const { return m_emptyState; }
    QStackedWidget* viewStack() const { return m_viewStack; }
    AnimatedProgressBar* progressBar() const { return m_progress; }

    // A find answer of the tab; ignored unless it is the active tab.
    void tabFindReport(int tabId, int activeMatch, int matches, bool done);

    // Test-only: the tabs' views come from this engine (and the actions clear
    // its cookies and cache) instead of the web engine library. nullptr: the library.
    static void setEngineForTests(BrowserWebEngine* engine);
    // Test-only: suggestions are fetched from base followed by the encoded text.
    static void setSuggestionBaseForTests(std::optional<QString> base);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildBars();
    void buildContent();
    void layoutContent();
    void applyColors();
    void rebuildChips();
    void refreshAddressBar();
    void refreshSuggestions();
    void refreshContent();
    void refreshFindBar();
    void refreshBottomBar();

    void createTab(const QString& url);
    void openOrReuse(const QString& url);
    void leaveEditMode();
    void onAddressChanged(const QString& text);
    QCoro::Task<void> loadSuggestions(QString text);
    QString m_suggestQuery;
    void onFindChanged(const QString& text);
    QCoro::Task<void> openListPageTask(QString route);
    QCoro::Task<void> runBackRequest();

    // The web views (browser_screen_views.cpp).
    void startSettingsSync();
    void adoptViews();
    void releaseViews();
    BrowserTabViewInputs viewInputsFor(int tabId);
    static void applyViewState(int tabId, const std::optional<QString>& title, const QString& url, bool isLoading,
                               int progress, bool hasError);
    void contextHit(BrowserWebView::HitType type, const QString& extra);
    void refreshProgress();
    static BrowserTab* tabById(int tabId);

    std::optional<QString> m_initialUrl;
    std::unique_ptr<BrowserActions> m_actions;
    std::optional<QString> m_engineError;

    // The screen's state.
    bool m_editingAddress = false;
    QStringList m_suggestions;
    bool m_findVisible = false;
    int m_findActiveIndex = 0;
    std::optional<int> m_findTotal;
    bool m_isBookmarked = false;
    bool m_allowPop = false;
    bool m_backRunning = false;
    QList<QVariantMap> m_recentHistory;
    QTimer* m_suggestTimer = nullptr;

    // Bars.
    QWidget* m_tabStrip = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QList<BrowserTabChip*> m_chips;
    QList<int> m_chipTabIds;
    QToolButton* m_addTab = nullptr;
    QWidget* m_addressBar = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QPushButton* m_addressPill = nullptr;
    QWidget* m_addressEditor = nullptr;
    QLineEdit* m_addressField = nullptr;
    QToolButton* m_go = nullptr;
    QToolButton* m_reload = nullptr;
    QToolButton* m_menuButton = nullptr;
    QWidget* m_suggestionPanel = nullptr;
    QVBoxLayout* m_suggestionRows = nullptr;
    QFrame* m_divider = nullptr;
    QWidget* m_findBar = nullptr;
    QToolButton* m_findClose = nullptr;
    QLineEdit* m_findField = nullptr;
    QLabel* m_findCount = nullptr;
    QToolButton* m_findUp = nullptr;
    QToolButton* m_findDown = nullptr;
    QWidget* m_bottomBar = nullptr;
    QList<QToolButton*> m_bottomButtons;

    // Content layers, bottom to top.
    QWidget* m_content = nullptr;
    QStackedWidget* m_viewStack = nullptr;
    BrowserSpinner* m_viewSpinner = nullptr;
    BrowserNewTabPage* m_newTabPage = nullptr;
    AnimatedProgressBar* m_progress = nullptr;
    BrowserErrorOverlay* m_errorOverlay = nullptr;
    QWidget* m_emptyState = nullptr;
    EmptyState* m_engineFailure = nullptr;
    FloatingSnackbar* m_snackbar = nullptr;
};
