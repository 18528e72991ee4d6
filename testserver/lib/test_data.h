#pragma once

#include "base/ov_json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace ovtest {

struct TestUser {
    qint64 uid = 0;
    QString username;
    QString stat = QStringLiteral("user"); // "user", "admin", "root" or "banned"
    QString email;
    QByteArray passwordSalt; // empty: no password set, credential sign-in fails
    QByteArray passwordHash; // SHA-256 of salt + UTF-8 password
};

struct TestGroup {
    qint64 gid = 0;
    QString groupname;
    qint64 ownerUid = 0;
    QList<qint64> members; // includes the owner
    QString introduction;
};

struct TestMessage {
    qint64 mid = 0;
    QString clientMid;
    QString room; // as sent: "U<recipient uid>" or "G<gid>"
    qint64 senderUid = 0;
    QString content;
    QString type = QStringLiteral("text");
    qint64 seq = 0;    // position within its conversation, from 1
    double time = 0;   // seconds since the epoch
    qint64 quote = -1; // the mid of the message it replies to, -1 for none
};

// The test server's in-memory data: users, groups with members, and messages
// per conversation. A private conversation is shared by its two users: the
// room "U<peer>" means the conversation of the sender (or viewer) with peer.
class TestData
{
public:
    static constexpr qint64 FirstUid = 10000;

    // uid 0 takes the next free id. -1 when the name is empty or taken, or the uid is taken.
    qint64 addUser(const QString& username, const QString& password, const QString& stat = QStringLiteral("user"),
                   const QString& email = {}, qint64 uid = 0);
    const TestUser* user(qint64 uid) const;
    // Sets the state of an existing user ("user", "pending", ...); false when there is none.
    bool setUserStat(qint64 uid, const QString& stat);
    const TestUser* userByName(const QString& username) const;
    bool checkPassword(qint64 uid, const QString& password) const;
    // A new salt and digest for the user's password; false for an unknown uid.
    bool setPassword(qint64 uid, const QString& password);
    const QMap<qint64, TestUser>& users() const { return m_users; }

    // gid 0 takes the next free id; the owner becomes a member. -1 when the gid is taken.
    qint64 addGroup(TestGroup group);
    const TestGroup* group(qint64 gid) const;
    TestGroup* group(qint64 gid);
    const QMap<qint64, TestGroup>& groups() const { return m_groups; }

    // "G<gid>" for a group room, "U<low>:<high>" for a private one; empty when the room is malformed.
    static QString conversationKey(qint64 uid, const QString& room);
    // mid 0 and seq 0 take the next free values. -1 when the room is malformed or the mid or seq is taken.
    qint64 addMessage(TestMessage message);
    const TestMessage* message(qint64 mid) const;
    // The message a sender stored under a client message id; nothing when there is none.
    std::optional<qint64> midOfClientMid(qint64 senderUid, const QString& clientMid) const;
    // The conversation's messages in seq order.
    QList<TestMessage> messages(const QString& conversationKey) const { return m_conversations.value(conversationKey); }

    // Adds "users", "groups" and "messages" from a seed document. Checks everything
    // first: on an error nothing is added and error names the offending entry.
    bool load(const OvJson& data, QString* error = nullptr);

private:
    bool loadUsers(const OvJson& list, QString* error);
    bool loadGroups(const OvJson& list, QString* error);
    bool loadMessages(const OvJson& list, QString* error);

    QMap<qint64, TestUser> m_users;
    QMap<qint64, TestGroup> m_groups;
    QHash<QString, QList<TestMessage>> m_conversations;
    QHash<qint64, QString> m_messageConversation;       // mid -> conversation key
    QHash<QPair<qint64, QString>, qint64> m_clientMids; // (sender, client message id) -> mid
    qint64 m_lastMid = 0;
};

} // namespace ovtest
