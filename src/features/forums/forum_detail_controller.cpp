/*
 * Holds the state of one forum's page and keeps it current: the forum, its pinned and other posts,
 * the viewer's membership and the authors' profiles. start and setForumId run a full load,
 * loadMorePosts appends older pages, and changes on the bus lead through a timer to
 * refreshPostsOnly. These can overlap, so m_loadSeq and m_pagingSeq number the loads and pagings,
 * while m_postsTicket and m_postsTaken decide whose post list is shown. After a wait the code
 * first checks that the controller still exists and then that its number is still current, before
 * it touches a member. The user's actions send one request, report the outcome through notice and,
 * apart from joining, refresh on success.
 */
#include "features/forums/forum_detail_controller.h"

#include "api/ov_api_client.h"
#include "features/forums/forum_change_bus.h"
#include "session/auth_state.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumDetail, "ForumDetailController")

namespace {

// The id of the pinned post the server names when the page does not hold it.
std::optional<QString> pinnedIdOffPage(const ForumPostPage& page)
{
    // Null stands for two cases: no pinned post is named, or the page already has it. With
    // pinnedPid 7 and posts "5" and "6" the result is "7".
    if (!page.pinnedPid) return std::nullopt;
    const QString pinnedId = QString::number(*page.pinnedPid);
    const bool onPage =
        std::any_of(page.posts.cbegin(), page.posts.cend(), [&](const ForumPost& post) { return post.id == pinnedId; });
    return onPage ? std::nullopt : std::optional<QString>(pinnedId);
}

// Stable, so posts that compare as equal keep the order they came in and do not swap places when a
// page is added.
void sortNewestFirst(QList<ForumPost>& posts)
{
    std::stable_sort(posts.begin(), posts.end(),
                     [](const ForumPost& a, const ForumPost& b) { return ForumPost::compareNewestFirst(a, b) < 0; });
}

// The "fid" may come as a number or as a string, so both are compared as text; a missing one or
// another type is no match.
bool membershipNamesForum(const OvJson& entry, const QString& forumId)
{
    const auto it = entry.find("fid");
    if (it == entry.end()) return false;
    if (it->is_number_integer()) return QString::number(it->get<qint64>()) == forumId;
    return it->is_string() && fromStd(it->get<std::string>()) == forumId;
}

} // namespace

// Only sets up the timer and the bus connection; nothing is asked of the server before start().
ForumDetailController::ForumDetailController(Services services, QString forumId, QObject* parent)
    : QObject(parent), m_services(services), m_forumId(std::move(forumId)),
      m_profiles(std::make_shared<ForumAuthorCache>())
{
    m_refreshTimer = new QTimer(this);
    // Single shot and restarted by each change, so a burst of changes ends in one refresh after
    // the last of them.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // A change that arrives before start() needs no refresh, as the first load brings current
        // posts anyway.
        if (m_started) refreshPostsOnly();
    });
    connect(&m_services.bus, &ForumDataBus::changed, this, [this] { scheduleRefresh(); });
}

ForumDetailController::~ForumDetailController() = default;

