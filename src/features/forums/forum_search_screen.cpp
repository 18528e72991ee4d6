/*
 * Turns typed text into one server search and shows the reply as forum rows and post rows that
 * open their pages through the router. Typing restarts a timer; when the timer fires, or the list
 * is pulled, search() awaits the reply and fills the two hit lists from which rebuild() draws the
 * page. The counter m_seq ties these steps together: a search may store its reply only while its
 * own number is still the current one. Ids are checked when a reply is read and again when a hit
 * is opened.
 */
#include "features/forums/forum_search_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/conversation/search_result_rows.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/animated_progress_bar.h"
#include "ui/clamped_label.h"
#include "ui/clickable_frame.h"
#include "ui/elided_label.h"
#include "ui/empty_state.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/load_state_body.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumSearch, "ForumSearchScreen")

namespace {

// Any JSON value as the text the page shows: text as it is, numbers written out, nothing for null.
QString forumSearchText(const OvJson& entry, const char* key)
{
    // A missing key and a null both come back as empty text, so callers can't tell them apart; for
    // an id, the decimal check then refuses the entry.
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return QString();
    if (it->is_string()) return fromStd(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_number_unsigned()) return QString::number(it->get<quint64>());
    if (it->is_number_float()) {
        // Servers may send whole numbers as floats. QString::number(double) keeps six significant
        // digits, so 1234567.0 would become "1.23457e+06" and fail as an id; through the integer
        // it gives "1234567". The 1e15 limit keeps the cast well inside the qint64 range, and 12.5
        // still gives "12.5".
        const double value = it->get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return QString::number(qint64(value));
        return QString::number(value);
    }
    if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects are left, written out as compact JSON: a list of 1 and 2 shows as
    // "[1,2]".
    return fromStd(it->dump());
}

// Eighteen digits at most keep the value below 10^18, within a signed 64-bit integer. "123" and
// "007" pass; "", "-5" and "1.5" don't.
bool forumSearchDecimalId(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    return decimal.match(text).hasMatch();
}

// The pointer leads into reply and is valid only as long as reply is alive and unchanged. Null
// means there is no such list; an empty array gives a pointer, and the callers' loops then add
// nothing.
const OvJson* forumSearchList(const OvJson& reply, const char* key)
{
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array()) return nullptr;
    return &*it;
}

// One result row: the symbol, the title and the text under it; a click opens the hit.
class ForumSearchRow : public ClickableFrame
{
public:
    // A row is fixed once built: rebuild() makes new rows instead of changing old ones. The lines
    // argument sets how many lines the text label is built for, one for forums and two for posts.
    ForumSearchRow(const char* symbol, const QString& title, const QString& text, int lines,
                   std::function<void()> onTap, QWidget* parent)
        : ClickableFrame(std::move(onTap), parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(14);
        auto* icon = new QLabel(this);
        icon->setPixmap(Symbols::icon({symbol}, KitStyle::color(this, KitRole::onSurfaceVariant)).pixmap(24, 24));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        m_title = new ElidedLabel(this);
        m_title->setObjectName(QStringLiteral("forumSearchRowTitle"));
        m_title->setText(title);
        column->addWidget(m_title);
        m_text = new ClampedLabel(lines, this);
        m_text->setObjectName(QStringLiteral("forumSearchRowText"));
        m_text->setText(text);
        m_text->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
        // A hidden label takes no room in the layout, so a hit without text is a row with its
        // title alone.
        m_text->setVisible(!text.isEmpty());
        column->addWidget(m_text);
        row->addLayout(column, 1);
    }

private:
    ElidedLabel* m_title = nullptr;
    ClampedLabel* m_text = nullptr;
};

QLabel* forumSearchHeader(const QString& text, QWidget* parent)
{
    auto* header = new QLabel(text, parent);
    header->setObjectName(QStringLiteral("forumSearchHeader"));
    header->setContentsMargins(16, 12, 16, 4);
    QFont bold = header->font();
    bold.setWeight(QFont::Bold);
    header->setFont(bold);
    return header;
}

} // namespace

