#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// The full-page editor for a new post of a forum or, in reply mode, a longer
// comment on a post: formatting bar, stickers, mentions, uploaded attachments,
// a draft saved as one types, and publishing that finishes in the background.
class ForumPostComposeSheet
{
public:
    struct Options {
        std::optional<QString> initialContent;
        bool isReply = false;
        std::optional<QString> postId; // needed in reply mode
        // The whole content after every change (the post page mirrors it).
        std::function<void(const QString&)> onContentChanged;
    };

    // Lays the editor over context's window. True once publishing started,
    // false when it cannot start (no signed-in user, ids not decimal), none
    // when the user closed the editor.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, QString forumId, Options options);
};
