#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One published change of forum posts: a running number and, when a single
// post changed, that post's id (none: any post may have changed).
struct ForumPostChange {
    qint64 version = 0;
    std::optional<QString> postId;

    // True when the change may concern the post: it names no post, or this one.
    bool affects(const QString& otherPostId) const { return !postId || *postId == otherPostId; }
};

// Tells forum views that posts or comments changed elsewhere in the program,
// so a forum page and its post cards reload without knowing who changed what.
// Publishing and delivery are synchronous, on the UI thread, in the order the
// listeners connected.
class ForumDataBus : public QObject
{
    Q_OBJECT
public:
    static ForumDataBus& instance();

    const ForumPostChange& changes() const { return m_change; }
    void notifyPostsChanged(std::optional<QString> postId = std::nullopt);

Q_SIGNALS:
    void changed(const ForumPostChange& change);

private:
    ForumDataBus() = default;
    ForumPostChange m_change;
};
