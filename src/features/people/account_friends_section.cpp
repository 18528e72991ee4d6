/*
 * Builds two cards, friends and blocked users, each with a horizontal strip of avatar tiles and a
 * sheet that opens on tap. Friends and presence are read from shared services at every rebuild,
 * while the blocked uids and their profiles are loaded from the server and held in the section.
 * State changes go into the members first and then through rebuild(), which redraws both strips
 * from scratch. Loading starts after the first show, and work that can outlast the section, such
 * as an unblock started from a sheet, holds a guarded pointer to it.
 */
#include "features/people/account_friends_section.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "chat/presence_service.h"
#include "chat/session.h"
#include "features/people/blocked_users_sheet.h"
#include "features/people/online_avatar_badge.h"
#include "features/people/people_labels.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/clickable_frame.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcFriendsSection, "AccountFriendsSection")

namespace {

// A card: header (icon, title, subtitle, chevron) over a body that is either a
// strip of tiles, a spinner or the empty text.
struct FriendsSectionCard {
    QWidget* card = nullptr;
    QLabel* subtitle = nullptr;
    // Page 0 is the strip, 1 the empty text and 2 the spinner; rebuild() selects pages by these
    // numbers.
    QStackedWidget* body = nullptr;
    // Ends in a stretch that keeps the tiles to the left, so new tiles go in at count() - 1.
    QHBoxLayout* strip = nullptr;
    QLabel* empty = nullptr;
    QWidget* spinner = nullptr;
};

// Creates the card with an empty strip and hands back the parts that change later. The subtitle,
// the empty text and the visible page are left for the section to fill in.
FriendsSectionCard friendsSectionCard(QWidget* parent, KitGlyph glyph, const QString& title, const char* name,
                                      std::function<void()> onTap)
{
    FriendsSectionCard out;
    auto* card = new ClickableFrame(std::move(onTap), parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(kitGlyphIcon(glyph, KitRole::primary).pixmap(20, 20));
    header->addWidget(icon);
    auto* heading = new QLabel(title, card);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    header->addWidget(heading, 1);
    out.subtitle = new QLabel(card);
    QFont semi = out.subtitle->font();
    semi.setPointSize(9);
    semi.setWeight(QFont::DemiBold);
    out.subtitle->setFont(semi);
    QPalette primary = out.subtitle->palette();
    primary.setColor(QPalette::WindowText, KitStyle::color(card, KitRole::primary));
    out.subtitle->setPalette(primary);
    // Stays hidden until rebuild() finds something to count.
    out.subtitle->hide();
    header->addWidget(out.subtitle);
    auto* chevron = new QLabel(card);
    chevron->setPixmap(kitGlyphIcon(KitGlyph::chevronRight, KitRole::onSurfaceVariant).pixmap(18, 18));
    header->addWidget(chevron);
    column->addLayout(header);

    out.body = new QStackedWidget(card);
    auto* scroll = new QScrollArea(out.body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(88);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* stripHost = new QWidget(scroll);
    out.strip = new QHBoxLayout(stripHost);
    out.strip->setContentsMargins(0, 4, 0, 0);
    out.strip->setSpacing(4);
    out.strip->addStretch(1);
    scroll->setWidget(stripHost);
    // The order of the three addWidget calls on the body sets the page numbers, so moving one
    // means changing the indexes in rebuild() too.
    out.body->addWidget(scroll);
    out.empty = peopleMutedLabel(QString(), 10, out.body);
    out.empty->setAlignment(Qt::AlignCenter);
    out.empty->setFixedHeight(72);
    out.body->addWidget(out.empty);
    out.spinner = new InlineLoadingIndicator(20, 0, out.body);
    out.spinner->setFixedHeight(72);
    out.body->addWidget(out.spinner);
    column->addWidget(out.body);
    out.card = card;
    return out;
}

// presenceUid: the user whose online dot the avatar carries (none: no presence shown).
QWidget* friendsSectionTile(const SessionHolder& sessions, QWidget* parent, const std::optional<QString>& avatar,
                            const QString& name, std::optional<qint64> presenceUid, std::function<void()> onTap)
{
    auto* tile = new ClickableFrame(std::move(onTap), parent);
    tile->setObjectName(QStringLiteral("friendsSectionTile"));
    tile->setFixedWidth(64);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QWidget* picture = new ProfilePictureWidget(avatar, 22, tile);
    // uidOf() gives -1 for a room id that holds no number, and such a contact gets the bare
    // picture without a presence badge.
    if (presenceUid && *presenceUid >= 0) picture = new OnlineAvatarBadge(sessions, presenceUid, 22, picture, tile);
    // Lets a click on the picture reach the tile underneath, which carries the tap handler.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* label = new QLabel(tile);
    label->setObjectName(QStringLiteral("friendsSectionTileName"));
    // Names come from users, so markup in them has to appear as typed and not be rendered.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(9);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    // Measured after the font is set, since the width depends on it; 62 pixels keep the text just
    // inside the 64 pixel tile.
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 62));
    label->setToolTip(name);
    // Holds the name before shortening; friendsStripNames() reads it because the visible text may
    // end in an ellipsis.
    label->setProperty("fullName", name);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);
    return tile;
}

