/*
 * Runs a delayed text search over the messages stored on this device and hands the clicked hit to
 * the coroutine waiting in open(). Each field change goes to search(), which numbers it and
 * restarts the timer; the timer starts runSearch(), which applies its hits only while its number
 * is still the newest. render() then redraws the body from m_results, m_searching and the field's
 * text. The back arrow, a clicked row and popWith() all leave through closeWith(), which stores
 * the result before it completes the completer shared with open().
 */
#include "features/conversation/global_chat_search_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/search_result_rows.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/surface_page.h"
#include "ui/text_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcGlobalChatSearch, "GlobalChatSearchScreen")

GlobalChatSearchScreen::GlobalChatSearchScreen(QWidget* parent)
    : QWidget(parent), m_completer(std::make_shared<RoutePageCompleter>()),
      m_chosen(std::make_shared<std::optional<LocalMessageSearchResult>>())
{
    setObjectName(QStringLiteral("globalChatSearchScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* column = surfacePageColumn(this);

    auto* bar = new PageTitleBar(l10n.globalSearchTitle(), PageTitleBar::Back::own, l10n.convBack(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("globalChatSearchTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("globalChatSearchBack"));
    connect(bar, &PageTitleBar::backClicked, this, [this] { closeWith(std::nullopt); });
    column->addWidget(bar);

    m_controller = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.globalSearchHint();
    params.autofocus = true;
    params.onChanged = [this](const QString& text) { search(text); };
    // Submitting takes the same path as typing, so Enter restarts the pause instead of searching
    // at once.
    params.onSubmitted = [this](const QString& text) { search(text); };
    params.onClear = [this] { search(QString()); };
    m_search = new OVSearchField(m_controller, params, this);
    m_search->setObjectName(QStringLiteral("globalChatSearchField"));
    m_spinner = new InlineLoadingIndicator(18, 0, this);
    m_spinner->setObjectName(QStringLiteral("globalChatSearchSpinner"));
    column->addLayout(SearchResultRows::fieldRow(m_search, m_spinner));

    m_body = new QStackedWidget(this);
    m_list = SearchResultRows::resultList(QStringLiteral("globalChatSearchResults"), m_body);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // render() adds one item per hit in the order of m_results, so the row number is also the
        // index of the hit.
        const int row = m_list->row(item);
        if (row >= 0 && row < m_results.size()) closeWith(m_results.at(row));
    });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    // Text and number are passed by value, so typing during the search does not change what the
    // running search works with.
    connect(&m_debounce, &QTimer::timeout, this, [this] { runSearch(m_pendingText, m_pendingSeq); });
    // Must come last: it uses the controller, the spinner, the list and the body created above.
    render();
}

// Also covers a page deleted together with its parent, without closeWith(). m_chosen is then still
// empty, so the waiter in open() resumes and returns no hit instead of waiting forever.
GlobalChatSearchScreen::~GlobalChatSearchScreen()
{
    m_debounce.stop();
    m_completer->complete(QVariant());
}

QCoro::Task<std::optional<LocalMessageSearchResult>> GlobalChatSearchScreen::open(QWidget* context)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return std::nullopt;
    auto* screen = new GlobalChatSearchScreen(root);
    // Over the routed pages only: the window's title bar stays in reach.
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    // The overlay's callback can outlive the page, so it holds a guarded pointer that turns null
    // when the page is deleted.
    QPointer<GlobalChatSearchScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->closeWith(std::nullopt);
    });
    screen->m_search->setFocus(Qt::OtherFocusReason);
    // Copies of both shared pointers keep the completer and the result alive in this coroutine.
    // The page may be gone when it resumes, so screen must not be touched after the wait.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    const std::shared_ptr<std::optional<LocalMessageSearchResult>> chosen = screen->m_chosen;
    // A signal that has already fired would never wake this wait, hence the check first.
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
    co_return *chosen;
}

// The first close wins: m_closed is set before the other steps, so a second call returns at once
// and cannot replace the result.
void GlobalChatSearchScreen::closeWith(std::optional<LocalMessageSearchResult> hit)
{
    if (m_closed) return;
    m_closed = true;
    m_debounce.stop();
    if (m_overlay) m_overlay->release();
    *m_chosen = std::move(hit);
    hide();
    deleteLater();
    // Comes after m_chosen is filled, because open() reads it as soon as it resumes.
    m_completer->complete(QVariant());
}

