/*
 * Holds the state of one forum post page without any widgets: the post, its forum, comments,
 * profiles, the viewer's rights and the reply text. start() launches three independent coroutines
 * for page data, mention candidates and the stored draft, and setIds() runs them again for another
 * post. Results reach the view through signals, and other pages through the bus. Since each wait
 * may outlive the controller or the shown post, coroutines check a guarded pointer and, where it
 * matters, a load number or the id generation before they write. Typed text enters through
 * replyEdited() and is saved after a pause.
 */
#include "features/forums/forum_post_detail_controller.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_change_bus.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumPostDetail, "ForumPostDetailController")

namespace {

// Must equal the literal in forum_post_detail_comments.cpp, or drafts stored by one side are not
// found by the other.
const QString kCommentDraftKind = QStringLiteral("forum_comment");

// The viewer's highest rank in the forum among the memberships the server lists; -1 for none.
qint64 rankInForum(const QList<OvJson>& memberships, qint64 fid)
{
    // Starting below zero keeps "not a member" apart from a role of 0. For forum 7, entries with
    // roles 0 and 2 give 2; an entry without an integer role counts as -1 and cannot lower the
    // result.
    qint64 role = -1;
    for (const OvJson& entry : memberships) {
        if (!entry.is_object()) continue;
        const auto entryFid = entry.find("fid");
        if (entryFid == entry.end() || !entryFid->is_number_integer() || entryFid->get<qint64>() != fid) continue;
        const auto entryRole = entry.find("role");
        const qint64 value = entryRole != entry.end() && entryRole->is_number_integer() ? entryRole->get<qint64>() : -1;
        role = std::max(role, value);
    }
    return role;
}

} // namespace

// The timer is single-shot, so a pause in typing causes one save and not a repeated one.
ForumPostDetailController::ForumPostDetailController(Services services, QString forumId, QString postId,
                                                     QObject* parent)
    : QObject(parent), m_services(services), m_forumId(std::move(forumId)), m_postId(std::move(postId))
{
    m_draftTimer = new QTimer(this);
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(kDraftSaveDelayMs);
    connect(m_draftTimer, &QTimer::timeout, this, [this] { saveCommentDraft(); });
}

// An active timer means an edit not yet stored, so it is written now. The timer is still alive
// here, because QObject deletes its children after this body has run.
ForumPostDetailController::~ForumPostDetailController()
{
    if (m_draftTimer->isActive()) {
        m_draftTimer->stop();
        saveCommentDraft();
    }
}

// None of the three waits for another: each runs to its first suspension and returns here, so
// their results may arrive in any order.
void ForumPostDetailController::start()
{
    loadData();
    loadMentionUsers();
    restoreCommentDraft();
}

// Moves the controller to another post. The order is strict: store the old draft, change the ids,
// raise the generation, empty the reply, then load. Equal ids change nothing and do not reload.
void ForumPostDetailController::setIds(const QString& forumId, const QString& postId)
{
    if (forumId == m_forumId && postId == m_postId) return;
    // What was typed belongs to the old post: its pending save lands there, never under the new ids.
    if (m_draftTimer->isActive()) {
        m_draftTimer->stop();
        saveCommentDraft();
    }
    m_forumId = forumId;
    m_postId = postId;
    // Raised before start(), so that the new coroutines remember the new value while older ones
    // find theirs outdated.
    ++m_idGeneration;
    // restoreCommentDraft() fills in a draft only while the reply is empty, so leftover text would
    // keep the new post's draft out.
    replaceReplyText(QString());
    start();
}

ForumPostDetailController::State ForumPostDetailController::state() const
{
    // Loading takes precedence, even while m_post still holds the result of an earlier load.
    if (m_loading) return State::loading;
    return m_post ? State::shown : State::notFound;
}

// Returns copies, so a coroutine keeps valid values across its waits even if the session ends
// meanwhile. Both parts must be present, or there is none.
std::optional<ForumPostDetailController::Credentials> ForumPostDetailController::credentials() const
{
    const AuthState& auth = m_services.auth;
    if (!auth.uid() || !auth.password()) return std::nullopt;
    return Credentials{*auth.uid(), *auth.password()};
}

// --- rights -------------------------------------------------------------------------------

std::optional<qint64> ForumPostDetailController::decimalId(const QString& text)
{
    // Eighteen digits always fit into qint64, whose maximum has nineteen, so the conversion cannot
    // overflow. Signs, spaces and non-ASCII digits are refused: "42" gives 42, while "-1" and "+5"
    // give none.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    return text.toLongLong();
}