void clearFriendsStrip(QHBoxLayout* strip)
{
    // The stretch at the end has to survive the clearing, because rebuild() then inserts at
    // count() - 1, which would be -1 in an empty layout.
    clearLayoutItems(strip, 1);
}

QStringList friendsStripNames(QHBoxLayout* strip)
{
    QStringList names;
    for (int i = 0; i < strip->count(); ++i) {
        QWidget* tile = strip->itemAt(i)->widget();
        // The stretch is a layout item without a widget.
        if (!tile) continue;
        if (auto* label = tile->findChild<QLabel*>(QStringLiteral("friendsSectionTileName")))
            names.append(label->property("fullName").toString());
    }
    return names;
}

// The blocked users' profiles looked up by a few workers sharing one queue.
struct BlockedProfileLookups {
    // Uids still to be looked up. A worker tests the list and takes the first entry with no
    // suspension in between, so no two workers get the same uid.
    QList<qint64> work;
    // A key with an empty value means the lookup was made and gave no profile.
    QHash<qint64, std::optional<UserProfile>> results;
};

// Takes the shared pointer by value, so the queue and the results live as long as any worker does,
// whatever happens to the section that started it.
QCoro::Task<void> blockedProfileWorker(std::shared_ptr<BlockedProfileLookups> lookups)
{
    while (!lookups->work.isEmpty()) {
        const qint64 uid = lookups->work.takeFirst();
        // A failed lookup is logged by the request and leaves no profile.
        const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid, 0);
        // Stored even without a profile. Once merged into the section's cache, the key alone keeps
        // a later load from asking for that uid again.
        lookups->results.insert(uid, profile);
    }
}

// Fills the friends sheet's list: the friends as ordered when the sheet opened,
// their presence as it is now.
void fillFriendsSheet(const SessionHolder& sessions, QVBoxLayout* rows, const QList<Contact>& friends,
                      std::function<void(qint64)> open)
{
    // Runs again at each presence change while the sheet exists, so the old rows are dropped first
    // and the trailing stretch is kept.
    clearLayoutItems(rows, 1);
    QWidget* host = rows->parentWidget();
    const AppLocalizations& l10n = AppLocalizations::forContext(host);
    if (friends.isEmpty()) {
        rows->insertWidget(0, new EmptyState({kitGlyphIcon(KitGlyph::groups, KitRole::primary),
                                              l10n.friendsSectionNoFriends(), QString(), nullptr, true, false},
                                             host));
        return;
    }
    const PresenceService* presence = sessions.presence();
    for (const Contact& contact : friends) {
        const qint64 uid = AccountFriendsSection::uidOf(contact);
        // The handler owns copies of the callback and the uid, so it does not depend on the loop
        // variables or on the friends list.
        auto* row = new ClickableFrame([open, uid] { open(uid); }, host);
        row->setObjectName(QStringLiteral("friendsSheetRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(12);
        auto* picture = new OnlineAvatarBadge(sessions, uid, 20, new ProfilePictureWidget(contact.avatar, 20), row);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(picture);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new QLabel(contact.name, row);
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        // The room id stands in for the status until presence knows this user, so an unknown state
        // is not shown as offline.
        QString second = QStringLiteral("@") + contact.roomId;
        if (presence && presence->isKnown(uid))
            second = presence->isOnline(uid) ? l10n.friendsSectionOnline() : l10n.friendsSectionOffline();
        texts->addWidget(peopleMutedLabel(second, 9, row));
        layout->addLayout(texts, 1);
        // Inserting just before the stretch keeps the rows in list order and packed at the top.
        rows->insertWidget(rows->count() - 1, row);
    }
}

// The guarded pointer is used only to start the call. After the await nothing touches the section,
// so the sheet gets its answer even if the section was destroyed in the meantime.
QCoro::Task<bool> unblockThroughSection(QPointer<AccountFriendsSection> section, qint64 uid)
{
    if (!section) co_return false;
    const bool done = co_await section->unblock(uid);
    co_return done;
}

} // namespace

AccountFriendsSection::AccountFriendsSection(const SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("accountFriendsSection"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The tap handlers capture this guarded pointer and do nothing once the section is gone.
    QPointer<AccountFriendsSection> self(this);
    FriendsSectionCard friends =
        friendsSectionCard(this, KitGlyph::groups, l10n.friendsSectionFriends(), "friendsSectionFriendsCard", [self] {
            if (self) self->showFriendsSheet();
        });
    m_friendsCard = friends.card;
    m_friendsSubtitle = friends.subtitle;
    m_friendsBody = friends.body;
    m_friendsStrip = friends.strip;
    m_friendsEmpty = friends.empty;
    // Set once, since this text never changes; the blocked card's empty text depends on the load
    // result and is set in rebuild().
    m_friendsEmpty->setText(l10n.friendsSectionNoFriends());
    column->addWidget(m_friendsCard);
    FriendsSectionCard blocked =
        friendsSectionCard(this, KitGlyph::block, l10n.friendsSectionBlocked(), "friendsSectionBlockedCard", [self] {
            if (self) self->showBlockedSheet();
        });
    m_blockedCard = blocked.card;
    m_blockedSubtitle = blocked.subtitle;
    m_blockedBody = blocked.body;
    m_blockedStrip = blocked.strip;
    m_blockedEmpty = blocked.empty;
    m_blockedSpinner = blocked.spinner;
    column->addWidget(m_blockedCard);

    // Both connections use this object as context, so Qt drops them when the section is destroyed.
    // Deliveries that do not touch contacts are ignored, which avoids needless redraws.
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        if (changes.entities & EntityChangeFlag::contacts) rebuild();
    });
    connect(&m_sessions, &SessionHolder::presenceChanged, this, [this] { rebuild(); });
    rebuild();
}

void AccountFriendsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events repeat whenever the page comes back; only the first one schedules the loading.
    if (m_started) return;
    m_started = true;
    // After the first frame, while still shown.
    QPointer<AccountFriendsSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible()) return;
        self->ensureFriends();
        self->loadBlocked();
    });
}

// Removes the first capital U wherever it stands and parses the rest as decimal: "U123" gives 123,
// while "Uabc" and a lowercase "u123" give -1. Callers use the negative value as "no usable uid".
qint64 AccountFriendsSection::uidOf(const Contact& contact)
{
    QString text = contact.roomId;
    const qsizetype at = text.indexOf(u'U');
    if (at >= 0) text.remove(at, 1);
    bool ok = false;
    const qint64 uid = text.toLongLong(&ok, 10);
    return ok ? uid : -1;
}

// Splits the contacts in one pass and joins the halves. With A offline, B online, C offline and D
// online the result is B, D, A, C. Without a presence service everyone lands in the second group,
// so the contact order stays as it is.
QList<Contact> AccountFriendsSection::orderedFriends() const
{
    const PresenceService* presence = m_sessions.presence();
    QList<Contact> online;
    QList<Contact> others;
    for (const Contact& contact : ChatDataService::instance().list().contacts()) {
        if (presence && presence->isOnline(uidOf(contact)))
            online.append(contact);
        else
            others.append(contact);
    }
    return online + others;
}

// Counts afresh from the same contacts and presence as orderedFriends(), so the number matches the
// online group at the head of the strip.
int AccountFriendsSection::onlineCount() const
{
    const PresenceService* presence = m_sessions.presence();
    if (!presence) return 0;
    int count = 0;
    for (const Contact& contact : ChatDataService::instance().list().contacts()) {
        if (presence->isOnline(uidOf(contact))) ++count;
    }
    return count;
}

QString AccountFriendsSection::nameFor(qint64 uid) const
{
    // A uid that was never looked up and one looked up without a profile both read as empty here,
    // so either falls back to a name such as "U42".
    const std::optional<UserProfile> profile = m_profiles.value(uid);
    if (profile && !profile->username.isEmpty()) return profile->username;
    return QStringLiteral("U") + QString::number(uid);
}

QStringList AccountFriendsSection::friendTileNames() const
{
    return friendsStripNames(m_friendsStrip);
}

QStringList AccountFriendsSection::blockedTileNames() const
{
    return friendsStripNames(m_blockedStrip);
}

void AccountFriendsSection::openProfile(qint64 uid)
{
    if (AppRouter* router = pageRouter(this)) {
        // The page result is not needed. Dropping a QCoro task does not cancel it, so the
        // navigation goes on.
        QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/user/") + QString::number(uid));
        Q_UNUSED(pushed)
    }
}

