#pragma once

#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Profiles the cards of one list share: user id -> profile, or none when the
// server had no such user. Owned by the list, written by every card.
using ForumAuthorCache = QHash<QString, std::optional<UserProfile>>;

// The card of one post in a forum's list and pinned carousel: author and date,
// pinned mark, title, a short preview, comment count or latest comment, the
// attachments, and a "More" menu (copy, report, delete for those who may).
class ForumPostCard : public QWidget
{
    Q_OBJECT
public:
    struct Inputs {
        ForumPost post;
        std::function<void()> onTap;
        std::shared_ptr<ForumAuthorCache> authorCache; // shared by the list's cards; may be null
        bool markdown = false;
        bool selected = false;  // the post is open beside the list
        bool mayManage = false; // "Delete Post" is offered
        std::function<void()> onDelete;
    };

    explicit ForumPostCard(Inputs inputs, QWidget* parent = nullptr);

    // New inputs for the same card (the list reuses cards).
    void setInputs(Inputs inputs);
    const ForumPost& post() const { return m_inputs.post; }

private:
    void rebuild();

    Inputs m_inputs;
};
