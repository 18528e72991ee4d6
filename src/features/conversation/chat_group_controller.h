#pragma once

#include "features/conversation/mention_text_field.h"
#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatMessageSender;
struct ChatRoomContext;

// What a conversation knows and decides about its members and messages: a
// group's members (mention candidates, the own role, the entry hint), the
// group's essence messages, recall for everyone and the local delete of an
// unsent own message.
class ChatGroupController : public QObject
{
    Q_OBJECT
public:
    ChatGroupController(ChatRoomContext& room, ChatMessageSender& sender, QObject* parent);

    // A new opening: no role, hint or essence known yet.
    void reset();

    bool isGroupAdmin() const { return m_isGroupAdmin; }
    const QString& groupEnterHint() const { return m_groupEnterHint; }
    bool showGroupEnterHint() const { return m_showGroupEnterHint; }
    // The entry hint is shown: a group with a hint the user has not dismissed.
    bool enterHintShown() const;
    const QList<qint64>& essenceMids() const { return m_essenceMids; }
    bool essenceEnabled() const { return m_essenceEnabled; }
    std::optional<qint64> groupId() const;
    // Tests that run without the group's member load: the role as if it had been loaded.
    void setGroupAdminForTests(bool admin);

    // A group's members: mention candidates, cached member profiles, the entry hint and the own role.
    QCoro::Task<> loadMentionUsers();
    // Hides the entry hint and remembers its text for the group, so later
    // openings show it again only once the group's hint text changes.
    void dismissGroupEnterHint();
    // The group's essence message ids and switch; one query at a time, a newer request runs after it.
    QCoro::Task<> fetchEssenceMessages();
    // Adds the message to the essence list or removes it; false when the server refused.
    QCoro::Task<bool> toggleEssence(ChatMessage message);

    // The message can be recalled for everyone: an own message with a server
    // id, any such message for a site administrator, and in a group any such
    // message for the group's owner and admins.
    bool canRecall(const ChatMessage& message) const;
    // Recalls the message on the server and here; false when the server did not.
    QCoro::Task<bool> recallMessage(ChatMessage message);
    // An own message the server does not have yet (pending or failed).
    static bool canDeleteLocally(const ChatMessage& message);
    // Removes an unsent own message from this device; nothing goes to the server.
    void deleteLocalMessage(const ChatMessage& message);

Q_SIGNALS:
    // The own role in the group is known (members loaded) or a group message
    // was recalled: what depends on it (the pinned messages) loads again.
    void groupRoleKnown();
    // The group's members are the mention candidates.
    void mentionUsersLoaded(const QList<MentionUser>& users);
    void enterHintChanged();
    void essenceChanged();

private:
    // The signed-in user's credentials and this group room's id: what every group request carries.
    struct GroupRequest {
        qint64 uid = 0;
        QString password;
        qint64 gid = 0;
    };
    std::optional<GroupRequest> groupRequest() const;
    void onEssenceNotice(qint64 gid);

    ChatRoomContext& m_room;
    ChatMessageSender& m_sender;
    QString m_groupEnterHint;
    bool m_showGroupEnterHint = true;
    bool m_enterHintDismissed = false; // closed by the user in this opening: stays hidden
    bool m_isGroupAdmin = false;
    QList<qint64> m_essenceMids;
    bool m_essenceEnabled = true;
    std::optional<QString> m_essenceFetchRoom; // the room whose essence query is in flight
    bool m_essenceRefetch = false;             // a refresh asked for while that query ran
    int m_essenceGeneration = 0;               // bumped by every change made here to m_essenceMids
    int m_membersGeneration = 0;               // the newest members load
};
