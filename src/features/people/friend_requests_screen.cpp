/*
 * Loads the friend requests sent to the signed-in user and sends the answer given on a row. load()
 * fills m_requests and sets the loading and error flags, rebuildList() turns the list into rows,
 * and showState() picks the page the body shows. answer() keeps the sender in m_inFlight during
 * its request; that set is separate from m_requests, so a reload in between still draws the
 * spinner. Both coroutines use members after their waits and rely on whileAlive() to resume them
 * only while the screen exists.
 */
#include "features/people/friend_requests_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "session/auth_state.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/time_formatting.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Plain text, so markup in another user's name or message appears in the label as typed. An elided
// line is cut at a fixed 360 px, whatever the label's width, and has its full text as a tooltip;
// the other kind wraps and shows everything.
QLabel* friendRequestLine(const QString& text, QWidget* parent, bool muted, bool elide)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (elide) {
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 360));
        label->setToolTip(text);
    } else {
        label->setText(text);
        label->setWordWrap(true);
    }
    if (muted) {
        QFont font = label->font();
        font.setPointSize(9);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
        label->setPalette(palette);
    }
    return label;
}

// The conversation list comes again and the new friend is put in it: a list
// read before the server lists the friend would otherwise drop the friend
// just added. Nobody waits for it.
QCoro::Task<> addNewFriend(qint64 uid)
{
    // Uses only the service singleton and its own copy of uid, nothing of the screen, so it can
    // finish after the page has closed.
    ChatDataService& data = ChatDataService::instance();
    co_await data.roomLoader().loadContactsAndRooms();
    co_await data.roomLoader().addFriendToContacts(uid);
}

} // namespace

FriendRequestsScreen::FriendRequestsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("friendRequestsScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // A grid, not a column: the router lays its back control over the top left corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.friendRequestsTitle(), PageTitleBar::Back::router, QString(), this);
    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(QStringLiteral("friendRequestsRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::onSurface));
    m_refresh->setToolTip(l10n.friendRequestsRetry());
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });
    bar->addTrailing(m_refresh);
    grid->addWidget(bar, 0, 0);

    QPointer<FriendRequestsScreen> self(this);
    // Shared by the error, empty and list pages. It awaits load(), so the pull's task ends only
    // when the loading has, and it does nothing once the screen is gone.
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load());
    };
    m_errorState = new ErrorState(
        l10n.friendRequestsLoadFailed(), QString(), [this] { load(); }, l10n.friendRequestsRetry());
    m_emptyState = new EmptyState({kitGlyphIcon(KitGlyph::personAdd, KitRole::primary), l10n.friendRequestsEmpty(),
                                   QString(), nullptr, false, true});
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // Has to remain the last item, because rebuildList() inserts at count() - 1, just before it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    m_body = new LoadStateBody({new InlineLoadingIndicator(24, 24), new PullToRefresh(m_errorState, pull, true),
                                new PullToRefresh(m_emptyState, pull, false), new PullToRefresh(scroll, pull, false)},
                               this);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);
    showState();
    // Runs inside the constructor up to its first wait. With nobody signed in it completes here,
    // so loadFinished is emitted before a caller can connect; state() still tells the outcome.
    load();
}

FriendRequestsScreen::State FriendRequestsScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_error, m_requests.isEmpty());
}

// Finds rows by object name among the direct children, in the order they were made. Dividers lack
// that name and do not count: row(1) is the second request, though it is item 2 in the layout. An
// index outside the list gives null.
QWidget* FriendRequestsScreen::row(int index) const
{
    const QList<QWidget*> rows =
        m_listHost->findChildren<QWidget*>(QStringLiteral("friendRequestRow"), Qt::FindDirectChildrenOnly);
    return index >= 0 && index < rows.size() ? rows.at(index) : nullptr;
}

void FriendRequestsScreen::showState()
{
    m_refresh->setEnabled(!m_loading);
    m_body->setState(state());
}

