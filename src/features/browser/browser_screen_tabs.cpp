// The browser screen's tabs, address bar, suggestions, find bar and back requests.
#include "api/ov_http_client.h"
#include "base/app_localizations.h"
#include "features/browser/browser_screen.h"
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "features/messages/search_engines.h"
#include "shell/app_router.h"
#include "shell/page_router.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <utility>

Q_LOGGING_CATEGORY(lcBrowserScreen, "BrowserScreen")

namespace {

// While this is empty, loadSuggestions() asks the configured search engine; a value replaces the
// whole address up to the query.
std::optional<QString>& suggestionBaseForTests()
{
    static std::optional<QString> base;
    return base;
}

// The client of suggestion fetches: one for the process, made again when the
// address override changed (the old one stops what it still has open).
OvHttpClient* suggestionClient()
{
    // The QPointer turns null if the client is destroyed elsewhere, and the next call then makes a
    // new one.
    static QPointer<OvHttpClient> client;
    if (client && client->dialRule() != OvHttpClient::globalDialRule()) {
        client->close();
        client->deleteLater();
        client = nullptr;
    }
    if (!client) client = OvHttpClient::createHttpClient();
    return client.data();
}

bool browserTabIsBlank(const QString& url)
{
    return url.isEmpty() || url == u"about:blank";
}

} // namespace

void BrowserScreen::setSuggestionBaseForTests(std::optional<QString> base)
{
    suggestionBaseForTests() = std::move(base);
}

// Searches by id because a tab's index shifts when an earlier one closes. Gives null once the tab
// is closed, so callers holding an old id must check.
BrowserTab* BrowserScreen::tabById(int tabId)
{
    for (BrowserTab* tab : BrowserSession::instance().tabs()) {
        if (tab->id == tabId) return tab;
    }
    return nullptr;
}

// ---- Tabs ------------------------------------------------------------------

void BrowserScreen::openNewTab(const QString& url)
{
    if (url.trimmed().isEmpty()) return;
    // Checked before createTab(), which adds a tab without looking at the count.
    if (BrowserSession::instance().tabs().size() >= kTabLimit) {
        showSnackbar(AppLocalizations::forContext(this).browserScreenTabLimit());
        return;
    }
    createTab(BrowserService::normalizeUrl(url));
    redraw();
}

void BrowserScreen::createTab(const QString& url)
{
    // The tab's find answers reach the screen open at the time, by the tab's id.
    auto id = std::make_shared<int>(-1);
    // The callback has to be passed in before the tab has an id, so both share a box that holds -1
    // until createTab() returns. It captures no screen, because the tab can outlive the one that
    // opened it.
    BrowserTab* tab = BrowserSession::instance().createTab(url, [id](int activeMatch, int matches, bool done) {
        if (BrowserScreen* screen = BrowserScreen::current()) screen->tabFindReport(*id, activeMatch, matches, done);
    });
    if (tab) *id = tab->id;
    refreshBookmarkState();
}

void BrowserScreen::openOrReuse(const QString& url)
{
    BrowserSession& session = BrowserSession::instance();
    if (const std::optional<int> index = session.indexOfUrl(url))
        session.setActiveIndex(*index);
    else
        createTab(url);
    refreshBookmarkState();
}

void BrowserScreen::selectTab(int index)
{
    // The index must change first, since the bookmark state is read from the active tab.
    BrowserSession::instance().setActiveIndex(index);
    refreshBookmarkState();
    redraw();
}

// Starts the closing without waiting for it. A QCoro task runs at once up to its first suspension
// and carries on after the Task object is dropped.
void BrowserScreen::closeTab(BrowserTab* tab)
{
    QCoro::Task<void> closing = closeTabAsync(tab);
    Q_UNUSED(closing)
}

QCoro::Task<void> BrowserScreen::closeTabAsync(BrowserTab* tab)
{
    BrowserSession& session = BrowserSession::instance();
    // Only the pointer value is compared, so a tab that has already been closed yields -1 and is
    // not dereferenced.
    const int index = tab ? static_cast<int>(session.tabs().indexOf(tab)) : -1;
    if (index < 0) co_return;
    // The screen may be destroyed while the close is awaited; members must not be touched
    // afterwards until this guard has been checked.
    QPointer<BrowserScreen> self(this);
    co_await session.closeTab(index);
    if (!self) co_return;
    if (session.isEmpty()) {
        redraw();
        leave();
        co_return;
    }
    redraw();
    refreshBookmarkState();
}

// ---- Bookmark state --------------------------------------------------------