// Builds the fixed parts once; later only the empty page and the result list are refilled. The
// call to rebuild() must stay last, since it uses m_query, m_progress, m_emptyPage, m_list and
// m_stack.
ForumSearchScreen::ForumSearchScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("forumSearchScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.forumSearchTitle(), PageTitleBar::Back::router, QString(), this);
    bar->setObjectName(QStringLiteral("forumSearchTitleBar"));
    column->addWidget(bar);

    m_query = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.forumSearchHint();
    params.autofocus = true;
    m_field = new OVSearchField(m_query, params, this);
    m_field->setObjectName(QStringLiteral("forumSearchField"));
    column->addLayout(SearchResultRows::fieldRow(m_field));
    // This call also sets m_progress, which is passed in as an output argument and used by
    // search(), onTextChanged() and rebuild().
    column->addWidget(SearchResultRows::progressSlot(3, QStringLiteral("forumSearchProgress"), m_progress, this));

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    // The text is read when the timer fires, so it is the latest one. The returned task is dropped
    // on purpose: a QCoro task runs on without its handle.
    connect(m_debounce, &QTimer::timeout, this, [this] { search(m_pendingText); });
    connect(m_query, &TextController::changed, this, &ForumSearchScreen::onTextChanged);

    m_emptyPage = new QWidget();
    auto* emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("forumSearchResults"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(0, 0, 0, 8);
    m_list->setSpacing(0);
    scroll->setWidget(host);
    QPointer<ForumSearchScreen> self(this);
    auto* pull = new PullToRefresh(
        scroll,
        [self]() -> QCoro::Task<void> {
            // A pull searches the field's current text at once, past the timer. Awaiting search()
            // keeps the pull's own task open until that search ends.
            if (!self) co_return;
            const QString text = self->m_query->text();
            co_await whileAlive(self, self->search(text));
        },
        false);
    // A search under way shows the bar above the list: the body has only the empty view and the results.
    m_stack = new LoadStateBody({nullptr, nullptr, m_emptyPage, pull}, this);
    m_stack->setState(LoadStateBody::State::empty);
    column->addWidget(m_stack, 1);
    rebuild();
}

ForumSearchScreen::~ForumSearchScreen() = default;

bool ForumSearchScreen::debouncePending() const
{
    return m_debounce->isActive();
}

// Each change starts the full wait again: with "a" typed at 0 ms and "ab" at 200 ms, one search
// for "ab" starts at 550 ms. Emptied text goes through the timer too, so the old rows stay until
// search() runs with it and clears them.
void ForumSearchScreen::onTextChanged(const QString& text)
{
    m_pendingText = text;
    m_debounce->start();
    if (text.trimmed().isEmpty()) {
        // Whatever is still on its way belongs to a text that is gone.
        ++m_seq;
        // The outdated search will not reset this state itself, because search() does so only
        // while its number is current.
        if (m_searching) {
            m_searching = false;
            m_progress->hide();
        }
    }
}

// Leaves pid empty in every hit, which is how openHit() recognises a forum. Order and duplicates
// stay as the server sent them.
QList<ForumSearchScreen::Hit> ForumSearchScreen::forumHits(const OvJson& reply)
{
    QList<Hit> hits;
    const OvJson* list = forumSearchList(reply, "forums");
    if (!list) return hits;
    for (const OvJson& entry : *list) {
        if (!entry.is_object()) continue;
        Hit hit;
        hit.fid = forumSearchText(entry, "fid");
        if (!forumSearchDecimalId(hit.fid)) continue;
        hit.title = forumSearchText(entry, "forum_name");
        hit.text = forumSearchText(entry, "introduction");
        hits.append(hit);
    }
    return hits;
}

QList<ForumSearchScreen::Hit> ForumSearchScreen::postHits(const OvJson& reply)
{
    QList<Hit> hits;
    const OvJson* list = forumSearchList(reply, "posts");
    if (!list) return hits;
    // The pair stands first so that "a\r\nb" becomes "a b" with one space; matched singly, the two
    // characters would give two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const OvJson& entry : *list) {
        if (!entry.is_object()) continue;
        Hit hit;
        hit.fid = forumSearchText(entry, "fid");
        hit.pid = forumSearchText(entry, "pid");
        if (!forumSearchDecimalId(hit.fid) || !forumSearchDecimalId(hit.pid)) continue;
        hit.title = forumSearchText(entry, "title");
        hit.text = forumSearchText(entry, "content").replace(lineBreak, QStringLiteral(" "));
        hits.append(hit);
    }
    return hits;
}