// The rule for a comment: its author, a forum role from adminThreshold upwards, or a server admin.
// Without a signed-in viewer the answer is no, whatever the other fields say.
bool ForumPostDetailController::mayDeleteComment(const DeleteRights& rights)
{
    if (!rights.viewerUid) return false;
    // Compared as text, because author ids arrive as strings and need not be numbers.
    if (QString::number(*rights.viewerUid) == rights.authorUid) return true;
    return rights.ownRole >= ForumRole::adminThreshold || rights.serverAdmin;
}

// Adds the creator of the forum to the comment rule. For a post, authorUid is the post's author,
// so the shared rule covers that case.
bool ForumPostDetailController::mayDeletePost(const DeleteRights& rights)
{
    if (!rights.viewerUid) return false;
    if (rights.creatorUid && QString::number(*rights.viewerUid) == *rights.creatorUid) return true;
    return mayDeleteComment(rights);
}

const std::optional<UserProfile>& ForumPostDetailController::viewerProfile() const
{
    return m_services.auth.profile();
}

bool ForumPostDetailController::isServerAdmin() const
{
    const auto& profile = m_services.auth.profile();
    return profile && profile->hasAdminAccess();
}

bool ForumPostDetailController::hasForumModerationAccess() const
{
    return m_ownRole >= ForumRole::adminThreshold || isServerAdmin();
}

bool ForumPostDetailController::canDeletePost() const
{
    if (!m_post) return false;
    // If the forum was not found in the list, the creator is unknown and that one ground drops
    // out; the others still count.
    return mayDeletePost({m_services.auth.uid(), m_post->authorUid,
                          m_forum ? std::optional<QString>(m_forum->createdByUid) : std::nullopt, m_ownRole,
                          isServerAdmin()});
}

bool ForumPostDetailController::canDeleteComment(const ForumComment& comment) const
{
    // No creator is passed, so having created the forum does not by itself give the right to
    // delete comments in it.
    return mayDeleteComment({m_services.auth.uid(), comment.authorUid, std::nullopt, m_ownRole, isServerAdmin()});
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<> ForumPostDetailController::loadData()
{
    QPointer<ForumPostDetailController> self(this);
    // If a second load starts while the first waits, m_loadSeq becomes 2 and the first, holding 1,
    // stops at its next check. It emits no loadFinished(); the second one does.
    const quint64 seq = ++m_loadSeq;
    // Only the newest load may write: an older reply arriving late is dropped.
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };
    m_loading = true;
    Q_EMIT loadStarted();
    OvApiClient& api = m_services.api;
    try {
        const std::optional<qint64> fid = decimalId(m_forumId);
        const std::optional<qint64> pid = decimalId(m_postId);
        // Throwing leads to the shared ending below, which lowers the loading flag. With m_post
        // emptied, state() then reports notFound.
        if (!fid || !pid) {
            m_post.reset();
            throw std::runtime_error("Invalid IDs");
        }
        const QString forumIdText = m_forumId;

        std::optional<ForumPost> post = co_await api.forums().getPost(*fid, *pid);
        if (!current()) co_return;
        // Stored only after the check, since the reply may belong to a load that has been
        // overtaken.
        m_post = std::move(post);

        // A failed list counts as an empty one: the forum stays unknown, but the post can still be
        // shown.
        const QList<Forum> forums = (co_await api.forums().getForumList()).valueOr({});
        if (!current()) co_return;
        m_forum.reset();
        for (const Forum& forum : forums) {
            if (forum.id == forumIdText) {
                m_forum = forum;
                break;
            }
        }

        if (const std::optional<Credentials> viewer = credentials()) {
            const QList<OvJson> memberships = co_await api.forums().getMyMemberships(viewer->uid, viewer->password);
            if (!current()) co_return;
            m_ownRole = rankInForum(memberships, *fid);
        }

        const QList<ForumComment> comments = co_await api.forums().getAllComments(*fid, *pid);
        if (!current()) co_return;
        // The comments are stored without profiles first; these are filled in below once the users
        // have been fetched.
        m_comments.clear();
        for (const ForumComment& comment : comments)
            m_comments.append({comment, std::nullopt});

        // Each user is asked for once: a post by 5 with comments by 5, 9 and 9 gives the list 5,
        // 9. Ids that are not decimal are left out.
        QList<qint64> uids;
        const auto addUid = [&uids](const QString& text) {
            const std::optional<qint64> uid = decimalId(text);
            if (uid && !uids.contains(*uid)) uids.append(*uid);
        };
        if (m_post) addUid(m_post->authorUid);
        for (const ForumCommentData& data : std::as_const(m_comments))
            addUid(data.comment.authorUid);
        const QMap<qint64, std::optional<UserProfile>> profiles = co_await api.users().getUsersByUids(uids);
        if (!current()) co_return;
        const auto profileOf = [&profiles](const QString& uid) -> std::optional<UserProfile> {
            // A user missing from the reply yields an empty profile, because value() returns a
            // default-made optional for an unknown key.
            const std::optional<qint64> id = decimalId(uid);
            return id ? profiles.value(*id) : std::nullopt;
        };
        m_author = m_post ? profileOf(m_post->authorUid) : std::nullopt;
        for (ForumCommentData& data : m_comments)
            data.profile = profileOf(data.comment.authorUid);
    } catch (const std::exception& e) {
        qCWarning(lcForumPostDetail) << "load failed" << e.what();
        // An overtaken load that fails must not lower the flag while the newer one is still
        // running.
        if (!current()) co_return;
    }
    // Reached after success and failure alike. What was stored before an exception stays, so a
    // post whose comments could not be fetched is still shown. The flag falls before the signals,
    // so that listeners calling state() see the result.
    m_loading = false;
    Q_EMIT stateChanged();
    Q_EMIT loadFinished();
}

