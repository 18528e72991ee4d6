/*
 * Keeps the state behind a browser screen: tabs, address bar, suggestions, find bar, bookmark flag
 * and back requests. User actions change the session passed in or the active tab's view, and
 * signals tell the screen what to redraw. Page reports come the other way, through callbacks that
 * carry a tab id, update the tab and then reach a controller if one is alive. Tabs live in the
 * session and can outlast the controller, so callbacks look both up afresh, and coroutines test a
 * guarded pointer after a wait before they touch members.
 */
#include "features/browser/browser_controller.h"

#include "api/ov_http_client.h"
#include "features/browser/browser_screen_rules.h"
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "features/messages/search_engines.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcBrowserController, "BrowserController")

namespace {

// Live controllers in order of construction, the newest last. The entries are guarded pointers, so
// one whose object is gone reads as null.
QList<QPointer<BrowserController>>& liveBrowserControllers()
{
    static QList<QPointer<BrowserController>> controllers;
    return controllers;
}

// No value means the chosen search engine's own address is used. A set value replaces it and has
// the encoded text appended.
std::optional<QString>& browserSuggestionBaseForTests()
{
    static std::optional<QString> base;
    return base;
}

// The client of suggestion fetches: one for the process, made again when the
// address override changed (the old one stops what it still has open).
OvHttpClient* browserSuggestionClient()
{
    static QPointer<OvHttpClient> client;
    if (client && client->dialRule() != OvHttpClient::globalDialRule()) {
        // Deletion waits for the event loop, so the pointer is cleared by hand; otherwise the
        // check below would still find the old client and return it.
        client->close();
        client->deleteLater();
        client = nullptr;
    }
    if (!client) client = OvHttpClient::createHttpClient();
    return client.data();
}

// A blank page counts as no page for the bookmark state and for opening the find bar.
bool browserPageIsBlank(const QString& url)
{
    return url.isEmpty() || url == u"about:blank";
}

} // namespace

BrowserController::BrowserController(BrowserControllerServices services, QObject* parent)
    : QObject(parent), m_services(services)
{
    liveBrowserControllers().append(this);
    // Read once: the "Recent" list shows the history as it was on opening.
    m_recentHistory = m_services.storage.getHistory();
    m_suggestTimer = new QTimer(this);
    // Single shot, and restarted by each edit that still needs suggestions, so a fetch starts only
    // once typing has paused for the interval.
    m_suggestTimer->setSingleShot(true);
    m_suggestTimer->setInterval(kSuggestDebounceMs);
    connect(m_suggestTimer, &QTimer::timeout, this, [this] {
        // The query is read when the timer fires, so the fetch uses the latest text. Dropping the
        // task does not cancel it: the coroutine runs on by itself and checks whether the
        // controller still exists.
        QCoro::Task<void> loading = loadSuggestions(m_suggestQuery);
        Q_UNUSED(loading)
    });
}

BrowserController::~BrowserController()
{
    liveBrowserControllers().removeAll(QPointer<BrowserController>(this));
    // The second pass sweeps out entries that have already turned null.
    liveBrowserControllers().removeAll(QPointer<BrowserController>());
}

BrowserController* BrowserController::current()
{
    QList<QPointer<BrowserController>>& controllers = liveBrowserControllers();
    // Searched from the newest back. If A and then B were created and B is gone, this returns A.
    for (auto it = controllers.crbegin(); it != controllers.crend(); ++it) {
        if (*it) return it->data();
    }
    return nullptr;
}

void BrowserController::setSuggestionBaseForTests(std::optional<QString> base)
{
    browserSuggestionBaseForTests() = std::move(base);
}

void BrowserController::open(const std::optional<QString>& initialUrl)
{
    // A missing address and one of only spaces are treated alike: an empty session gets a blank
    // tab, and a filled one keeps its active tab.
    const QString initial = initialUrl.value_or(QString()).trimmed();
    if (m_services.session.isEmpty()) {
        // A URL handed over on entry always gets a tab: no limit on this path.
        createTab(initial.isEmpty() ? QStringLiteral("about:blank") : BrowserService::normalizeUrl(initial));
    } else if (!initial.isEmpty()) {
        openOrReuse(BrowserService::normalizeUrl(initial));
    } else {
        refreshBookmarkState();
    }
}

BrowserTab* BrowserController::tabById(const BrowserSession& session, int tabId)
{
    // Callers hold an id rather than a pointer because the tab may have been closed meanwhile; the
    // result is then nullptr.
    for (BrowserTab* tab : session.tabs()) {
        if (tab->id == tabId) return tab;
    }
    return nullptr;
}