void BrowserScreen::refreshBookmarkState()
{
    BrowserTab* tab = activeTab();
    const QString url = tab ? tab->url : QString();
    // A blank tab is never shown as bookmarked, and the storage is not asked about it.
    const bool bookmarked = !browserTabIsBlank(url) && BrowserStorage::instance().isBookmarked(url);
    setBookmarked(bookmarked);
}

void BrowserScreen::setBookmarked(bool bookmarked)
{
    // Keeps the bottom bar and colours from being refreshed after each tab change that leaves the
    // star as it was.
    if (m_isBookmarked == bookmarked) return;
    m_isBookmarked = bookmarked;
    refreshBottomBar();
    applyColors();
}

// ---- The address bar -------------------------------------------------------

void BrowserScreen::startEditingAddress(const QString& text)
{
    m_addressField->setText(text);
    m_editingAddress = true;
    m_suggestions.clear();
    redraw();
    m_addressField->setFocus(Qt::OtherFocusReason);
    // With everything selected, the first key typed replaces the old address.
    m_addressField->selectAll();
}

// Stopping the timer cancels a fetch that has not begun, and clearing the flag makes
// loadSuggestions() drop a reply still under way. Callers redraw afterwards.
void BrowserScreen::leaveEditMode()
{
    m_editingAddress = false;
    m_suggestions.clear();
    m_suggestTimer->stop();
}

void BrowserScreen::submitAddress(const QString& text)
{
    QString target = text.trimmed();
    if (target.isEmpty()) {
        leaveEditMode();
        redraw();
        return;
    }
    // "rust book" becomes a search address here, while "example.org" passes unchanged and is
    // normalized in loadInActiveTab().
    if (!BrowserScreenRules::isUrlLike(target))
        target = BrowserScreenRules::searchUrl(BrowserScreenRules::searchEngineId(), target);
    loadInActiveTab(target);
    leaveEditMode();
    redraw();
}

// A suggestion such as "node.js" would pass isUrlLike(), which is why this does not go through
// submitAddress().
void BrowserScreen::pickSuggestion(const QString& suggestion)
{
    // A picked suggestion is always searched, never opened as an address.
    loadInActiveTab(BrowserScreenRules::searchUrl(BrowserScreenRules::searchEngineId(), suggestion));
    leaveEditMode();
    redraw();
}

void BrowserScreen::loadInActiveTab(const QString& url)
{
    const QString normalized = BrowserService::normalizeUrl(url);
    BrowserTab* tab = activeTab();
    if (!tab) return;
    if (!tab->view) {
        // The tab's view opens it when it is made.
        tab->url = normalized;
        refreshBookmarkState();
        redraw();
        return;
    }
    // Here tab->url is left alone; only the view is told to load.
    tab->view->load(QUrl(normalized));
}

void BrowserScreen::onAddressChanged(const QString& text)
{
    // Each edit restarts the wait, so a fetch begins only after a pause in typing. A list already
    // shown stays up meanwhile, unless the text becomes empty or looks like an address.
    m_suggestTimer->stop();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && !BrowserScreenRules::isUrlLike(trimmed)) {
        m_suggestQuery = trimmed;
        m_suggestTimer->start();
    } else if (!m_suggestions.isEmpty()) {
        m_suggestions.clear();
        refreshSuggestions();
    }
}

// The text is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<void> BrowserScreen::loadSuggestions(QString text)
{
    QString address;
    if (suggestionBaseForTests()) {
        address = *suggestionBaseForTests() + QString::fromLatin1(QUrl::toPercentEncoding(text));
    } else {
        const std::optional<SearchEngineConfig> engine = SearchEngineConfig::byId(BrowserScreenRules::searchEngineId());
        // An unknown engine id means no suggestions, whereas searchUrl() falls back to the default
        // engine.
        if (!engine) co_return;
        address = engine->autocompleteUrl(text);
    }
    QPointer<BrowserScreen> self(this);
    QPointer<OvHttpClient> client(suggestionClient());
    // These named locals live in the coroutine frame, so they remain valid during the co_await
    // even if send() keeps references to them.
    const QByteArray method("GET");
    const QUrl target(address);
    const OvHttpHeaders headers;
    const QByteArray body;
    const std::chrono::milliseconds timeout = kSuggestTimeout;
    OvHttpReply reply;
    try {
        reply = co_await client->send(method, target, headers, body, timeout);
    } catch (const std::exception& error) {
        // Suggestions are optional, so a failure is only logged at debug level and the current
        // list stays.
        qCDebug(lcBrowserScreen).noquote() << "Autocomplete failed for " + address << error.what();
        co_return;
    }
    if (reply.statusCode != 200) co_return;
    const QStringList list = parseSuggestions(reply.text());
    // A reply after the screen closed or the address was submitted is dropped.
    if (!self || !m_editingAddress) co_return;
    m_suggestions = list;
    refreshSuggestions();
    applyColors();
}

