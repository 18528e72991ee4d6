#pragma once

#include "features/forums/forum_compose_options.h"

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
    using Options = ForumComposeOptions;

    // Lays the editor over context's window. True once publishing started,
    // false when it cannot start (no signed-in user, ids not decimal), none
    // when the user closed the editor.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, QString forumId, Options options);
};