// Redraws both cards from the current contacts, presence and members. It starts no request and
// sends no signal, so it can be called after any state change; tiles are deleted and made anew, so
// no pointer to one may be kept across a call.
void AccountFriendsSection::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<AccountFriendsSection> self(this);

    clearFriendsStrip(m_friendsStrip);
    const QList<Contact> friends = orderedFriends();
    for (const Contact& contact : friends) {
        const qint64 uid = uidOf(contact);
        m_friendsStrip->insertWidget(m_friendsStrip->count() - 1,
                                     friendsSectionTile(m_sessions, m_friendsStrip->parentWidget(), contact.avatar,
                                                        contact.name, uid, [self, uid] {
                                                            if (self) self->openProfile(uid);
                                                        }));
    }
    const int online = onlineCount();
    // Visible as soon as there are friends, even if the count shown is 0.
    m_friendsSubtitle->setVisible(!friends.isEmpty());
    m_friendsSubtitle->setText(l10n.friendsSectionOnlineCount(QString::number(online)));
    // The friends card has no loading state: it shows the empty text until contacts arrive.
    m_friendsBody->setCurrentIndex(friends.isEmpty() ? 1 : 0);

    clearFriendsStrip(m_blockedStrip);
    for (const qint64 uid : std::as_const(m_blocked)) {
        const std::optional<UserProfile> profile = m_profiles.value(uid);
        const std::optional<QString> avatar = profile ? profile->avatar() : std::nullopt;
        // Passing no presence uid leaves the online badge off blocked users.
        m_blockedStrip->insertWidget(m_blockedStrip->count() - 1,
                                     friendsSectionTile(m_sessions, m_blockedStrip->parentWidget(), avatar,
                                                        nameFor(uid), std::nullopt, [self, uid] {
                                                            if (self) self->openProfile(uid);
                                                        }));
    }
    m_blockedSubtitle->setVisible(!m_blocked.isEmpty());
    m_blockedSubtitle->setText(l10n.friendsSectionBlockedCount(QString::number(m_blocked.size())));
    // One label serves both cases, so a failed load is not mistaken for an empty list.
    m_blockedEmpty->setText(m_blockedFailed ? l10n.convOperationFailed() : l10n.friendsSectionNobodyBlocked());
    // Known tiles take priority over the spinner: a reload keeps the old strip visible, and the
    // spinner appears only while the list is empty. After a failed reload the earlier tiles also
    // remain.
    if (!m_blocked.isEmpty())
        m_blockedBody->setCurrentIndex(0);
    else
        m_blockedBody->setCurrentIndex(m_loadingBlocked ? 2 : 1);
}

void AccountFriendsSection::ensureFriends()
{
    // The request is made at most once per section, and only if the contact list is still empty.
    // Contacts that arrive later reach the strip through the delivered signal.
    if (m_friendsRequested) return;
    m_friendsRequested = true;
    ChatDataService& data = ChatDataService::instance();
    if (data.list().contacts().isEmpty()) {
        QCoro::Task<> loading = data.roomLoader().loadContactsAndRooms();
        Q_UNUSED(loading)
    }
}

// Fetches the blocked uids, looks up the profiles not yet cached, then publishes both together.
// When signed out it returns at once, without a redraw and without blockedLoaded.
QCoro::Task<> AccountFriendsSection::loadBlocked()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    if (!uid) co_return;
    const QString password = auth.password().value_or(QString());
    m_loadingBlocked = true;
    m_blockedFailed = false;
    // Redraws before the first await, so the spinner or the kept tiles show while the request
    // runs.
    rebuild();
    // The code after this await uses members without checking, so it relies on whileAlive not
    // resuming it once the section is gone. The same holds for the worker awaits below.
    const ApiResult<std::optional<QList<qint64>>> answer =
        co_await whileAlive(this, OvApiClient::instance().users().getBlockedUsers(*uid, password));
    if (!answer.ok()) {
        qCWarning(lcFriendsSection) << "AccountFriendsSection._loadBlocked failed"
                                    << qUtf8Printable(answer.error().message);
        // The blocked list itself is left as it was.
        m_blockedFailed = true;
        m_loadingBlocked = false;
    } else {
        // A server without the list has nobody blocked.
        const QList<qint64> blocked = answer->value_or(QList<qint64>());
        auto lookups = std::make_shared<BlockedProfileLookups>();
        for (const qint64 id : blocked) {
            // Skips cached uids and repeats: with 9 cached, an answer of 7, 9, 7 queues only 7.
            if (!m_profiles.contains(id) && !lookups->work.contains(id)) lookups->work.append(id);
        }
        std::vector<QCoro::Task<void>> workers;
        // No more workers than uids: 3 uids start 3 workers, 20 start 8, and none start when
        // everything is cached.
        const qsizetype count = std::min<qsizetype>(lookups->work.size(), kProfileLookups);
        // QCoro tasks begin running when created, so all the workers are started here and their
        // requests overlap; the loop below only waits for them to end.
        for (qsizetype i = 0; i < count; ++i)
            workers.push_back(blockedProfileWorker(lookups));
        for (QCoro::Task<void>& worker : workers)
            co_await whileAlive(this, std::move(worker));
        // Merged only after every worker has finished, so the cache does not change while lookups
        // are under way.
        for (auto it = lookups->results.cbegin(); it != lookups->results.cend(); ++it)
            m_profiles.insert(it.key(), it.value());
        // Assigned after the profiles, so the new tiles appear with names and avatars and not
        // first with bare uids.
        m_blocked = blocked;
        m_loadingBlocked = false;
    }
    // The redraw comes before the signal, so a listener finds the widgets already matching the new
    // state. Both happen after success and after failure.
    rebuild();
    Q_EMIT blockedLoaded();
}