// ---- Find on page ----------------------------------------------------------

void BrowserScreen::openFindBar()
{
    BrowserTab* tab = activeTab();
    if (!tab || browserTabIsBlank(tab->url)) return;
    m_findVisible = true;
    m_findField->clear();
    // No value means that the number of matches is not known yet, which differs from a known count
    // of zero.
    m_findTotal.reset();
    m_findActiveIndex = 0;
    refreshFindBar();
    m_findField->setFocus(Qt::OtherFocusReason);
}

void BrowserScreen::toggleFind()
{
    m_findVisible = !m_findVisible;
    m_findField->clear();
    m_findTotal.reset();
    if (!m_findVisible) {
        // Closing the bar passes an empty text to the view, as onFindChanged() does when the field
        // is emptied, so the page's search ends with it.
        if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->findText(QString(), false);
    }
    refreshFindBar();
    if (m_findVisible) m_findField->setFocus(Qt::OtherFocusReason);
}

void BrowserScreen::onFindChanged(const QString& text)
{
    BrowserTab* tab = activeTab();
    if (text.isEmpty()) {
        m_findTotal.reset();
        m_findActiveIndex = 0;
        if (tab && tab->view) tab->view->findText(QString(), false);
        refreshFindBar();
        return;
    }
    if (tab && tab->view) tab->view->findText(text, false);
}

void BrowserScreen::findAgain(bool backward)
{
    BrowserTab* tab = activeTab();
    const QString text = m_findField->text();
    if (!tab || !tab->view || text.isEmpty()) return;
    tab->view->findText(text, backward);
}

void BrowserScreen::tabFindReport(int tabId, int activeMatch, int matches, bool done)
{
    BrowserTab* tab = activeTab();
    // A report from a tab that is no longer active would overwrite the count of the one on screen.
    if (!tab || tab->id != tabId) return;
    // Match 3 is stored as 2; a report of 0, when nothing is active, stays at 0 instead of
    // becoming -1.
    m_findActiveIndex = std::max(0, activeMatch - 1); // the engine counts from 1
    // Counts that arrive while the search is still running are not kept as the total.
    m_findTotal = done ? std::optional<int>(matches) : std::nullopt;
    refreshFindBar();
}

// ---- The history and bookmarks pages ---------------------------------------

void BrowserScreen::openListPage(const QString& route)
{
    QCoro::Task<void> opening = openListPageTask(route);
    Q_UNUSED(opening)
}

QCoro::Task<void> BrowserScreen::openListPageTask(QString route)
{
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    QPointer<BrowserScreen> self(this);
    const QVariant result = co_await router->push(route);
    if (!self) co_return;
    // The page hands back a string when an address was picked; any other result opens nothing.
    if (result.typeId() != QMetaType::QString) co_return;
    const QString url = result.toString();
    if (!url.trimmed().isEmpty()) openNewTab(url);
}

// ---- Back requests ---------------------------------------------------------

bool BrowserScreen::takeBackRequest()
{
    // True tells the caller that the request is dealt with here. After leave() has set m_allowPop
    // the answer is false, which lets the page be popped.
    if (m_allowPop) return false;
    // A second request during a running one is swallowed, so one slow close cannot lead to two
    // steps back.
    if (!m_backRunning) {
        QCoro::Task<void> running = runBackRequest();
        Q_UNUSED(running)
    }
    return true;
}

QCoro::Task<void> BrowserScreen::runBackRequest()
{
    QPointer<BrowserScreen> self(this);
    m_backRunning = true;
    const bool consumed = co_await handleSystemBack();
    if (!self) co_return;
    m_backRunning = false;
    if (!consumed) leave();
}

// Undoes one thing per request, innermost first: address editing, the find bar, page history, then
// the tab. With two tabs and no page history, the first request closes the active tab and the
// second returns false, so runBackRequest() leaves the screen.
QCoro::Task<bool> BrowserScreen::handleSystemBack()
{
    if (m_editingAddress) {
        leaveEditMode();
        redraw();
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
    // The last tab stays open for the next visit.
    if (BrowserSession::instance().tabs().size() < 2) co_return false;
    co_await closeTabAsync(tab);
    co_return true;
}

void BrowserScreen::leave()
{
    // Set before router->back(), so that a back request reaching takeBackRequest() from there is
    // let through.
    m_allowPop = true;
    AppRouter* router = appRouterOf(this);
    // If another page lies on top, going back would close that one instead.
    if (router && router->currentPage() == this) router->back();
}