// ---- Tabs ------------------------------------------------------------------

void BrowserController::openNewTab(const QString& url)
{
    if (url.trimmed().isEmpty()) return;
    if (m_services.session.tabs().size() >= kTabLimit) {
        Q_EMIT tabLimitReached();
        return;
    }
    createTab(BrowserService::normalizeUrl(url));
    Q_EMIT changed();
}

void BrowserController::createTab(const QString& url)
{
    // The tab's find answers reach the browser open at the time, by the tab's id.
    auto id = std::make_shared<int>(-1);
    // The callback must exist before the tab has an id, so both share a cell that holds -1 until
    // the id is known. It asks for the current controller instead of capturing this one, which the
    // tab may outlive.
    BrowserTab* tab = m_services.session.createTab(url, [id](int activeMatch, int matches, bool done) {
        if (BrowserController* controller = BrowserController::current())
            controller->findReport(*id, activeMatch, matches, done);
    });
    if (tab) *id = tab->id;
    refreshBookmarkState();
}

void BrowserController::openOrReuse(const QString& url)
{
    // The URL must already be normalized, as open() does, since it is compared with those of the
    // open tabs before a new one is made.
    if (const std::optional<int> index = m_services.session.indexOfUrl(url))
        m_services.session.setActiveIndex(*index);
    else
        createTab(url);
    refreshBookmarkState();
}

void BrowserController::selectTab(int index)
{
    m_services.session.setActiveIndex(index);
    refreshBookmarkState();
    Q_EMIT changed();
}

void BrowserController::selectTabById(int tabId)
{
    const QList<BrowserTab*>& list = tabs();
    for (int index = 0; index < list.size(); ++index) {
        if (list.at(index)->id == tabId) selectTab(index);
    }
}

QCoro::Task<void> BrowserController::closeTab(BrowserTab* tab)
{
    BrowserSession& session = m_services.session;
    // The session closes by index. A null tab, or one no longer in the list, gives -1 and nothing
    // happens.
    const int index = tab ? static_cast<int>(session.tabs().indexOf(tab)) : -1;
    if (index < 0) co_return;
    QPointer<BrowserController> self(this);
    co_await session.closeTab(index);
    // The controller may have been destroyed during the wait, so no member or signal may be used
    // before this check.
    if (!self) co_return;
    // With the last tab gone there is no page left to show, so the screen is asked to leave.
    if (session.isEmpty()) {
        Q_EMIT changed();
        Q_EMIT leaveRequested();
        co_return;
    }
    Q_EMIT changed();
    refreshBookmarkState();
}

// ---- The active tab's page -------------------------------------------------

void BrowserController::goBack()
{
    // A tab can exist before its view is made, so both are checked here and in the methods below.
    if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->back();
}

void BrowserController::goForward()
{
    if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->forward();
}

void BrowserController::reload()
{
    if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->reload();
}

void BrowserController::reloadOrStop()
{
    BrowserTab* tab = activeTab();
    if (!tab || !tab->view) return;
    if (tab->isLoading)
        tab->view->stop();
    else
        tab->view->reload();
}

QString BrowserController::activePageUrl() const
{
    BrowserTab* tab = activeTab();
    // Empty stands for both no tab and a blank page, so callers need only one test.
    return tab && !browserPageIsBlank(tab->url) ? tab->url : QString();
}

// ---- Bookmark state --------------------------------------------------------

void BrowserController::refreshBookmarkState()
{
    const QString url = activePageUrl();
    setBookmarked(!url.isEmpty() && m_services.storage.isBookmarked(url));
}

void BrowserController::setBookmarked(bool bookmarked)
{
    // Signals only on a real change, which lets the refresh be called freely after any tab or page
    // event.
    if (m_isBookmarked == bookmarked) return;
    m_isBookmarked = bookmarked;
    Q_EMIT bookmarkChanged();
}

// ---- The address bar -------------------------------------------------------

void BrowserController::startEditingAddress()
{
    m_editingAddress = true;
    m_suggestions.clear();
    Q_EMIT changed();
}

void BrowserController::stopEditingAddress()
{
    // Emits nothing itself; callers send changed() afterwards. Clearing the flag also makes
    // loadSuggestions() drop a reply still on its way, while stopping the timer prevents a fetch
    // that has not begun.
    m_editingAddress = false;
    m_suggestions.clear();
    m_suggestTimer->stop();
}

void BrowserController::submitAddress(const QString& text)
{
    QString target = text.trimmed();
    // Submitting an empty field just ends editing and leaves the page as it was.
    if (target.isEmpty()) {
        stopEditingAddress();
        Q_EMIT changed();
        return;
    }
    if (!BrowserScreenRules::isUrlLike(target))
        target = BrowserScreenRules::searchUrl(BrowserScreenRules::searchEngineId(), target);
    loadInActiveTab(target);
    stopEditingAddress();
    Q_EMIT changed();
}