// The passed value is ignored, since a page popped from outside has no chosen hit. Returns false
// when the page was already closed.
bool GlobalChatSearchScreen::popWith(const QVariant&)
{
    if (m_closed) return false;
    closeWith(std::nullopt);
    return true;
}

void GlobalChatSearchScreen::search(const QString& text)
{
    m_debounce.stop();
    // Raised for blank text too, which outdates a search still running. If "ab" got number 5 and
    // the field is then cleared, the number becomes 6 and the hits of 5 are dropped in
    // runSearch().
    const int seq = ++m_searchSeq;
    if (text.trimmed().isEmpty()) {
        m_results.clear();
        m_searching = false;
        render();
        return;
    }
    // Earlier hits stay in m_results, and so on screen, until the new search has ended.
    m_pendingText = text;
    m_pendingSeq = seq;
    m_debounce.start();
    render();
}

QCoro::Task<> GlobalChatSearchScreen::runSearch(QString text, int seq)
{
    m_searching = true;
    render();
    QList<LocalMessageSearchResult> hits;
    try {
        hits = co_await whileAlive(this, ChatDataService::instance().history().searchAllRoomsMessages(text));
    } catch (const std::exception& e) {
        // No hits rather than a spinner that never stops.
        qCWarning(lcGlobalChatSearch).noquote() << "GlobalChatSearch: search failed" << e.what();
    }
    // An outdated run leaves m_searching alone, because the newer change or its own run sets it,
    // and it does not emit searchSettled().
    if (seq != m_searchSeq) co_return;
    m_results = hits;
    m_searching = false;
    render();
    Q_EMIT searchSettled();
}

QString GlobalChatSearchScreen::titleFor(const QString& roomId)
{
    return SearchResultRows::conversationTitle(roomId);
}

EmptyState* GlobalChatSearchScreen::emptyState() const
{
    return m_body->currentWidget() == m_empty ? m_empty : nullptr;
}

void GlobalChatSearchScreen::render()
{
    m_spinner->setVisible(m_searching);
    m_list->clear();
    if (!m_results.isEmpty()) {
        for (const LocalMessageSearchResult& hit : std::as_const(m_results)) {
            const QString title = titleFor(hit.roomId);
            auto* item = new QListWidgetItem(m_list);
            // A row does not take its height from the widget set on it, so the item carries the
            // height itself.
            item->setSizeHint(QSize(0, 80));
            item->setData(Qt::AccessibleTextRole, title);
            m_list->setItemWidget(item, SearchResultRows::messageRow(title, hit.text, m_list, hit.timestamp));
        }
        m_body->setCurrentWidget(m_list);
        return;
    }
    const bool typed = !m_controller->text().trimmed().isEmpty();
    const QString kind = typed ? QStringLiteral("noHits") : QStringLiteral("enter");
    // The placeholder is built anew only when its kind changes, not on each keystroke.
    if (!m_empty || kind != m_emptyKind) {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        EmptyState::Params params;
        params.icon = typed ? kitGlyphIcon(KitGlyph::searchOff, KitRole::onSurfaceVariant)
                            : kitGlyphIcon(KitGlyph::search, KitRole::onSurfaceVariant);
        params.title = typed ? l10n.globalSearchNoHits() : l10n.globalSearchEnterKeywords();
        // The content's minimum width follows the page's width at this moment, capped at 320: a
        // page 300 wide gives 268, one 800 wide gives 320.
        auto* empty = new EmptyState(params, m_body);
        // Short texts stay on one line.
        empty->content()->setMinimumWidth(std::min(320, std::max(0, width() - 32)));
        empty->setObjectName(QStringLiteral("globalChatSearchEmpty"));
        m_body->addWidget(empty);
        if (m_empty) {
            // Taking a widget out of the stack does not delete it, so the old placeholder is
            // deleted separately.
            m_body->removeWidget(m_empty);
            m_empty->deleteLater();
        }
        m_empty = empty;
        m_emptyKind = kind;
    }
    m_body->setCurrentWidget(m_empty);
}
