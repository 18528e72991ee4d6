/*
 * Shows a group's essence messages by joining the ids the server returns with messages from the
 * room's history. load() waits for fetchEssencePage() and then checkAdmin(), and only then
 * replaces the ids, messages and remove right together, before rebuildList() and showState() draw
 * them. A failed fetch goes to showLoadFailure() instead. removeEssence() does not edit the list
 * itself but runs load() again, so what is shown comes from the server's answer.
 */
#include "features/conversation/group_essence_screen.h"

#include "api/api_error_from.h"
#include "api/localize_api_error.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/essence_bar.h"
#include "features/conversation/essence_message_tile.h"
#include "features/messages/bubble_glyphs.h"
#include "session/auth_state.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGroupEssence, "GroupEssenceScreen")

namespace {

// Messages without a mid cannot match an essence id and are left out.
QSet<qint64> foundMids(const QList<ChatMessage>& messages)
{
    QSet<qint64> found;
    for (const ChatMessage& message : messages) {
        if (message.mid) found.insert(*message.mid);
    }
    return found;
}

// Reads a uid given as an integer or as text: 42 and " 42 " both give 42, while "U42" or a missing
// field gives nothing.
std::optional<qint64> essenceMemberUid(const OvJson& entry)
{
    const auto it = entry.find("uid");
    if (it == entry.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

// The essence ids, largest first, and the room's messages by mid as far as the
// history on this device reaches.
struct EssencePage {
    QList<qint64> ids;
    // Holds all loaded messages of the room that have a mid, not just the essence ones. An id in
    // ids may have no entry here.
    QHash<qint64, ChatMessage> byMid;
};

// Pages the room's history back until all the essence ids are found. The
// history it loads stays in the store whether or not the page is still there
// to show it.
QCoro::Task<EssencePage> essenceMessages(QString roomId, QList<qint64> essenceIds)
{
    ChatDataService& data = ChatDataService::instance();
    const MessageHistoryPage newest = co_await data.history().refreshMessagesForContact(roomId);
    QList<ChatMessage> messages = data.history().getMessages(roomId);
    const QSet<qint64> wanted(essenceIds.cbegin(), essenceIds.cend());
    QSet<qint64> found = foundMids(messages);
    bool hasOlder = newest.hasMore;
    for (int page = 0; page < GroupEssenceScreen::kMaxOlderPages; ++page) {
        // Tests whether each wanted id is among the found ones. With no essence ids this is true
        // at once, so no older page is loaded.
        if (found.contains(wanted) || !hasOlder) break;
        const qsizetype before = messages.size();
        const MessageHistoryPage older = co_await data.history().loadOlderMessages(roomId);
        hasOlder = older.hasMore;
        messages = data.history().getMessages(roomId); // also marks the room most recently used
        found = foundMids(messages);
        // A page that added nothing ends the search even if more is reported, as further rounds
        // would be unlikely to find the missing ids.
        if (messages.size() == before) break;
    }

    EssencePage essence;
    for (const ChatMessage& message : std::as_const(messages)) {
        if (message.mid) essence.byMid.insert(*message.mid, message);
    }
    // The ids are kept even where no message was found, so the page can still show a tile for
    // them. Sorting turns 12, 40, 7 into 40, 12, 7.
    essence.ids = essenceIds;
    std::sort(essence.ids.begin(), essence.ids.end(), std::greater<qint64>());
    co_return essence;
}

// Asks the server for the essence ids, then finds their messages.
QCoro::Task<ApiResult<EssencePage>> fetchEssencePage(qint64 gid, QString roomId)
{
    const AuthState& auth = AuthState::instance();
    const qint64 uid = auth.uid().value_or(0);
    const QString password = auth.password().value_or(QString());
    const ApiResult<std::optional<EssenceResult>> queried =
        co_await OvApiClient::instance().groups().queryEssence(uid, password, gid);
    // Two failures are told apart: the request's own error is passed on, while a successful call
    // with an empty answer becomes an unknown error.
    if (!queried.ok()) co_return queried.error();
    if (!*queried) co_return ApiError::failure(ApiErrorCode::unknown, QStringLiteral("no answer to the essence query"));
    ApiResult<EssencePage> page = co_await apiResultOf(essenceMessages(roomId, (*queried)->essence));
    co_return page;
}

} // namespace

GroupEssenceScreen::GroupEssenceScreen(qint64 gid, const QString& groupName, QWidget* parent)
    : QWidget(parent), m_gid(gid)
{
    setObjectName(QStringLiteral("groupEssenceScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Not a column of boxes: the router lays its back control over the top
    // left corner, where the title bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* bar = new PageTitleBar(groupName, PageTitleBar::Back::router, QString(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("groupEssenceTitle"));
    grid->addWidget(bar, 0, 0);

    m_errorState = new ErrorState(
        l10n.groupEssenceLoadFailed(), QString(), [this] { load(true); }, l10n.groupEssenceRetry());
    QPointer<GroupEssenceScreen> self(this);
    // A pull reloads without the loading state, so the current list or placeholder stays visible
    // meanwhile. The guarded pointer covers a pull that arrives after the page is gone.
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load(false));
    };
    m_emptyState = new EmptyState({bubbleGlyphIcon(BubbleGlyph::essence, KitStyle::color(this, KitRole::primary), 48),
                                   EssenceBar::countTextFor(0, l10n), QString(), nullptr, false, true});

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // This stretch stays the last item and pushes the rows to the top. rebuildList() inserts at
    // count() - 1, just before it: with the stretch alone that is index 0.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    // The pages are given in the order loading, error, empty, list. The empty page has its own
    // pull wrapper, so a group without essence messages can be refreshed too.
    m_body = new LoadStateBody({new InlineLoadingIndicator(24, 24), m_errorState,
                                new PullToRefresh(m_emptyState, pull, false), new PullToRefresh(scroll, pull, false)},
                               this);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);
    showState();
    // Runs up to its first wait right here and calls showState(), so the body and its pages must
    // exist by now.
    load(true);
}

GroupEssenceScreen::State GroupEssenceScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_error, m_ids.isEmpty());
}