void BrowserController::pickSuggestion(const QString& suggestion)
{
    // A suggestion is searched for even when it looks like an address, unlike typed text.
    loadInActiveTab(BrowserScreenRules::searchUrl(BrowserScreenRules::searchEngineId(), suggestion));
    stopEditingAddress();
    Q_EMIT changed();
}

void BrowserController::loadInActiveTab(const QString& url)
{
    const QString normalized = BrowserService::normalizeUrl(url);
    BrowserTab* tab = activeTab();
    if (!tab) return;
    if (!tab->view) {
        // The tab's view opens it when it is made.
        tab->url = normalized;
        refreshBookmarkState();
        Q_EMIT changed();
        return;
    }
    // The tab's url is not set here; it follows when the page reports its state through
    // applyPageState().
    tab->view->load(QUrl(normalized));
}

void BrowserController::addressEdited(const QString& text)
{
    // Typing "q" and then "qt" within the interval fetches only "qt". The previous list stays
    // visible until the new reply arrives.
    m_suggestTimer->stop();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && !BrowserScreenRules::isUrlLike(trimmed)) {
        m_suggestQuery = trimmed;
        m_suggestTimer->start();
    } else if (!m_suggestions.isEmpty()) {
        m_suggestions.clear();
        Q_EMIT suggestionsChanged();
    }
}

// The text is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> BrowserController::loadSuggestions(QString text)
{
    QString address;
    if (browserSuggestionBaseForTests()) {
        // Encoding keeps the text a single value in the address: "a&b" becomes "a%26b".
        address = *browserSuggestionBaseForTests() + QString::fromLatin1(QUrl::toPercentEncoding(text));
    } else {
        const std::optional<SearchEngineConfig> engine = SearchEngineConfig::byId(BrowserScreenRules::searchEngineId());
        if (!engine) co_return;
        address = engine->autocompleteUrl(text);
    }
    QPointer<BrowserController> self(this);
    QPointer<OvHttpClient> client(browserSuggestionClient());
    // The arguments are named locals so that they live in the coroutine's frame for the whole
    // wait.
    const QByteArray method("GET");
    const QUrl target(address);
    const OvHttpHeaders headers;
    const QByteArray body;
    const std::chrono::milliseconds timeout = kSuggestTimeout;
    OvHttpReply reply;
    try {
        reply = co_await client->send(method, target, headers, body, timeout);
    } catch (const std::exception& error) {
        // A failed fetch is only logged, and the list on show stays; the same holds for a status
        // other than 200.
        qCDebug(lcBrowserController).noquote() << "Autocomplete failed for " + address << error.what();
        co_return;
    }
    if (reply.statusCode != 200) co_return;
    const QStringList list = parseSuggestions(reply.text());
    // A reply after the browser closed or the address was submitted is dropped.
    if (!self || !m_editingAddress) co_return;
    m_suggestions = list;
    Q_EMIT suggestionsChanged();
}

// ---- Find on page ----------------------------------------------------------

bool BrowserController::openFind()
{
    if (activePageUrl().isEmpty()) return false;
    m_findVisible = true;
    // An empty total means "not counted yet", which differs from a count of 0.
    m_findTotal.reset();
    m_findActiveIndex = 0;
    Q_EMIT findToggled(true);
    return true;
}

void BrowserController::toggleFind()
{
    m_findVisible = !m_findVisible;
    m_findTotal.reset();
    if (!m_findVisible) {
        // Closing the bar sends the page an empty find text, just as emptying the field does.
        if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->findText(QString(), false);
    }
    Q_EMIT findToggled(m_findVisible);
}

void BrowserController::findTextChanged(const QString& text)
{
    BrowserTab* tab = activeTab();
    if (text.isEmpty()) {
        m_findTotal.reset();
        m_findActiveIndex = 0;
        if (tab && tab->view) tab->view->findText(QString(), false);
        Q_EMIT findCountChanged();
        return;
    }
    // The count is not known yet here; it arrives later through findReport().
    if (tab && tab->view) tab->view->findText(text, false);
}

void BrowserController::findAgain(const QString& text, bool backward)
{
    BrowserTab* tab = activeTab();
    if (!tab || !tab->view || text.isEmpty()) return;
    tab->view->findText(text, backward);
}