QCoro::Task<> ForumPostDetailController::loadMentionUsers()
{
    // No post can be answered under ids that are not numbers: nothing to ask.
    const std::optional<Credentials> viewer = credentials();
    if (!viewer || !decimalId(m_forumId) || !decimalId(m_postId)) co_return;
    QPointer<ForumPostDetailController> self(this);
    OvApiClient& api = m_services.api;
    // The viewer's copy stays valid over both waits. The list is replaced as a whole at the end,
    // so an early return keeps the former candidates.
    const QList<OvJson> candidates = co_await api.messages().getMentionCandidates(viewer->uid, viewer->password);
    if (!self) co_return;
    const QString base = co_await api.transport().getBaseUrl();
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QList<MentionUser> users;
    for (const OvJson& entry : candidates) {
        if (!entry.is_object()) continue;
        const auto uidValue = entry.find("uid");
        // The server sends numbers; anything else cannot be mentioned.
        if (uidValue == entry.end() || !uidValue->is_number_integer()) continue;
        const QString uid = QString::number(uidValue->get<qint64>());
        const auto nameValue = entry.find("username");
        // A name that is missing or no string is replaced by a text built from the uid.
        const QString name = nameValue != entry.end() && nameValue->is_string() ? fromStd(nameValue->get<std::string>())
                                                                                : l10n.postPageUserFallback(uid);
        users.append({uid, name, base + QStringLiteral("/avatar/get_avatar/user/") + uid});
    }
    m_mentionCandidates = users;
    Q_EMIT mentionCandidatesChanged();
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<> ForumPostDetailController::deletePost()
{
    // A second call while the request is running does nothing.
    if (m_deletingPost) co_return;
    QPointer<ForumPostDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!viewer || !fid || !pid) co_return;
    m_deletingPost = true;
    Q_EMIT deletingChanged();
    const bool removed = co_await m_services.api.forums().removePost(viewer->uid, viewer->password, *fid, *pid);
    if (!self) co_return;
    // After a refusal the flag is lowered before the signals, so the view can offer deletion
    // again.
    if (!removed) {
        m_deletingPost = false;
        Q_EMIT deletingChanged();
        Q_EMIT notice(Notice::postDeleteFailed);
        co_return;
    }
    Q_EMIT notice(Notice::postDeleted);
    m_services.bus.notifyPostsChanged();
    // Listeners on the bus run during the call above and may have deleted this controller, so self
    // is checked once more.
    if (self) Q_EMIT self->postRemoved();
}

// The id is taken by value, as a reference might not survive the waits. The comment stays listed,
// marked as busy, until the server confirms.
QCoro::Task<> ForumPostDetailController::deleteComment(QString commentId)
{
    if (m_deletingComments.contains(commentId)) co_return;
    QPointer<ForumPostDetailController> self(this);
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!viewer || !fid || !pid) co_return;
    const quint64 generation = m_idGeneration;
    const QString postId = m_postId;
    // Marked before the signal, so that a view reading the state in response already sees the
    // comment as busy.
    m_deletingComments.insert(commentId);
    Q_EMIT stateChanged();
    const bool removed =
        co_await m_services.api.forums().removeComment(viewer->uid, viewer->password, *fid, *pid, commentId);
    if (!self) co_return;
    // Unmarked before the generation check, so the id is not left busy after a change of post.
    m_deletingComments.remove(commentId);
    if (generation != m_idGeneration) co_return; // another post is shown now
    if (removed) {
        // Searched by id, since a reload during the wait may have replaced the list and moved the
        // entry.
        m_comments.erase(std::remove_if(m_comments.begin(), m_comments.end(),
                                        [&](const ForumCommentData& data) { return data.comment.id == commentId; }),
                         m_comments.end());
    }
    Q_EMIT stateChanged();
    Q_EMIT notice(removed ? Notice::commentDeleted : Notice::commentDeleteFailed);
    if (removed) m_services.bus.notifyPostsChanged(postId);
}