QCoro::Task<bool> AccountFriendsSection::unblock(qint64 uid)
{
    // Goes through a static coroutine so that the suspended frame holds a guarded pointer and not
    // a raw this.
    return unblockFor(this, uid);
}

QCoro::Task<bool> AccountFriendsSection::unblockFor(QPointer<AccountFriendsSection> self, qint64 uid)
{
    // The server's answer reaches the caller (the blocked-users sheet) also when
    // the section has gone meanwhile.
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!own || !password) co_return false;
    // A failure is logged by the request and reads as not done.
    const bool done = co_await OvApiClient::instance().users().unblockUser(*own, *password, uid);
    // The guard is tested after the await because the section may have been destroyed while the
    // server answered. On failure the list and tiles stay as they are.
    if (done && self) {
        self->m_blocked.removeAll(uid);
        self->rebuild();
    }
    co_return done;
}

QWidget* AccountFriendsSection::showFriendsSheet()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.friendsSectionFriends(), 0.8);
    sheet->setObjectName(QStringLiteral("friendsSheet"));
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch(1);
    scroll->setWidget(host);
    // A pull reloads the conversation list; the open sheet keeps its rows.
    const auto pull = []() -> QCoro::Task<void> {
        return ChatDataService::instance().roomLoader().loadContactsAndRooms();
    };
    sheet->setBody(new PullToRefresh(scroll, pull, false));
    QPointer<AccountFriendsSection> self(this);
    QPointer<SheetScaffold> guarded(sheet);
    // Dismisses the sheet before the profile page is pushed. Each pointer is tested on its own, as
    // either object may already be gone.
    const auto open = [self, guarded](qint64 uid) {
        if (guarded) guarded->dismiss();
        if (self) self->openProfile(uid);
    };
    // A snapshot: rows keep this order while the sheet is open, and a friend who comes online
    // changes the status text but does not move up.
    const QList<Contact> friends = orderedFriends();
    fillFriendsSheet(m_sessions, rows, friends, open);
    // With the host as context the connection ends when the list is destroyed, so the captured
    // layout is not used afterwards. The session holder is captured directly and not through the
    // section, so the refresh does not need the section to exist.
    connect(&m_sessions, &SessionHolder::presenceChanged, host,
            [&sessions = m_sessions, rows, friends, open] { fillFriendsSheet(sessions, rows, friends, open); });
    // A sheet that could not open is still owned here, so it is deleted and the caller gets null.
    if (!sheet->open(this)) {
        delete sheet;
        return nullptr;
    }
    return sheet;
}

QWidget* AccountFriendsSection::showBlockedSheet()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.friendsSectionBlocked(), 0.8);
    sheet->setObjectName(QStringLiteral("blockedSheet"));
    QPointer<AccountFriendsSection> self(this);
    QPointer<SheetScaffold> guarded(sheet);
    // The callbacks reach the section only through the guarded pointer. If it is gone, names fall
    // back to the "U" plus uid form, an unblock answers false and a tap just closes the sheet.
    auto* body = new BlockedUsersSheet(
        m_blocked, m_profiles,
        [self](qint64 uid) { return self ? self->nameFor(uid) : QStringLiteral("U") + QString::number(uid); },
        [self](qint64 uid) { return unblockThroughSection(self, uid); },
        [self, guarded](qint64 uid) {
            if (guarded) guarded->dismiss();
            if (self) self->openProfile(uid);
        });
    sheet->setBody(body);
    if (!sheet->open(this)) {
        delete sheet;
        return nullptr;
    }
    return sheet;
}