void BrowserController::findReport(int tabId, int activeMatch, int matches, bool done)
{
    BrowserTab* tab = activeTab();
    // Reports from tabs in the background are ignored, since the counters describe the active tab
    // only.
    if (!tab || tab->id != tabId) return;
    // Match 3 is stored as index 2; a report of 0 stays at 0 instead of becoming -1.
    m_findActiveIndex = std::max(0, activeMatch - 1); // the engine counts from 1
    // Until the engine has finished, the total stays unknown rather than showing a partial count.
    m_findTotal = done ? std::optional<int>(matches) : std::nullopt;
    Q_EMIT findCountChanged();
}

// ---- Back requests ---------------------------------------------------------

bool BrowserController::takeBackRequest()
{
    // True means the request was taken and the screen must not close yet. Should it have to leave
    // after all, leaveRequested() says so later. Requests made while one is running are taken but
    // do nothing, so one tab is not closed twice.
    if (m_allowPop) return false;
    if (!m_backRunning) {
        QCoro::Task<void> running = runBackRequest();
        Q_UNUSED(running)
    }
    return true;
}

QCoro::Task<void> BrowserController::runBackRequest()
{
    QPointer<BrowserController> self(this);
    m_backRunning = true;
    const bool consumed = co_await handleSystemBack();
    if (!self) co_return;
    m_backRunning = false;
    if (!consumed) Q_EMIT leaveRequested();
}

QCoro::Task<bool> BrowserController::handleSystemBack()
{
    // One request undoes one thing, in this order: address editing, the find bar, a step in the
    // page's history, then the tab itself.
    if (m_editingAddress) {
        stopEditingAddress();
        Q_EMIT changed();
        co_return true;
    }
    if (m_findVisible) {
        toggleFind();
        co_return true;
    }
    BrowserTab* tab = activeTab();
    if (tab && tab->view && tab->view->canGoBack()) {
        tab->view->back();
        co_return true;
    }
    // A lone tab is not closed: false makes runBackRequest() ask to leave, and the tab stays in
    // the session. With two or more, the active one is closed and the screen remains.
    if (m_services.session.tabs().size() < 2) co_return false;
    co_await closeTab(tab);
    co_return true;
}

// ---- What a tab's page reports ---------------------------------------------

void BrowserController::fillPageCallbacks(BrowserTabViewCallbacks& callbacks, BrowserControllerServices services,
                                          QPointer<BrowserController> controller, int tabId)
{
    // Captures the services and the id but no controller, so a page's state and visits are
    // recorded even while no controller exists.
    callbacks.onStateChanged = [services, tabId](const std::optional<QString>& title, const QString& url,
                                                 bool isLoading, int progress, bool hasError) {
        applyPageState(services, tabId, title, url, isLoading, progress, hasError);
    };
    callbacks.onThemeColor = [services, controller, tabId](const QColor& color) {
        BrowserTab* tab = tabById(services.session, tabId);
        // A colour that arrives without a controller is dropped, whereas the error description
        // below is stored on the tab regardless.
        if (!controller || !tab) return;
        tab->themeColor = color;
        Q_EMIT controller->changed();
    };
    callbacks.onErrorDescription = [services, controller, tabId](const QString& description) {
        BrowserTab* tab = tabById(services.session, tabId);
        if (!tab) return;
        tab->errorDescription = description;
        if (controller) Q_EMIT controller->changed();
    };
    callbacks.onOpenInNewTab = [controller](const QString& url) {
        if (!controller) return;
        // After the engine's own handling of the request is over.
        QTimer::singleShot(0, controller.data(), [controller, url] {
            // The controller is also the timer's context, so the call is cancelled if it is
            // destroyed first.
            if (controller) controller->openNewTab(url);
        });
    };
}

void BrowserController::applyPageState(BrowserControllerServices services, int tabId,
                                       const std::optional<QString>& title, const QString& url, bool isLoading,
                                       int progress, bool hasError)
{
    // A late report from a closed tab finds nothing and ends here.
    BrowserTab* tab = tabById(services.session, tabId);
    if (!tab) return;
    const BrowserTabStateChange change =
        BrowserTabWebView::applyTabState(*tab, title, url, isLoading, progress, hasError);
    // The visit is stored before a controller is looked for, so history does not depend on one.
    // Blank pages are left out.
    if (change.urlChanged && tab->url != u"about:blank") services.storage.recordVisit(tab->url, change.visitTitle);
    BrowserController* controller = current();
    if (!controller) return;
    // Progress is signalled for the active tab only, but a redraw can come from any tab.
    if (tab == controller->activeTab()) Q_EMIT controller->progressChanged();
    if (change.urlChanged) controller->refreshBookmarkState();
    if (change.redraw) Q_EMIT controller->changed();
}