// Sends the reply, then clears text and draft, reloads and informs the bus. Empty or blank text,
// missing credentials and ids that are not decimal end it without a notice.
QCoro::Task<> ForumPostDetailController::submitComment(QString text)
{
    if (m_submitting) co_return;
    text = text.trimmed();
    if (text.isEmpty()) co_return;
    const std::optional<Credentials> viewer = credentials();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!viewer || !fid || !pid) co_return;
    QPointer<ForumPostDetailController> self(this);
    // Taken before the wait, so the draft cleared later is that of the answered post, whatever ids
    // are set by then.
    const QString draftId = commentDraftId();
    const QString postId = m_postId;
    m_submitting = true;
    Q_EMIT submittingChanged();
    bool accepted = false;
    // A thrown error is treated like a refusal; otherwise m_submitting would stay true and no
    // further reply could be sent.
    try {
        accepted = co_await m_services.api.forums().addComment(viewer->uid, viewer->password, *fid, *pid, text);
    } catch (const std::exception& e) {
        qCWarning(lcForumPostDetail) << "sending the reply failed" << e.what();
    }
    if (!self) co_return;
    m_submitting = false;
    Q_EMIT submittingChanged();
    // Reply text and draft remain untouched here, so the user can try again.
    if (!accepted) {
        Q_EMIT notice(Notice::replyFailed);
        co_return;
    }
    // Stopping the timer comes first: a save firing after clearDraft() would bring the sent text
    // back as a draft.
    cancelDraftSave();
    replaceReplyText(QString());
    co_await m_services.drafts.clearDraft(kCommentDraftKind, draftId);
    if (!self) co_return;
    Q_EMIT notice(Notice::replySent);
    co_await loadData();
    if (!self) co_return;
    m_services.bus.notifyPostsChanged(postId);
}

// Unlike submitComment(), this does not call clearDraft(): here only the timer and the reply text
// are reset, followed by a reload.
QCoro::Task<> ForumPostDetailController::replySentByComposer()
{
    QPointer<ForumPostDetailController> self(this);
    const QString postId = m_postId;
    // The composer removes the shared draft when its send succeeds and writes
    // the reply back when the send fails. Neither a save still pending from the
    // mirrored text nor the clearing below may touch it.
    cancelDraftSave();
    replaceReplyText(QString());
    co_await loadData();
    if (!self) co_return;
    m_services.bus.notifyPostsChanged(postId);
}

// --- the reply draft ----------------------------------------------------------------------

void ForumPostDetailController::replyEdited(const QString& text)
{
    // The view reports typed text here. Each call restarts the timer, so the save follows
    // kDraftSaveDelayMs after the last edit.
    m_replyText = text;
    m_draftTimer->start();
}

void ForumPostDetailController::cancelDraftSave()
{
    m_draftTimer->stop();
}

bool ForumPostDetailController::draftSavePending() const
{
    return m_draftTimer->isActive();
}

// Changes the text from the controller's side and does not start the draft timer. A receiver that
// passes the text back through replyEdited() would start it after all.
void ForumPostDetailController::replaceReplyText(const QString& text)
{
    m_replyText = text;
    Q_EMIT replyTextReplaced(text);
}

QCoro::Task<> ForumPostDetailController::restoreCommentDraft()
{
    QPointer<ForumPostDetailController> self(this);
    const quint64 generation = m_idGeneration;
    const std::optional<OvJson> draft = co_await m_services.drafts.loadDraft(kCommentDraftKind, commentDraftId());
    // The generation check keeps a draft requested for the former post out of the new one.
    if (!self || generation != m_idGeneration || !draft || !draft->is_object()) co_return;
    // A draft that arrives after the user began typing is dropped.
    if (!m_replyText.isEmpty()) co_return;
    const auto content = draft->find("content");
    if (content == draft->end() || !content->is_string()) co_return;
    const QString text = fromStd(content->get<std::string>());
    if (text.isEmpty()) co_return;
    // Goes around replyEdited(), so a draft just read is not scheduled for saving again.
    replaceReplyText(text);
}

// Works from m_replyText and not from a widget, so the destructor can call it too. It uses the ids
// valid now, which is why setIds() calls it before changing them.
void ForumPostDetailController::saveCommentDraft()
{
    OvJson data = OvJson::object();
    data["content"] = toStd(m_replyText);
    m_services.drafts.saveDraft(kCommentDraftKind, commentDraftId(), std::move(data));
}
