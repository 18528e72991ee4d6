/*
 * Owns the open tabs and tracks which one is active, for the whole process. m_tabs holds the
 * ownership, while m_tabPointers mirrors it in the same order for callers. Each method that adds
 * or removes tabs runs syncPointers() before it emits changed(), so listeners find both lists and
 * the active index in agreement.
 */
#include "features/browser/browser_session.h"

BrowserSession& BrowserSession::instance()
{
    // Never deleted, so the session does not depend on the order in which statics are destroyed at
    // exit.
    static auto* session = new BrowserSession();
    return *session;
}

void BrowserSession::setActiveIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tabs.size()) || index == m_activeIndex) return;
    m_activeIndex = index;
    Q_EMIT changed();
}

BrowserTab* BrowserSession::activeTab() const
{
    // With no tabs the index is 0, which this check turns into null.
    if (m_activeIndex < 0 || m_activeIndex >= static_cast<int>(m_tabs.size())) return nullptr;
    return m_tabs.at(static_cast<size_t>(m_activeIndex)).get();
}

std::optional<int> BrowserSession::indexOfUrl(const QString& url) const
{
    for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i) {
        if (m_tabs.at(static_cast<size_t>(i))->url == url) return i;
    }
    return std::nullopt;
}

BrowserTab* BrowserSession::createTab(const QString& url, BrowserTab::FindCallback onFindResult)
{
    // Ids count up and are not reused after a close, so an old id cannot find a newer tab.
    ++m_nextId;
    auto tab = std::make_unique<BrowserTab>();
    tab->id = m_nextId;
    tab->url = url;
    tab->onFindResult = std::move(onFindResult);
    BrowserTab* created = tab.get();
    m_tabs.push_back(std::move(tab));
    m_activeIndex = static_cast<int>(m_tabs.size()) - 1;
    syncPointers();
    Q_EMIT changed();
    return created;
}

QCoro::Task<void> BrowserSession::closeTab(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tabs.size())) co_return;
    // Moved to a local so that the tab and its view still exist while listeners handle changed().
    std::unique_ptr<BrowserTab> removed = std::move(m_tabs.at(static_cast<size_t>(index)));
    m_tabs.erase(m_tabs.begin() + index);

    // With tabs A, B, C and C active, closing A moves the index from 2 to 1, still C. Closing C
    // instead leaves 2 out of range, so it drops to 1, B. If B is active and closed, the index
    // stays 1 and C is shown.
    const int count = static_cast<int>(m_tabs.size());
    if (count == 0) {
        m_activeIndex = 0;
    } else if (index < m_activeIndex) {
        // The same tab stays shown.
        --m_activeIndex;
    } else if (m_activeIndex >= count) {
        m_activeIndex = count - 1;
    }
    syncPointers();
    Q_EMIT changed();

    // Ending the view ends its page; the record goes with it.
    removed->view.reset();
    co_return;
}

QCoro::Task<void> BrowserSession::recycleTab(BrowserTab* tab)
{
    // A tab closed while its caller waited is left alone.
    if (!tab || !m_tabPointers.contains(tab)) co_return;
    // A tab whose view was never made keeps everything but its load state.
    if (tab->view) {
        tab->view.reset();
        tab->viewGeneration = -1;
    }
    // The new number no longer matches viewGeneration, so the next attach builds a fresh view.
    ++tab->generation;
    tab->isLoading = false;
    tab->hasError = false;
    tab->progress = 0;
    tab->errorDescription.reset();
    tab->themeColor.reset();
    Q_EMIT changed();
    co_return;
}

// Unlike resetForTests(), this keeps m_nextId, so later tabs do not repeat ids.
QCoro::Task<void> BrowserSession::clearAll()
{
    std::vector<std::unique_ptr<BrowserTab>> removed = std::move(m_tabs);
    m_tabs.clear();
    m_activeIndex = 0;
    syncPointers();
    Q_EMIT changed();

    for (std::unique_ptr<BrowserTab>& tab : removed)
        tab->view.reset();
    co_return;
}

void BrowserSession::resetForTests()
{
    std::vector<std::unique_ptr<BrowserTab>> removed = std::move(m_tabs);
    m_tabs.clear();
    m_activeIndex = 0;
    m_nextId = 0;
    syncPointers();
    Q_EMIT changed();
}

void BrowserSession::syncPointers()
{
    m_tabPointers.clear();
    m_tabPointers.reserve(static_cast<qsizetype>(m_tabs.size()));
    for (const std::unique_ptr<BrowserTab>& tab : m_tabs)
        m_tabPointers.append(tab.get());
}