// Makes the rows afresh from m_requests and m_inFlight. It does not choose the page, so a caller
// whose change can empty the list has to call showState() as well.
void FriendRequestsScreen::rebuildList()
{
    clearLayoutItems(m_listLayout, 1);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    int index = 0;
    for (const FriendRequestEntry& entry : std::as_const(m_requests)) {
        // A divider goes before each row but the first, so three requests get two.
        if (index++ > 0) {
            auto* divider = new QFrame(m_listHost);
            divider->setProperty("ovRole", QStringLiteral("divider"));
            divider->setAttribute(Qt::WA_StyledBackground, true);
            divider->setFixedHeight(1);
            m_listLayout->insertWidget(m_listLayout->count() - 1, divider);
        }
        auto* row = new QWidget(m_listHost);
        row->setObjectName(QStringLiteral("friendRequestRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 10, 16, 10);
        layout->setSpacing(12);
        auto* lead = new QLabel(row);
        lead->setPixmap(kitGlyphBadge(this, KitGlyph::personAdd, 40, 22));
        lead->setFixedSize(40, 40);
        layout->addWidget(lead, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = friendRequestLine(entry.username, row, false, true);
        name->setObjectName(QStringLiteral("friendRequestName"));
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        texts->addWidget(name);
        if (!entry.sign.isEmpty()) texts->addWidget(friendRequestLine(entry.sign, row, true, true));
        if (!entry.message.isEmpty()) {
            auto* message = friendRequestLine(entry.message, row, false, false);
            message->setObjectName(QStringLiteral("friendRequestMessage"));
            texts->addWidget(message);
        }
        // A time of zero or less gets no line.
        if (entry.requestAt > 0) {
            auto* time = friendRequestLine(formatTimestamp(entry.requestAt), row, true, false);
            time->setObjectName(QStringLiteral("friendRequestTime"));
            texts->addWidget(time);
        }
        layout->addLayout(texts, 1);
        // Copied because the click handlers run later, when entry, a reference into m_requests, is
        // out of scope.
        const qint64 uid = entry.uid;
        if (m_inFlight.contains(uid)) {
            auto* spinner = new InlineLoadingIndicator(20, 0, row);
            spinner->setObjectName(QStringLiteral("friendRequestBusy"));
            layout->addWidget(spinner, 0, Qt::AlignVCenter);
        } else {
            auto* reject = new QToolButton(row);
            reject->setObjectName(QStringLiteral("friendRequestReject"));
            reject->setAutoRaise(true);
            reject->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::error));
            reject->setToolTip(l10n.friendRequestsReject());
            reject->setAccessibleName(l10n.friendRequestsReject());
            connect(reject, &QToolButton::clicked, this, [this, uid] { answer(uid, false); });
            layout->addWidget(reject, 0, Qt::AlignVCenter);
            auto* accept = new QToolButton(row);
            accept->setObjectName(QStringLiteral("friendRequestAccept"));
            accept->setIcon(kitGlyphIcon(KitGlyph::check, KitRole::onPrimary));
            accept->setToolTip(l10n.friendRequestsAccept());
            accept->setAccessibleName(l10n.friendRequestsAccept());
            accept->setFixedSize(36, 36);
            accept->setIconSize(QSize(20, 20));
            // Radius 18 is half of the fixed 36 px, which makes the button a circle. The colour is
            // written in as text and stays until the next rebuild.
            accept->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 18px; }")
                                      .arg(KitStyle::color(this, KitRole::primary).name()));
            connect(accept, &QToolButton::clicked, this, [this, uid] { answer(uid, true); });
            layout->addWidget(accept, 0, Qt::AlignVCenter);
        }
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
    }
}

// A success replaces the whole list. A failure sets m_error but keeps the earlier requests and
// their rows. Without a uid or password no request goes out, and the list and the error flag stay
// as they were. loadFinished is emitted in all three cases.
QCoro::Task<> FriendRequestsScreen::load()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        m_loading = false;
        showState();
        Q_EMIT loadFinished();
        co_return;
    }
    m_loading = true;
    m_error = false;
    showState();
    // Null on any failure, which the request logs.
    const std::optional<QList<FriendRequestEntry>> answer =
        co_await whileAlive(this, OvApiClient::instance().users().queryFriendRequests(*uid, *password));
    if (answer) {
        m_requests = *answer;
        rebuildList();
    } else {
        m_error = true;
    }
    m_loading = false;
    showState();
    Q_EMIT loadFinished();
}

// Sends one decision and settles its row. When nobody is signed in or the sender is already in
// m_inFlight, it returns without emitting answerFinished, so a caller must not wait for the signal
// then; isInFlight() tells the second case beforehand.
QCoro::Task<> FriendRequestsScreen::answer(qint64 uid, bool accept)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!own || !password || m_inFlight.contains(uid)) co_return;
    // Marked and redrawn before the request starts, so the row has its spinner by the first wait.
    m_inFlight.insert(uid);
    rebuildList();
    const QString decision = accept ? QStringLiteral("allow") : QStringLiteral("reject");
    const bool agreed =
        co_await whileAlive(this, OvApiClient::instance().users().dealFriendShip(*own, *password, uid, decision));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (agreed) {
        // Matched by uid, not by position, because a reload during the wait may have replaced the
        // list. If the sender is no longer in it, nothing is removed.
        m_requests.removeIf([uid](const FriendRequestEntry& entry) { return entry.uid == uid; });
        // Not awaited, so the message and the row's removal do not wait for the contacts.
        if (accept) addNewFriend(uid);
        OrvaneSnackbarService::instance().showSuccess(accept ? l10n.friendRequestsAccepted()
                                                             : l10n.friendRequestsRejected());
    } else {
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    }
    // Has to come before rebuildList(): a sender still in the set would get the spinner again, and
    // after a failure the row could not be answered.
    m_inFlight.remove(uid);
    rebuildList();
    // Removing the only request empties the list, so the page has to be chosen again.
    showState();
    Q_EMIT answerFinished(uid);
}