QList<EssenceMessageTile*> GroupEssenceScreen::tiles() const
{
    return m_listHost->findChildren<EssenceMessageTile*>(QString(), Qt::FindDirectChildrenOnly);
}

void GroupEssenceScreen::showState()
{
    m_body->setState(state());
}

void GroupEssenceScreen::rebuildList()
{
    clearLayoutItems(m_listLayout, 1);
    int index = 0;
    for (const qint64 mid : std::as_const(m_ids)) {
        // Each tile but the first gets a divider before it, so three ids give two dividers and
        // none at the ends.
        if (index > 0) {
            // A thin divider, indented past the avatar.
            auto* divider = new QFrame(m_listHost);
            divider->setFixedHeight(1);
            // Without this the frame would not paint the Window colour set below.
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
            divider->setPalette(palette);
            auto* holder = new QWidget(m_listHost);
            auto* holderRow = new QHBoxLayout(holder);
            holderRow->setContentsMargins(60, 0, 0, 0);
            holderRow->addWidget(divider);
            divider->setParent(holder);
            m_listLayout->insertWidget(m_listLayout->count() - 1, holder);
        }
        // Stays empty when the user may not remove messages, and the tile then gets no action to
        // call. Otherwise the action keeps its own copy of the mid and a guarded pointer to the
        // page.
        std::function<void()> onRemove;
        if (m_mayRemove) {
            QPointer<GroupEssenceScreen> self(this);
            onRemove = [self, mid] {
                if (self) self->removeEssence(mid);
            };
        }
        auto* tile = new EssenceMessageTile(mid, m_messages.value(mid), std::move(onRemove), m_listHost);
        m_listLayout->insertWidget(m_listLayout->count() - 1, tile);
        ++index;
    }
}

