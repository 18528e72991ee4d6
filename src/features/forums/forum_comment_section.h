#pragma once

#include "features/forums/forum_post_detail_controller.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

// The comments under a post: a heading with their number, then one card per
// comment (author, time, text, and deletion for those who may) or a quiet
// placeholder when there are none.
class ForumCommentSection : public QWidget
{
    Q_OBJECT
public:
    struct Inputs {
        QList<ForumCommentData> comments;
        QSet<QString> deleting; // comments whose deletion is on its way
        bool markdown = true;
        std::function<bool(const ForumComment&)> mayDelete;
        std::function<void(const QString& commentId)> onDelete;
        std::function<void(const QString& uid)> onOpenUser;
    };

    explicit ForumCommentSection(Inputs inputs, QWidget* parent = nullptr);

    // The comment cards in list order.
    QList<QWidget*> cards() const;

    // A post's or a comment's text: inline stickers, markdown or plain text;
    // the post reads larger than the comments.
    static QWidget* textView(const QString& text, bool markdown, bool large, QWidget* parent);

private:
    QWidget* buildCard(const ForumCommentData& data, QWidget* parent);

    Inputs m_inputs;
    QWidget* m_list = nullptr;
};
