#pragma once

#include "models/user_profile.h"

#include <QFrame>

#include <optional>

class MentionTextField;
class QToolButton;

// The floating quick reply under a post: the viewer's picture, a field with
// mentions that grows from one line up to five, the switch to the full editor
// and the send button, replaced by a spinner while a reply is on its way.
class ForumQuickReplyBar : public QFrame
{
    Q_OBJECT
public:
    explicit ForumQuickReplyBar(const std::optional<UserProfile>& viewer, QWidget* parent = nullptr);

    MentionTextField* field() const { return m_field; }
    QToolButton* sendButton() const { return m_sendButton; }
    QToolButton* expandButton() const { return m_expandButton; }
    void setSubmitting(bool submitting);

Q_SIGNALS:
    void sendRequested();
    void expandRequested();

private:
    void updateHeight();

    MentionTextField* m_field = nullptr;
    QToolButton* m_sendButton = nullptr;
    QWidget* m_sendSpinner = nullptr;
    QToolButton* m_expandButton = nullptr;
};
