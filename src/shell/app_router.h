#pragma once

#include "shell/route_navigator.h"
#include "shell/route_page_completer.h"
#include "shell/route_table.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class QStackedWidget;
class QWidget;

// The program's router over the route table: decides the screen for a
// location, runs the redirects (at most five per navigation, then the error
// page), keeps one stack of full pages and, inside the main screen, one kept-
// alive stack per branch. "go" replaces the location, "push" adds a page and
// completes with its result when it is popped.
class AppRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    explicit AppRouter(const QString& initialLocation, QObject* parent = nullptr);
    ~AppRouter() override;

    // The routed area with its frame, for the root view to show.
    QWidget* view() const { return m_view; }

    void go(const QString& location, const QVariant& extra = {});
    // Completes with the value the page is popped with (null when it is
    // removed otherwise).
    QCoro::Task<QVariant> push(QString location, QVariant extra = {});
    // Closes the top page of the shown stack; false when it is the last one.
    // A page pushed from another section returns to that section.
    bool pop(const QVariant& result = {});
    bool canPop() const;
    // The way back from the page shown: pops it when something lies below;
    // a full page that replaced everything (not the welcome or sign-in page)
    // goes home instead. False when there is nowhere to go back to. The back
    // controls, Esc, Alt+Left, Backspace (outside text fields) and the
    // mouse's back button all come here.
    bool back();
    bool canGoBack() const;
    // The main screen's branch i: the same branch again returns to its first
    // page; another branch shows its kept stack, or its first page.
    void selectBranch(int branch);
    int currentBranch() const { return m_currentBranch; }

    // Re-runs the redirects for the current location (the session changed).
    void refresh();
    // The window moved between the expanded and the compact layout: pages whose
    // content depends on it are made again for the new one.
    void refreshLayout();

    QString currentLocation() const;
    QString currentPath() const;
    RouteState currentState() const;
    // The page widget shown now (the top of the shown stack).
    QWidget* currentPage() const;
    // The locations of the root stack and of a branch stack, bottom first.
    QStringList rootStack() const;
    QStringList branchStack(int branch) const;
    bool isShellShown() const;
    RouteNavigator* rootNavigator() const { return m_rootNav; }
    RouteNavigator* branchNavigator(int branch) const { return m_branchNavs[static_cast<size_t>(branch)]; }

Q_SIGNALS:
    void locationChanged(const QString& location);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page {
        quint64 id = 0;
        RouteState state;
        RoutePageSpec spec;
        QPointer<QWidget> widget;
        bool isShell = false;
        // The section shown when this page was pushed from another one.
        int returnBranch = -1;
        PageTransition transition;
        // Where the keyboard focus was when this page was pushed; it goes back there when the page pops.
        QPointer<QWidget> focusBefore;
        std::shared_ptr<RoutePageCompleter> completer = std::make_shared<RoutePageCompleter>();
    };
    struct Resolution {
        RouteState state;
        std::optional<QString> errorText;
    };

    Resolution resolve(const QString& location, const QVariant& extra) const;
    Page makePage(const RouteState& state, const std::optional<QString>& errorText = std::nullopt);
    Page makeShellPage();
    QList<Page> branchChain(const RouteState& state);
    void applyGo(const Resolution& resolution);
    std::shared_ptr<RoutePageCompleter> applyPush(const Resolution& resolution);
    void discard(Page& page);
    void discardShell();
    void sync();
    // Gives the focus to the shown page: to preferred when it is on it, else
    // the page itself; not when the focus is already on it or on a layer above.
    void focusPage(QWidget* page, QWidget* preferred);
    void announceLocation();
    QWidget* buildScreen(const RouteState& state, const RoutePageSpec& spec) const;
    const Page* topPage() const;
    int shellIndex() const;
    bool isOnAStack(const QWidget* widget) const;
    void offerBackControls();
    void reportCoverage(QWidget* shownTop);

    QList<Page> m_root;
    std::array<QList<Page>, AppRoutes::branchCount> m_branches;
    int m_currentBranch = 0;
    quint64 m_nextId = 1;

    RouteNavigator* m_rootNav = nullptr;
    QWidget* m_view = nullptr;
    QPointer<QWidget> m_shellWidget;
    QPointer<QStackedWidget> m_branchSwitcher;
    std::array<QPointer<RouteNavigator>, AppRoutes::branchCount> m_branchNavs;
    std::optional<QString> m_lastLocation;
    // The page last shown on top, and the pages that were covered while alive.
    QPointer<QWidget> m_shownTop;
    QList<QPointer<QWidget>> m_covered;
};
