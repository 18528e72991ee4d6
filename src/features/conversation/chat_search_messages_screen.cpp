/*
 * Searches one room's messages for a typed text and shows the hits as rows. An edit goes through
 * performSearch, which restarts a timer; its timeout starts executeSearch, which loads the
 * messages, filters them with matchingMessages, stores m_results and redraws through rebuildList
 * and applyState. A pull-down enters executeSearch without that wait. m_searchSeq lets only the
 * latest started load publish its hits, and m_closed stops a load that returns after the page has
 * closed. Choosing a hit and dismissing both end in close, which emits one signal and schedules
 * the deletion.
 */
#include "features/conversation/chat_search_messages_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/search_result_rows.h"
#include "storage/search_excerpt.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/highlighted_text.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/pull_to_refresh.h"
#include "ui/symbol_icons.h"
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
#include <exception>

Q_LOGGING_CATEGORY(lcChatSearchMessages, "ChatSearchMessagesScreen")

namespace {

constexpr int kSearchHitAvatar = 40;
constexpr int kSearchHitRowHeight = 72;

} // namespace

ChatSearchMessagesScreen::ChatSearchMessagesScreen(QString roomId, QWidget* parent)
    : QWidget(parent), m_roomId(std::move(roomId))
{
    setObjectName(QStringLiteral("chatSearchMessagesScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.roomSearchTitle(), PageTitleBar::Back::own, l10n.routeBack(), this);
    bar->setObjectName(QStringLiteral("chatSearchAppBar"));
    bar->titleLabel()->setObjectName(QStringLiteral("chatSearchTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("chatSearchBack"));
    connect(bar, &PageTitleBar::backClicked, this, &ChatSearchMessagesScreen::dismiss);
    column->addWidget(bar);

    // The thin bar under the title keeps its height, so the page does not jump.
    column->addWidget(SearchResultRows::progressSlot(3, QStringLiteral("chatSearchProgress"), m_progress, this));

    m_controller = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.roomSearchHint();
    params.autofocus = true;
    // A failed or slow load never blocks typing: the callback only arms the timer, and the
    // coroutine runs later.
    params.onChanged = [this](const QString& text) { performSearch(text); };
    params.onClear = [this] { performSearch(QString()); };
    m_search = new OVSearchField(m_controller, params, this);
    m_search->setObjectName(QStringLiteral("chatSearchField"));
    column->addLayout(SearchResultRows::fieldRow(m_search));

    m_body = new QStackedWidget(this);
    EmptyState::Params prompt;
    prompt.icon = kitGlyphIcon(KitGlyph::search, KitRole::onSurfaceVariant);
    prompt.title = l10n.roomSearchPrompt();
    m_prompt = new EmptyState(prompt, m_body);
    m_prompt->setObjectName(QStringLiteral("chatSearchPrompt"));

    // Both result pages share this handler, so a search without hits can be pulled again too. It
    // holds the page through a QPointer, so a pull that starts after the page is gone does
    // nothing.
    QPointer<ChatSearchMessagesScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->refresh());
    };
    m_list = SearchResultRows::resultList(QStringLiteral("chatSearchResults"), this);
    // The row number serves directly as the index into m_results, which holds because rebuildList
    // adds one item per hit in the same order.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
    m_listPage = new PullToRefresh(m_list, pull, false, m_body);

    EmptyState::Params noHits;
    noHits.icon = kitGlyphIcon(KitGlyph::searchOff, KitRole::onSurfaceVariant);
    noHits.title = l10n.convJumpNotFound();
    noHits.fill = true;
    m_noHits = new EmptyState(noHits);
    m_noHits->setObjectName(QStringLiteral("chatSearchNoHits"));
    m_noHitsPage = new PullToRefresh(m_noHits, pull, false, m_body);

    m_body->addWidget(m_prompt);
    m_body->addWidget(m_listPage);
    m_body->addWidget(m_noHitsPage);
    column->addWidget(m_body, 1);

    // Each edit restarts this one-shot timer, so a burst of typing costs one load: edits at 0, 100
    // and 200 ms lead to a single search at about 450 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { executeSearch(m_pendingText); });
    // Comes last because it reads the controller, the progress bar and the body pages. With the
    // field still empty it selects the prompt and hides the bar.
    applyState();
}

ChatSearchMessagesScreen::~ChatSearchMessagesScreen()
{
    m_debounce.stop();
}

ChatSearchMessagesScreen* ChatSearchMessagesScreen::openOver(QWidget* host, const QString& roomId)
{
    auto* screen = new ChatSearchMessagesScreen(roomId, host);
    QPointer<ChatSearchMessagesScreen> guarded(screen);
    // The overlay's callback holds the page weakly, because the page deletes itself on closing and
    // the callback may outlive it.
    screen->m_overlay = PlainPageOverlay::install(screen, host, [guarded] {
        if (guarded) guarded->dismiss();
    });
    screen->m_search->setFocus(Qt::OtherFocusReason);
    return screen;
}

QList<ChatMessage> ChatSearchMessagesScreen::matchingMessages(const QList<ChatMessage>& messages, const QString& text)
{
    const QString q = text.trimmed().toLower();
    QList<ChatMessage> hits;
    // Every string contains the empty string, so without this check a blank query would return the
    // whole room.
    if (q.isEmpty()) return hits;
    for (const ChatMessage& message : messages) {
        if (message.text.toLower().contains(q)) hits << message;
    }
    // The stable sort keeps messages with equal timestamps in the order they were passed in.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp > b.timestamp; });
    return hits;
}

QString ChatSearchMessagesScreen::formatTime(const QDateTime& timestamp, const QDateTime& now,
                                             const AppLocalizations& l10n)
{
    const qint64 seconds = timestamp.secsTo(now);
    // Integer division counts full days only: 7 days and 23 hours is 687600 s, which gives 7 and
    // still reads as days ago. The date form starts at 8 full days, 691200 s.
    const qint64 days = seconds / 86400;
    if (days > 7) {
        const QDate date = timestamp.toLocalTime().date();
        return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
    }
    if (days >= 1) return l10n.kitTimeDaysAgo(QString::number(days));
    const qint64 hours = seconds / 3600;
    if (hours >= 1) return l10n.kitTimeHoursAgo(QString::number(hours));
    const qint64 minutes = seconds / 60;
    // A time ahead of now also ends here: -7200 s gives 0 days, -2 hours and -120 minutes, so it
    // fails the earlier tests and passes this one.
    if (minutes < 1) return l10n.kitTimeJustNow();
    return l10n.kitTimeMinutesAgo(QString::number(minutes));
}

QString ChatSearchMessagesScreen::bodyPage() const
{
    if (m_body->currentWidget() == m_prompt) return QStringLiteral("prompt");
    if (m_body->currentWidget() == m_listPage) return QStringLiteral("list");
    return QStringLiteral("empty");
}

void ChatSearchMessagesScreen::performSearch(const QString& text)
{
    if (!text.trimmed().isEmpty()) {
        m_debounce.stop();
        // Set before the timer fires, so the bar already shows during the wait and applyState does
        // not flash the no-hits page for a search that has yet to run.
        m_searching = true;
        m_pendingText = text;
        m_debounce.start();
    } else {
        // A search still under way must not bring its hits back.
        m_debounce.stop();
        ++m_searchSeq;
        m_searching = false;
        m_results.clear();
        rebuildList();
    }
    applyState();
}

// The text is taken by value because the coroutine filters with it after the load, when
// m_pendingText may already hold a later edit.
QCoro::Task<> ChatSearchMessagesScreen::executeSearch(QString text)
{
    // Each start takes a new number. If search 4 is still loading when search 5 starts, or when
    // the field is cleared, the counter reads 5 and the check after the load drops the result of
    // 4.
    const int seq = ++m_searchSeq;
    const QString roomId = m_roomId;
    QList<ChatMessage> hits;
    try {
        const QList<ChatMessage> messages =
            co_await whileAlive(this, ChatDataService::instance().history().getSearchableMessages(roomId));
        hits = matchingMessages(messages, text);
    } catch (const std::exception& e) {
        // Nothing to show: the no-hits placeholder, and the bar stops.
        qCWarning(lcChatSearchMessages) << "In-room search load failed:" << e.what();
        hits.clear();
    }
    // A superseded search must leave before touching m_searching as well as m_results, since the
    // flag now belongs to the newer search or to the cleared field.
    if (m_closed || seq != m_searchSeq) co_return;
    m_results = hits;
    m_searching = false;
    // The results and the flag must be set before these two calls: rebuildList draws from
    // m_results, and applyState chooses the page from both.
    rebuildList();
    applyState();
}

QCoro::Task<> ChatSearchMessagesScreen::refresh()
{
    const QString text = m_controller->text();
    if (text.trimmed().isEmpty()) co_return;
    // The pull takes the field's current text, so a waiting timer would only repeat the same
    // search. m_searching is not raised here, so a pull on settled results leaves the thin bar
    // hidden.
    m_debounce.stop();
    co_await whileAlive(this, executeSearch(text));
}

void ChatSearchMessagesScreen::chooseRow(int row)
{
    // QListWidget::row gives -1 for an item it does not hold, which this rejects along with rows
    // past the end.
    if (row < 0 || row >= m_results.size()) return;
    close(m_results.at(row));
}

void ChatSearchMessagesScreen::dismiss()
{
    close(std::nullopt);
}

void ChatSearchMessagesScreen::close(const std::optional<ChatMessage>& message)
{
    if (m_closed) return;
    // Set before the overlay is released, so a further request to close, even one raised during
    // the release, returns early and no second signal goes out.
    m_closed = true;
    m_debounce.stop();
    if (m_overlay) m_overlay->release();
    hide();
    // Deletion waits for the event loop, so the page is still alive while the signal below runs
    // its slots and while the calling click handler returns.
    deleteLater();
    if (message)
        Q_EMIT messageChosen(*message);
    else
        Q_EMIT dismissed();
}

void ChatSearchMessagesScreen::applyState()
{
    m_progress->setVisible(m_searching);
    // The field's text decides before the results do, so a blank field shows the prompt whatever
    // m_results holds. During a search the list page stays up with the earlier hits, or blank if
    // there were none; the no-hits page needs a finished search.
    if (m_controller->text().trimmed().isEmpty())
        m_body->setCurrentWidget(m_prompt);
    else if (!m_results.isEmpty() || m_searching)
        m_body->setCurrentWidget(m_listPage);
    else
        m_body->setCurrentWidget(m_noHitsPage);
}

void ChatSearchMessagesScreen::rebuildList()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
    const QString query = m_controller->text();
    // One reading of the clock serves all rows, so their ages are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    m_list->clear();
    for (const ChatMessage& message : std::as_const(m_results)) {
        const QString sender =
            message.senderName && !message.senderName->isEmpty() ? *message.senderName : l10n.roomSearchOther();
        auto* item = new QListWidgetItem(m_list);
        // A widget set on an item does not give that item a height, so the row height has to be
        // set here.
        item->setSizeHint(QSize(0, kSearchHitRowHeight));
        // The item itself has no text, as the labels sit in a separate widget; this gives
        // assistive tools something to read.
        item->setData(Qt::AccessibleTextRole, sender);
        auto* row = new QWidget(m_list);
        // Lets clicks pass through the row widget to the list; otherwise itemClicked would not
        // fire and no hit could be chosen.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 8, 16, 8);
        rowLayout->setSpacing(16);
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(kSearchHitAvatar, kSearchHitAvatar);
        avatar->setPixmap(kitGlyphBadge(this, KitGlyph::person, kSearchHitAvatar, 22));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new QLabel(sender, row);
        name->setObjectName(QStringLiteral("chatSearchHitSender"));
        // Keeps a sender name that contains markup from being rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        const SearchExcerpt excerpt = buildSearchExcerpt(message.text, query);
        auto* snippet = new HighlightedText({excerpt.text, excerpt.matchStart, excerpt.matchLength}, row);
        snippet->setObjectName(QStringLiteral("chatSearchHitExcerpt"));
        texts->addWidget(name);
        texts->addWidget(snippet);
        texts->addStretch(1);
        auto* time = new QLabel(formatTime(message.timestamp, now, l10n), row);
        time->setObjectName(QStringLiteral("chatSearchHitTime"));
        QFont timeFont = time->font();
        timeFont.setPixelSize(12);
        time->setFont(timeFont);
        QPalette timePalette = time->palette();
        timePalette.setColor(QPalette::WindowText, muted);
        time->setPalette(timePalette);
        rowLayout->addWidget(avatar, 0, Qt::AlignTop);
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(time, 0, Qt::AlignTop);
        m_list->setItemWidget(item, row);
    }
}
