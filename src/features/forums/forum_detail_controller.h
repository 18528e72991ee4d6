#pragma once

#include "api/ov_forum_records.h"
#include "features/forums/forum_post_card.h"
#include "models/forum_records.h"
#include "ui/tri_state_filter_chip.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AuthState;
class ForumDataBus;
class OvApiClient;
class QTimer;

// The state of one forum page: the forum, the viewer's membership and rank,
// the pinned posts and the other posts newest first, fetched a page at a time,
// with two filters over what is loaded; joining, pinning, editing the forum and
// removing posts. Replies are taken only when nothing newer has been taken, and
// a burst of announced changes reloads the posts once after a short quiet.
class ForumDetailController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    static constexpr int kMaxRefreshLimit = 100;
    static constexpr int kRefreshDelayMs = 300;
    static constexpr int kProfileWaitMs = 900;
    static constexpr int kFilterMinimum = 5; // unpinned posts before the filters may change

    // What the controller needs of the signed-in program, filled where the page is built.
    struct Services {
        AuthState& auth;
        OvApiClient& api;
        ForumDataBus& bus;
    };

    // The outcome of an action the user asked for: reported once through notice().
    enum class Notice { joined, joinFailed, pinned, pinFailed, edited, editFailed, postDeleted, deleteFailed };
    Q_ENUM(Notice)

    ForumDetailController(Services services, QString forumId, QObject* parent = nullptr);
    ~ForumDetailController() override;

    // Ids become server calls and route paths: only plain decimal numbers pass.
    static std::optional<qint64> decimalId(const QString& text);

    const QString& forumId() const { return m_forumId; }
    // Points the page at another forum: whatever is under way for the old one is dropped.
    void setForumId(const QString& forumId);
    // The first whole load; later calls do nothing. Announced changes wait for it.
    void start();
    bool isStarted() const { return m_started; }

    // --- state ---
    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    const std::optional<Forum>& forum() const { return m_forum; }
    bool isMember() const { return m_isMember; }
    const std::optional<ForumMember>& ownMembership() const { return m_ownMembership; }
    const QList<ForumMember>& members() const { return m_members; }
    qint64 role() const { return m_ownMembership ? m_ownMembership->role : 0; }
    const QList<ForumPost>& posts() const { return m_posts; }
    const QList<ForumPost>& pinnedPosts() const { return m_pinnedPosts; }
    bool hasMore() const { return m_hasMore; }
    std::optional<qint64> nextBeforePid() const { return m_nextBeforePid; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool loadMoreFailed() const { return m_loadMoreFailed; }
    std::shared_ptr<ForumAuthorCache> profiles() const { return m_profiles; }
    bool isSignedIn() const;

    TriStateFilter attachmentsFilter() const { return m_attachmentsFilter; }
    TriStateFilter ownPostsFilter() const { return m_ownFilter; }
    void setAttachmentsFilter(TriStateFilter value);
    void setOwnPostsFilter(TriStateFilter value);
    bool filtersEnabled() const { return m_posts.size() >= kFilterMinimum; }
    // The unpinned posts that pass both filters, newest first.
    QList<ForumPost> visiblePosts() const;
    // How many posts a posts-only refresh asks for.
    int refreshLimit() const;
    // Whether the signed-in viewer may delete the post.
    bool canManagePost(const ForumPost& post) const;
    // The route of a post of this forum; none when either id is no number.
    std::optional<QString> postPath(const ForumPost& post) const;

    // --- loading ---
    QCoro::Task<> loadData(bool showLoading = true);
    QCoro::Task<> refresh() { return loadData(false); }
    QCoro::Task<> loadMorePosts();
    QCoro::Task<> refreshPostsOnly();
    void scheduleRefresh();
    bool refreshPending() const;

    // --- actions; each reports its outcome through notice() and reloads after a change ---
    QCoro::Task<> join();
    QCoro::Task<> pinPost(QString postId);
    QCoro::Task<> editForum(QString name, QString description);
    QCoro::Task<> removePost(ForumPost post);

Q_SIGNALS:
    // The load state, the forum or the membership changed: the page is laid out again.
    void stateChanged();
    // The posts, the paging or the filters changed.
    void postsChanged();
    // A page or a posts-only refresh was taken in.
    void postsTaken();
    // Authors' profiles arrived for posts already shown.
    void profilesChanged();
    // A whole load ended (content or failure).
    void loadFinished();
    void notice(ForumDetailController::Notice notice);

private:
    struct Credentials {
        qint64 uid = 0;
        QString password;
    };
    std::optional<Credentials> credentials() const;
    QCoro::Task<> prefetchProfiles(QList<ForumPost> posts, quint64 token);
    void takePage(const ForumPostPage& page);
    void takeMembership(const std::optional<QList<OvJson>>& memberships, std::optional<QList<ForumMember>> members,
                        const std::optional<Credentials>& viewer);

    Services m_services;
    QString m_forumId;
    bool m_started = false;

    std::optional<Forum> m_forum;
    std::optional<ForumMember> m_ownMembership;
    QList<ForumMember> m_members;
    bool m_isMember = false;
    QList<ForumPost> m_posts;
    QList<ForumPost> m_pinnedPosts;
    bool m_hasMore = false;
    std::optional<qint64> m_nextBeforePid;
    bool m_loading = true;
    bool m_failed = false;
    bool m_loadingMore = false;
    bool m_loadMoreFailed = false;
    TriStateFilter m_attachmentsFilter = TriStateFilter::any;
    TriStateFilter m_ownFilter = TriStateFilter::any;
    std::shared_ptr<ForumAuthorCache> m_profiles;

    // Replies are taken only when nothing newer has been taken: one running
    // number per kind of load, and one shared by every request that replaces
    // the list of posts. A change of forum bumps them all.
    quint64 m_loadSeq = 0;     // whole loads
    quint64 m_pagingSeq = 0;   // further pages
    quint64 m_postsTicket = 0; // requests that replace the posts
    quint64 m_postsTaken = 0;  // the newest ticket taken in
    quint64 m_prefetchToken = 0;
    QSet<quint64> m_prefetchDone;

    QTimer* m_refreshTimer = nullptr;
};
