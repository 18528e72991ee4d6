#pragma once

#include "features/browser/browser_actions.h"
#include "features/browser/browser_controller.h"
#include "features/browser/browser_screen_rules.h"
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
class BrowserFindBar;
class BrowserNewTabPage;
class FloatingSnackbar;
class BrowserSpinner;
class BrowserTabChip;
class BrowserTabStrip;
class EmptyState;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The in-app tabbed browser at "/browser": the view of a BrowserController,
// which holds the state. The tabs belong to BrowserSession and outlive the
// screen; so do their web views, which the screen takes into its content while
// it is shown and lets go (unharmed) when it closes. The bars take the page's
// theme colour. The menu, the bookmark and external actions, long-press menus
// and the dialogs a page can open are BrowserActions.
//
// Back requests (Esc, Alt+Left, the mouse's back button, the back control)
// first leave the address field, close the find bar, go back in the page and
// close extra tabs; only then does the screen close, its last tab kept.
class BrowserScreen : public QWidget, public BrowserActionsHost
{
    Q_OBJECT
public:
    static constexpr int kTabLimit = BrowserController::kTabLimit;
    static constexpr int kSuggestDebounceMs = BrowserController::kSuggestDebounceMs;

    explicit BrowserScreen(BrowserControllerServices services, std::optional<QString> initialUrl = std::nullopt,
                           QWidget* parent = nullptr);
    ~BrowserScreen() override;

    // The browser screen opened last that is still alive; nullptr when none is open.
    static BrowserScreen* current();
    BrowserController& controller() const { return *m_controller; }

    // What the browser's actions ask of the screen.
    void openNewTab(const QString& url) override { m_controller->openNewTab(url); }
    void closeTab(BrowserTab* tab) override;
    BrowserTab* activeTab() const override { return m_controller->activeTab(); }
    void openFindBar() override;
    // The history and bookmarks pages: a URL they return opens in a new tab.
    void openListPage(const QString& route) override;
    void setBookmarked(bool bookmarked) override { m_controller->setBookmarked(bookmarked); }
    // Closes the screen (after its last tab closed, or "Exit browser").
    void leave() override;
    void showSnackbar(const QString& text) override;
    // Brings every bar, chip and layer up to date with the tabs.
    void redraw() override;
    QWidget* actionsContext() const override { return const_cast<BrowserScreen*>(this); }
    bool isShown() const override { return !m_controller->allowsPop(); }
    QString appliedUserAgent() const override;

    // The address field opens with the text, all of it selected.
    void startEditingAddress(const QString& text);
    // The router asks before it pops this page; true: the screen takes the request.
    Q_INVOKABLE bool takeBackRequest() { return m_controller->takeBackRequest(); }

    // What the screen shows (for its tests).
    bool isEditingAddress() const { return m_controller->isEditingAddress(); }
    const QStringList& suggestions() const { return m_controller->suggestions(); }
    bool isFindVisible() const { return m_controller->isFindVisible(); }
    QString findCountText() const;
    bool allowsPop() const { return m_controller->allowsPop(); }
    QString snackbarText() const;
    QColor toolbarBackground() const;
    QColor toolbarForeground() const;
    QString shownAddress() const;
    BrowserScreenRules::AddressBadge shownBadge() const;
    QList<BrowserTabChip*> chips() const;
    QPushButton* addressPill() const { return m_addressPill; }
    QLineEdit* addressField() const { return m_addressField; }
    QWidget* suggestionPanel() const { return m_suggestionPanel; }
    QWidget* findBar() const;
    QLineEdit* findField() const;
    QToolButton* bottomButton(int index) const { return m_bottomButtons.value(index); }
    BrowserNewTabPage* newTabPage() const { return m_newTabPage; }
    BrowserErrorOverlay* errorOverlay() const { return m_errorOverlay; }
    QWidget* emptyState() const { return m_emptyState; }
    QStackedWidget* viewStack() const { return m_viewStack; }

    // Test-only: the tabs' views come from this engine (and the actions clear
    // its cookies and cache) instead of the web engine library. nullptr: the library.
    static void setEngineForTests(BrowserWebEngine* engine);
    // Test-only: suggestions are fetched from base followed by the encoded text.
    static void setSuggestionBaseForTests(std::optional<QString> base)
    {
        BrowserController::setSuggestionBaseForTests(std::move(base));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildBars();
    void buildContent();
    void layoutContent();
    void applyColors();
    void refreshAddressBar();
    void refreshSuggestions();
    void refreshContent();
    void refreshFindBar();
    void refreshProgress();
    QCoro::Task<void> openListPageTask(QString route);
    void openActivePageExternally();

    // The web views (browser_screen_views.cpp).
    void startSettingsSync();
    void adoptViews();
    void releaseViews();
    BrowserTabViewInputs viewInputsFor(int tabId);

    BrowserController* m_controller = nullptr;
    std::unique_ptr<BrowserActions> m_actions;

    // Bars.
    BrowserTabStrip* m_tabStrip = nullptr;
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
    BrowserFindBar* m_findBar = nullptr;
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
