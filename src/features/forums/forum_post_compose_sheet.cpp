/*
 * Delegates to the compose page and passes its optional result through unchanged, keeping none
 * distinct from false.
 */
#include "features/forums/forum_post_compose_sheet.h"

#include "features/forums/forum_post_compose_screen.h"

QCoro::Task<std::optional<bool>> ForumPostComposeSheet::show(QWidget* context, QString forumId, Options options)
{
    co_return co_await ForumPostComposeScreen::open(context, std::move(forumId), std::move(options));
}