// Accepts 1 to 18 ASCII digits. The largest qint64 has 19, so the conversion cannot overflow; "",
// "-5" and "12a" give null. Ids pass through here before they go into a request or a path.
std::optional<qint64> ForumDetailController::decimalId(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

// Both parts or nothing, so a caller that gets a value can use uid and password without further
// checks.
std::optional<ForumDetailController::Credentials> ForumDetailController::credentials() const
{
    const AuthState& auth = m_services.auth;
    if (!auth.uid() || !auth.password()) return std::nullopt;
    return Credentials{*auth.uid(), *auth.password()};
}

bool ForumDetailController::isSignedIn() const
{
    return m_services.auth.profile() && m_services.auth.uid();
}

// Further calls do nothing, so the first load runs once however often a page is shown.
void ForumDetailController::start()
{
    if (m_started) return;
    m_started = true;
    loadData(true);
}

void ForumDetailController::setForumId(const QString& forumId)
{
    if (forumId == m_forumId) return;
    m_forumId = forumId;
    // Whatever is still under way belongs to the old forum.
    ++m_loadSeq;
    ++m_pagingSeq;
    ++m_postsTicket;
    // Marks the tickets handed out so far as used up. If the last was 5, a reply holding 4 or 5 is
    // refused, while the load started below draws 6 and is taken.
    m_postsTaken = m_postsTicket;
    m_refreshTimer->stop();
    if (m_started) loadData(true);
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<> ForumDetailController::loadData(bool showLoading)
{
    // The controller can be destroyed during any of the waits below; this pointer then turns null,
    // and members must not be touched.
    QPointer<ForumDetailController> self(this);
    // Two numbers, because they answer two questions: seq tells whether this is still the latest
    // load, ticket whether its post list is newer than the one shown.
    const quint64 seq = ++m_loadSeq;
    const quint64 ticket = ++m_postsTicket;
    // A load without this flag runs quietly behind the content that is already there.
    if (showLoading) m_loading = true;
    m_failed = false;
    Q_EMIT stateChanged();

    const QString forumIdText = m_forumId;
    const std::optional<qint64> fid = decimalId(forumIdText);
    if (!fid) {
        // Not a forum address at all: nothing is asked of the server.
        qCWarning(lcForumDetail) << "load skipped: the forum id is no number";
        // m_loadSeq was raised above, so an older load still under way cannot fill the page
        // afterwards.
        m_loading = false;
        m_forum.reset();
        Q_EMIT stateChanged();
        Q_EMIT loadFinished();
        co_return;
    }
    const std::optional<Credentials> viewer = credentials();
    OvApiClient& api = m_services.api;
    // The requests are all started before the first co_await, so they run side by side and the
    // load takes about as long as the slowest one.
    auto forumsTask = api.forums().getForumList();
    auto pageTask = api.forums().getPostList(*fid, kPageSize);
    std::optional<QCoro::Task<QList<OvJson>>> membershipsTask;
    std::optional<QCoro::Task<QList<ForumMember>>> membersTask;
    // Memberships and members need credentials; signed out, both tasks stay empty and are not
    // waited for.
    if (viewer) {
        membershipsTask.emplace(api.forums().getMyMemberships(viewer->uid, viewer->password));
        membersTask.emplace(api.forums().getMembers(viewer->uid, viewer->password, *fid));
    }
    const ApiResult<QList<Forum>> forums = co_await std::move(forumsTask);
    const ApiResult<ForumPostPage> pageResult = co_await std::move(pageTask);
    std::optional<QList<OvJson>> memberships;
    std::optional<QList<ForumMember>> members;
    if (membershipsTask) memberships = co_await std::move(*membershipsTask);
    if (membersTask) members = co_await std::move(*membersTask);
    // Only the forum list and the post page can make the load fail. The forum and posts of an
    // earlier load stay in place then, with m_failed set beside them.
    if (!forums.ok() || !pageResult.ok()) {
        const ApiError& failure = forums.ok() ? pageResult.error() : forums.error();
        qCWarning(lcForumDetail) << "load failed" << qUtf8Printable(failure.message);
        // The order of the two checks matters: m_loadSeq may be read only while the controller
        // exists.
        if (!self || seq != m_loadSeq) co_return;
        m_loading = false;
        m_failed = true;
        Q_EMIT stateChanged();
        Q_EMIT loadFinished();
        co_return;
    }
    if (!self) co_return;
    const ForumPostPage& page = *pageResult;

    // A forum that is not in the list does not fail the load; m_forum ends up empty while the
    // posts are still taken.
    std::optional<Forum> found;
    for (const Forum& forum : *forums) {
        if (forum.id == forumIdText) {
            found = forum;
            break;
        }
    }

    // The pinned post the server names, when the page does not hold it.
    std::optional<ForumPost> separatePinned;
    if (pinnedIdOffPage(page)) {
        const std::optional<ForumPost> pinned = co_await api.forums().getPost(*fid, *page.pinnedPid);
        if (!self) co_return;
        // A post whose id is no number could not be opened, so it is left out, as takePage does
        // with the others.
        if (pinned && decimalId(pinned->id)) separatePinned = pinned->copyWith();
    }

    const quint64 token = ++m_prefetchToken;
    // Not awaited on purpose: the lookup goes on by itself while the loop below waits for its
    // token, for kProfileWaitMs at the longest. Profiles that come later are announced by
    // profilesChanged.
    prefetchProfiles(separatePinned ? page.posts + QList<ForumPost>{*separatePinned} : page.posts, token);
    QDeadlineTimer deadline(kProfileWaitMs);
    constexpr std::chrono::milliseconds kProfileWaitStep{15};
    // Looked at every few milliseconds: a signal wait with a time limit can be
    // resumed by its limit while the signal's queued call is still on its way,
    // which then lands on the finished wait.
    while (!m_prefetchDone.contains(token) && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(kProfileWaitStep);
        if (!self) co_return;
    }
    m_prefetchDone.remove(token);

    // The last wait is behind, so from here to the signals the new state is put in place in one
    // go.
    if (seq != m_loadSeq) co_return; // a newer load or another forum took over
    m_forum = found;
    takeMembership(memberships, std::move(members), viewer);
    // A refresh started during this load may have finished first. With ticket 3 here and 4 already
    // taken, the posts are left alone, while forum and membership are still updated.
    if (ticket > m_postsTaken) {
        m_postsTaken = ticket;
        takePage(page);
        // Must follow takePage, which empties the pinned list.
        if (separatePinned) m_pinnedPosts = {*separatePinned};
    }
    m_loading = false;
    m_failed = false;
    Q_EMIT stateChanged();
    Q_EMIT loadFinished();
}

void ForumDetailController::takeMembership(const std::optional<QList<OvJson>>& memberships,
                                           std::optional<QList<ForumMember>> members,
                                           const std::optional<Credentials>& viewer)
{
    if (memberships) {
        m_isMember = std::any_of(memberships->cbegin(), memberships->cend(),
                                 [this](const OvJson& entry) { return membershipNamesForum(entry, m_forumId); });
    }
    // A missing member list becomes an empty one, and the viewer's own entry is then searched
    // afresh, so no entry of an earlier forum or user survives.
    m_members = std::move(members).value_or(QList<ForumMember>());
    m_ownMembership.reset();
    if (!viewer) return;
    const QString uidText = QString::number(viewer->uid);
    for (const ForumMember& member : std::as_const(m_members)) {
        if (member.accountUid == uidText) {
            m_ownMembership = member;
            return;
        }
    }
}

// Replaces the whole list with this page and sets the paging back to its end. Of posts with the
// same id the first one wins.
void ForumDetailController::takePage(const ForumPostPage& page)
{
    m_pinnedPosts.clear();
    m_posts.clear();
    QSet<QString> seen;
    for (const ForumPost& post : page.posts) {
        if (!decimalId(post.id) || seen.contains(post.id)) continue; // no way to open it
        seen.insert(post.id);
        // Pinned posts go to a list of their own, which keeps the server's order and is not
        // touched by the filters in visiblePosts.
        if (post.isPinned)
            m_pinnedPosts.append(post);
        else
            m_posts.append(post);
    }
    sortNewestFirst(m_posts);
    m_hasMore = page.hasMore;
    m_nextBeforePid = page.nextBeforePid;
    // A paging request under way returns without touching these flags once the list was replaced.
    // They are reset here, or loadMorePosts would go on seeing one as running.
    m_loadingMore = false;
    m_loadMoreFailed = false;
}

// Looks up the authors and last commenters of the posts and adds them to the cache. The posts come
// by value because the coroutine can outlive the caller's list.
QCoro::Task<> ForumDetailController::prefetchProfiles(QList<ForumPost> posts, quint64 token)
{
    QPointer<ForumDetailController> self(this);
    // Its own share of the cache keeps it alive through the wait, so results can be stored even if
    // the controller has gone.
    const std::shared_ptr<ForumAuthorCache> profiles = m_profiles;
    OvApiClient& api = m_services.api;
    // A set, so a user who wrote several posts is asked for once.
    QSet<qint64> uids;
    for (const ForumPost& post : std::as_const(posts)) {
        if (const auto uid = decimalId(post.authorUid)) uids.insert(*uid);
        if (post.lastCommentUid) {
            if (const auto uid = decimalId(*post.lastCommentUid)) uids.insert(*uid);
        }
    }
    bool added = false;
    if (!uids.isEmpty()) {
        // The lookups log their own failures; a user they miss is null.
        const QMap<qint64, std::optional<UserProfile>> found =
            co_await api.users().getUsersByUids(QList<qint64>(uids.cbegin(), uids.cend()));
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (!it.value()) continue;
            profiles->insert(QString::number(it.key()), it.value());
            added = true;
        }
    }
    if (!self) co_return;
    // Set also when there was nobody to look up or nothing was found, since loadData waits for the
    // token and not for a result.
    m_prefetchDone.insert(token);
    // During a load the signal is left out, because stateChanged at its end makes the view read
    // the profiles anyway.
    if (added && !m_loading) Q_EMIT profilesChanged();
}

// Fetches the page after the last one and merges it into m_posts. It does nothing while another
// page is on its way or when no more are left.
QCoro::Task<> ForumDetailController::loadMorePosts()
{
    QPointer<ForumDetailController> self(this);
    const std::optional<qint64> fid = decimalId(m_forumId);
    if (m_loadingMore || !m_hasMore || !fid) co_return;
    // Without a cursor the request would bring the first page again, so the paging ends here.
    if (!m_nextBeforePid) {
        qCWarning(lcForumDetail) << "has_more without next_before_pid, stopping";
        m_hasMore = false;
        Q_EMIT postsChanged();
        co_return;
    }
    const quint64 seq = ++m_pagingSeq;
    // Remembered to notice a list that was replaced during the wait; the cursor belongs to the old
    // one.
    const quint64 takenAtStart = m_postsTaken;
    const QString forumIdText = m_forumId;
    const qint64 cursor = *m_nextBeforePid;
    m_loadingMore = true;
    m_loadMoreFailed = false;
    Q_EMIT postsChanged();
    const ApiResult<ForumPostPage> page = co_await m_services.api.forums().getPostList(*fid, kPageSize, cursor);
    if (!page.ok()) {
        qCWarning(lcForumDetail) << "load more posts failed" << qUtf8Printable(page.error().message);
        if (!self) co_return;
        // A failure of an outdated request must not mark the current list as failed.
        if (seq != m_pagingSeq) co_return;
        m_loadMoreFailed = true;
        m_loadingMore = false;
    } else {
        if (!self) co_return;
        // A reload that replaced the list, or another forum, makes this page stale.
        if (seq != m_pagingSeq || forumIdText != m_forumId || takenAtStart != m_postsTaken) co_return;
        // Pages can overlap when posts were added in between. With "9" and "8" known, a page of
        // "8" and "7" adds just "7".
        QSet<QString> known;
        for (const ForumPost& post : std::as_const(m_posts))
            known.insert(post.id);
        for (const ForumPost& post : std::as_const(m_pinnedPosts))
            known.insert(post.id);
        QList<ForumPost> added;
        for (const ForumPost& post : page->posts) {
            // Pinned posts on later pages are skipped, since the pinned list is filled by full
            // loads and refreshes.
            if (post.isPinned || known.contains(post.id) || !decimalId(post.id)) continue;
            known.insert(post.id);
            m_posts.append(post);
            added.append(post);
        }
        sortNewestFirst(m_posts);
        m_hasMore = page->hasMore;
        m_nextBeforePid = page->nextBeforePid;
        m_loadingMore = false;
        // The new posts are shown at once, and their authors follow with profilesChanged.
        if (!added.isEmpty()) prefetchProfiles(added, ++m_prefetchToken);
    }
    Q_EMIT postsChanged();
    Q_EMIT postsTaken();
}

// Asks for as many posts as are loaded now, so a refresh does not shorten a list the user has
// paged through. It asks for at least kPageSize and at most kMaxRefreshLimit.
int ForumDetailController::refreshLimit() const
{
    const int loaded = int(m_posts.size() + m_pinnedPosts.size());
    return std::clamp(loaded, kPageSize, kMaxRefreshLimit);
}

// Fetches the posts again without the loading state and leaves forum, members and membership as
// they are. A failure is only logged, and the old posts stay.
QCoro::Task<> ForumDetailController::refreshPostsOnly()
{
    QPointer<ForumDetailController> self(this);
    const std::optional<qint64> fid = decimalId(m_forumId);
    if (!fid) co_return;
    // Drawn before the request, so requests rank by when they were started and not by when their
    // answers arrive.
    const quint64 ticket = ++m_postsTicket;
    const QString forumIdText = m_forumId;
    const ApiResult<ForumPostPage> refreshed = co_await m_services.api.forums().getPostList(*fid, refreshLimit());
    if (!refreshed.ok()) {
        qCWarning(lcForumDetail) << "refresh posts failed" << qUtf8Printable(refreshed.error().message);
        co_return;
    }
    if (!self || forumIdText != m_forumId) co_return;
    const ForumPostPage& page = *refreshed;
    const quint64 token = ++m_prefetchToken;
    // Awaited in full, unlike in loadData: the old posts stay visible meanwhile, so there is no
    // hurry.
    co_await prefetchProfiles(page.posts, token);
    if (!self) co_return;
    m_prefetchDone.remove(token);
    if (ticket <= m_postsTaken || forumIdText != m_forumId) co_return; // something newer is shown
    m_postsTaken = ticket;
    ++m_pagingSeq; // a page asked for before this refresh no longer fits
    // The pinned post fetched on its own stays while the server still names
    // it and the refreshed page does not hold it (it is not fetched again).
    std::optional<ForumPost> keptPinned;
    // Looked up before takePage, which clears the list the post is kept in.
    if (const std::optional<QString> pinnedId = pinnedIdOffPage(page)) {
        for (const ForumPost& post : std::as_const(m_pinnedPosts)) {
            if (post.id == *pinnedId) keptPinned = post;
        }
    }
    takePage(page);
    if (keptPinned) m_pinnedPosts = {*keptPinned};
    Q_EMIT postsChanged();
    Q_EMIT postsTaken();
}

void ForumDetailController::scheduleRefresh()
{
    m_refreshTimer->start(); // a running timer starts over
}

bool ForumDetailController::refreshPending() const
{
    return m_refreshTimer->isActive();
}

// --- filters and rights -------------------------------------------------------------------

void ForumDetailController::setAttachmentsFilter(TriStateFilter value)
{
    if (value == m_attachmentsFilter) return;
    m_attachmentsFilter = value;
    Q_EMIT postsChanged();
}

void ForumDetailController::setOwnPostsFilter(TriStateFilter value)
{
    if (value == m_ownFilter) return;
    m_ownFilter = value;
    Q_EMIT postsChanged();
}

// A post has to pass both filters, and a filter that is neither yes nor no lets everything
// through. Signed out, no post counts as the viewer's own, so yes leaves nothing and no leaves
// all.
QList<ForumPost> ForumDetailController::visiblePosts() const
{
    const std::optional<qint64> uid = m_services.auth.uid();
    QList<ForumPost> visible;
    for (const ForumPost& post : m_posts) {
        const bool hasFiles = !post.attachments.isEmpty();
        if (m_attachmentsFilter == TriStateFilter::yes && !hasFiles) continue;
        if (m_attachmentsFilter == TriStateFilter::no && hasFiles) continue;
        const bool own = uid && post.authorUid == QString::number(*uid);
        if (m_ownFilter == TriStateFilter::yes && !own) continue;
        if (m_ownFilter == TriStateFilter::no && own) continue;
        visible.append(post);
    }
    return visible;
}

// One of four grounds is enough: having written the post, having created the forum, an admin role
// in it, or admin access in the profile. The creator check needs m_forum and so cannot apply
// before a load has found the forum.
bool ForumDetailController::canManagePost(const ForumPost& post) const
{
    const AuthState& auth = m_services.auth;
    if (!auth.uid()) return false;
    const QString uid = QString::number(*auth.uid());
    if (post.authorUid == uid) return true;
    if (m_forum && m_forum->createdByUid == uid) return true;
    if (ForumRole::isAdmin(role())) return true;
    return auth.profile() && auth.profile()->hasAdminAccess();
}

// Forum "12" and post "345" give "/forum/12/post/345". If either id is no number there is no path.
std::optional<QString> ForumDetailController::postPath(const ForumPost& post) const
{
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(post.id);
    if (!fid || !pid) return std::nullopt;
    return QStringLiteral("/forum/%1/post/%2").arg(*fid).arg(*pid);
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<> ForumDetailController::join()
{
    QPointer<ForumDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    if (!viewer || !fid) co_return;
    const bool joined = co_await m_services.api.forums().joinForum(viewer->uid, viewer->password, *fid);
    if (!self) co_return;
    if (!joined) {
        Q_EMIT notice(Notice::joinFailed);
        co_return;
    }
    Q_EMIT notice(Notice::joined);
    // Set here without a reload; the member list stays as it was until the next full load.
    m_isMember = true;
    Q_EMIT stateChanged();
}

// The id comes by value, since a reference could dangle during the wait. Without credentials or
// with an id that is no number, nothing is sent and no notice appears.
QCoro::Task<> ForumDetailController::pinPost(QString postId)
{
    QPointer<ForumDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(postId);
    if (!viewer || !fid || !pid) co_return;
    const bool pinned = co_await m_services.api.forums().pinPost(viewer->uid, viewer->password, *fid, *pid);
    if (!self) co_return;
    Q_EMIT notice(pinned ? Notice::pinned : Notice::pinFailed);
    // On success the page is refreshed instead of moving the post between the lists by hand.
    if (pinned) co_await refresh();
}

QCoro::Task<> ForumDetailController::editForum(QString name, QString description)
{
    QPointer<ForumDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    if (!viewer || !fid) co_return;
    const bool edited = co_await m_services.api.forums().editForum(viewer->uid, viewer->password, *fid, name.trimmed(),
                                                                   description.trimmed());
    if (!self) co_return;
    Q_EMIT notice(edited ? Notice::edited : Notice::editFailed);
    if (edited) co_await refresh();
}

QCoro::Task<> ForumDetailController::removePost(ForumPost post)
{
    QPointer<ForumDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    // The post's own forum id goes first, and the open forum stands in only when it is empty. An
    // id that is filled but no number ends the removal without a request.
    const std::optional<qint64> fid = decimalId(post.forumId.isEmpty() ? m_forumId : post.forumId);
    const std::optional<qint64> pid = decimalId(post.id);
    if (!viewer || !fid || !pid) co_return;
    const bool removed = co_await m_services.api.forums().removePost(viewer->uid, viewer->password, *fid, *pid);
    // Checked before the notice, since emitting a signal already needs the controller.
    if (!self) co_return;
    Q_EMIT notice(removed ? Notice::postDeleted : Notice::deleteFailed);
    if (removed) co_await refresh();
}
