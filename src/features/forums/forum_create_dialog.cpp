#include "features/forums/forum_create_dialog.h"

QCoro::Task<bool> showCreateForumDialog(QWidget* context)
{
    Q_UNUSED(context);
    co_return false;
}