// The text is taken by value, so the coroutine holds its own copy however the field changes
// meanwhile. Earlier rows stay visible while the request runs.
QCoro::Task<> ForumSearchScreen::search(QString text)
{
    // Numbered before the check for empty text, so an empty search also outdates the requests
    // still on their way.
    const quint64 seq = ++m_seq;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        m_forums.clear();
        m_posts.clear();
        m_searching = false;
        rebuild();
        Q_EMIT searchFinished();
        co_return;
    }
    m_searching = true;
    m_progress->show();
    // Members are used without a further check after this wait, which relies on whileAlive tying
    // it to this screen.
    const ApiResult<OvJson> reply = co_await whileAlive(this, OvApiClient::instance().forums().searchForum(trimmed));
    if (!reply.ok())
        qCWarning(lcForumSearch) << "ForumSearchScreen: searchForum failed" << qUtf8Printable(reply.error().message);
    // If "ab" was search 4 and "abc" is search 5, a late reply to 4 finds m_seq at 5 and changes
    // nothing; the progress bar stays for 5.
    if (seq == m_seq) {
        // A failed search leaves the earlier hits as they were; the rebuild below still takes the
        // bar away.
        if (reply.ok()) {
            m_forums = forumHits(*reply);
            m_posts = postHits(*reply);
        }
        m_searching = false;
        rebuild();
    }
    Q_EMIT searchFinished();
}

// Callers outside may pass any hit, so the ids are checked before they go into a path. Fid "12"
// without a pid opens "/forum/12", with pid "34" it opens "/forum/12/post/34", and a pid that
// isn't decimal opens nothing.
void ForumSearchScreen::openHit(const Hit& hit)
{
    if (!forumSearchDecimalId(hit.fid)) return;
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    if (hit.pid.isEmpty()) {
        router->push(QStringLiteral("/forum/") + hit.fid);
    } else if (forumSearchDecimalId(hit.pid)) {
        router->push(QStringLiteral("/forum/%1/post/%2").arg(hit.fid, hit.pid));
    }
}

// Draws the whole page again from m_searching and the two hit lists, so these must be set before
// the call. The row and header lists are emptied along with the layout, so that they don't keep
// pointers to the former rows.
void ForumSearchScreen::rebuild()
{
    m_progress->setVisible(m_searching);
    clearLayoutItems(m_list);
    m_forumRows.clear();
    m_postRows.clear();
    m_headers.clear();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    if (m_forums.isEmpty() && m_posts.isEmpty()) {
        // The cast holds because the constructor gives m_emptyPage a QVBoxLayout.
        auto* layout = static_cast<QVBoxLayout*>(m_emptyPage->layout());
        clearLayoutItems(layout);
        // The field's present text decides the wording: blank shows the hint, anything else says
        // that nothing was found.
        const bool typed = !m_query->text().trimmed().isEmpty();
        const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
        m_empty = new EmptyState({Symbols::icon({typed ? "search_off" : "search"}, muted),
                                  typed ? l10n.forumSearchNoResults() : l10n.forumSearchHint(), QString(), nullptr,
                                  false, false},
                                 m_emptyPage);
        m_empty->setObjectName(QStringLiteral("forumSearchEmpty"));
        layout->addWidget(m_empty);
        m_stack->setState(LoadStateBody::State::empty);
        return;
    }
    // A null m_empty tells callers of emptyView() that results are showing.
    m_empty = nullptr;
    QWidget* host = m_list->parentWidget();
    QPointer<ForumSearchScreen> self(this);
    if (!m_forums.isEmpty()) {
        m_headers << forumSearchHeader(l10n.forumSearchForums(), host);
        m_list->addWidget(m_headers.last());
        for (const Hit& hit : std::as_const(m_forums)) {
            // The hit is copied into the click handler, because the next search replaces the list
            // that the loop reads from.
            auto* row = new ForumSearchRow(
                "forum", hit.title, hit.text, 1,
                [self, hit] {
                    if (self) self->openHit(hit);
                },
                host);
            row->setObjectName(QStringLiteral("forumSearchForumRow"));
            m_list->addWidget(row);
            m_forumRows << row;
        }
    }
    if (!m_posts.isEmpty()) {
        m_headers << forumSearchHeader(l10n.forumSearchPosts(), host);
        m_list->addWidget(m_headers.last());
        for (const Hit& hit : std::as_const(m_posts)) {
            auto* row = new ForumSearchRow(
                "article", hit.title, hit.text, 2,
                [self, hit] {
                    if (self) self->openHit(hit);
                },
                host);
            row->setObjectName(QStringLiteral("forumSearchPostRow"));
            m_list->addWidget(row);
            m_postRows << row;
        }
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    m_list->addStretch(1);
    m_stack->setState(LoadStateBody::State::content);
}
