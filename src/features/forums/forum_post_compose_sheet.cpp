#include "features/forums/forum_post_compose_sheet.h"

QCoro::Task<std::optional<bool>> ForumPostComposeSheet::show(QWidget*, QString, Options)
{
    co_return std::nullopt;
}
