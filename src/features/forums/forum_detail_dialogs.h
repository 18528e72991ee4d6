#pragma once

#include "models/forum_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The questions the forum page asks before an action: which post to pin, the
// forum's new name and description, whether a post is really to be removed.
namespace ForumDetailDialogs {

// The id of the post chosen from the candidates; none when the sheet is closed.
QCoro::Task<std::optional<QString>> choosePostToPin(QWidget* context, QList<ForumPost> candidates);

struct ForumEdit {
    QString name;
    QString description;
};
// The edited name and description; none when cancelled.
QCoro::Task<std::optional<ForumEdit>> editForum(QWidget* context, Forum forum);

QCoro::Task<bool> confirmPostRemoval(QWidget* context);

} // namespace ForumDetailDialogs