// A site administrator is accepted without asking the server. Anyone else is looked up in the
// group's member list, and an answer that is missing or has an unexpected shape counts as no.
QCoro::Task<bool> GroupEssenceScreen::checkAdmin(qint64 gid)
{
    const AuthState& auth = AuthState::instance();
    if (auth.profile() && auth.profile()->hasAdminAccess()) co_return true;
    const qint64 uid = auth.uid().value_or(0);
    const QString password = auth.password().value_or(QString());
    const std::optional<OvJson> reply = co_await OvApiClient::instance().groups().getGroupMembers(uid, password, gid);
    if (!reply || !reply->is_object()) co_return false;
    const auto members = reply->find("members");
    if (members == reply->end() || !members->is_array()) co_return false;
    for (const OvJson& entry : *members) {
        if (!entry.is_object()) continue;
        // An entry without a readable uid never equals the user's uid and is passed over. The
        // first entry that matches decides, even when its role is missing.
        if (essenceMemberUid(entry) != uid) continue;
        const auto role = entry.find("role");
        if (role == entry.end() || !role->is_string()) co_return false;
        const QString text = fromStd(role->get<std::string>()).toLower();
        // The role was lowered first, so "Owner" counts as well as "owner".
        co_return text == u"owner" || text == u"admin";
    }
    co_return false;
}

QCoro::Task<> GroupEssenceScreen::load(bool showLoading)
{
    if (showLoading) {
        m_loading = true;
        m_error = false;
        showState();
    }
    const qint64 gid = m_gid;
    const ApiResult<EssencePage> fetched = co_await whileAlive(this, fetchEssencePage(gid, roomId()));
    // A failed reload after a pull or a removal also ends on the error page; the ids and messages
    // from before stay in their members.
    if (!fetched.ok()) {
        const ApiError& error = fetched.error();
        // The server's own refusal is what the page says.
        if (error.code == ApiErrorCode::server || error.code == ApiErrorCode::tokenExpired) {
            showLoadFailure(localizeApiError(this, error));
        } else {
            qCWarning(lcGroupEssence) << "GroupEssence load failed" << error.toString();
            showLoadFailure(AppLocalizations::forContext(this).groupEssenceLoadFailed());
        }
        co_return;
    }
    // Awaited before any list member changes, so the old list stays whole during the wait and the
    // new tiles are built once with the right remove action.
    const bool mayRemove = co_await whileAlive(this, checkAdmin(gid));

    m_ids = fetched->ids;
    m_messages.clear();
    for (const qint64 mid : std::as_const(m_ids)) {
        const auto it = fetched->byMid.constFind(mid);
        // Each id gets an entry, an empty one if its message was not found: with ids 40 and 12 and
        // only 40 loaded, 12 maps to nothing.
        m_messages.insert(mid, it == fetched->byMid.constEnd() ? std::nullopt : std::optional<ChatMessage>(*it));
    }
    m_mayRemove = mayRemove;
    m_loading = false;
    m_error = false;
    // Reads m_ids, m_messages and m_mayRemove, so it has to follow all three assignments.
    rebuildList();
    showState();
    // Emitted last, so that listeners see the finished state.
    Q_EMIT loadFinished();
}

void GroupEssenceScreen::showLoadFailure(const QString& text)
{
    m_errorState->titleLabel()->setText(text);
    m_loading = false;
    m_error = true;
    showState();
    Q_EMIT loadFinished();
}

// On failure only a short notice appears and the list stays as it was. On success the tile remains
// until the silent reload has replaced the list.
QCoro::Task<> GroupEssenceScreen::removeEssence(qint64 mid)
{
    const AuthState& auth = AuthState::instance();
    const qint64 uid = auth.uid().value_or(0);
    const QString password = auth.password().value_or(QString());
    const bool removed =
        co_await whileAlive(this, OvApiClient::instance().groups().removeEssence(uid, password, m_gid, mid));
    if (!removed) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convOperationFailed());
        co_return;
    }
    co_await whileAlive(this, load(false));
}
