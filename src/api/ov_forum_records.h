#pragma once

#include "models/forum_records.h"

#include <QList>

#include <optional>

// One page of a forum's posts as getPostList reads it.
struct ForumPostPage {
    bool hasMore = false;                // more posts exist beyond this page
    std::optional<qint64> nextBeforePid; // pass as beforePid for the next page
    std::optional<qint64> pinnedPid;     // the forum's pinned post
    QList<ForumPost> posts;              // in the server's order; the pinned one marked
};
