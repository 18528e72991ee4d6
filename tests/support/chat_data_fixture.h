#pragma once

// A signed-in conversation model for one test: a private home folder (the
// message database lives under it), the test server with the user "alice"
// signed in with a session of her own (the sequence synchronisation lives in
// it), and the conversation model back to its first state. Header only.

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "models/settings_service.h"
#include "platform/connectivity_monitor.h"
#include "session/session_clock.h"
#include "support/local_store_fixture.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QTest>

namespace chatdata {

// A machine that is always on a wired network.
class SteadyConnectivity final : public ConnectivityMonitor
{
protected:
    std::optional<QList<ConnectivityKind>> platformKinds() const override
    {
        return QList<ConnectivityKind>{ConnectivityKind::ethernet};
    }
};

class Fixture
{
public:
    Fixture()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        ChatDataService::instance().resetForTests();
    }
    ~Fixture()
    {
        sessions.end();
        ChatDataService::instance().resetForTests();
        // Background saves of this test may still be gathered: written now, as at
        // sign-out, and their waiting tasks end on the next turn.
        LocalMessageStore::instance().clearScope();
        QCoreApplication::processEvents();
    }

    // Starts the server, signs alice in and begins her session.
    bool start()
    {
        if (!session.start()) return false;
        if (session.signIn().has_value()) return false;
        beginSession();
        return true;
    }

    // A new signed-in session (one still running ends first); its timers run on
    // real time, the connection's as set below.
    void beginSession()
    {
        if (socketOnSessionClock)
            sessions.begin(testSessionFoundation(SessionClock::system(), session.clock, 0, socketConnectivity));
        else
            sessions.begin(testSessionFoundation(SessionClock::system()));
    }
    MessageSyncService& sync() { return *sessions.messageSync(); }
    // The session's connection (there is one while a session runs).
    ChatWsService& socket() { return *sessions.ws(); }

    ChatDataService& model() { return ChatDataService::instance(); }
    qint64 uid() const { return session.aliceUid; }
    ovtest::TestServer& server() { return session.server(); }

    // Delivers the pending change notification; returns how many changed() came.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    storetest::HomeFolder home; // first: the store and settings live under it
    SessionFixture session;
    SessionHolder& sessions = testSessions();
    // Set before a session begins: its connection's timers run on the sign-in
    // fixture's virtual clock with no reconnect jitter, watching this network.
    bool socketOnSessionClock = false;
    ConnectivityMonitor* socketConnectivity = nullptr;
};

// Counts, per room, the deliveries of the model's change stream that reported the room.
class RoomTurns
{
public:
    explicit RoomTurns(ChatDataService& model)
    {
        m_connection =
            QObject::connect(&model, &ChatDataService::roomsChanged, [this](const QList<RoomChange>& changes) {
                for (const RoomChange& change : changes) {
                    ++m_counts[change.roomId];
                    m_last.insert(change.roomId, change);
                }
            });
    }
    ~RoomTurns() { QObject::disconnect(m_connection); }
    RoomTurns(const RoomTurns&) = delete;
    RoomTurns& operator=(const RoomTurns&) = delete;

    int count(const QString& roomId) const { return m_counts.value(roomId, 0); }
    const QMap<QString, int>& counts() const { return m_counts; }
    RoomChange last(const QString& roomId) const { return m_last.value(roomId); }

private:
    QMetaObject::Connection m_connection;
    QMap<QString, int> m_counts;
    QHash<QString, RoomChange> m_last;
};

// Message number seq (mid 100 + seq, "message <seq>") from sender to the
// signed-in user, stored on the server.
inline void addServerMessage(Fixture& f, qint64 sender, qint64 seq)
{
    ovtest::TestMessage message;
    message.mid = 100 + seq;
    message.room = ChatRoomIds::roomIdFromUid(f.uid());
    message.senderUid = sender;
    message.content = QStringLiteral("message %1").arg(seq);
    message.seq = seq;
    message.time = 1700000000 + seq;
    f.server().data().addMessage(message);
}

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A message from another user with a server id and, when seq > 0, a room sequence.
inline ChatMessage incoming(qint64 mid, qint64 seq, qint64 sender, const QString& text, qint64 seconds)
{
    ChatMessage message;
    message.id = QString::number(mid);
    message.mid = mid;
    if (seq > 0) message.roomSeq = seq;
    message.senderUid = sender;
    message.text = text;
    message.timestamp = at(seconds);
    return message;
}

// An own message before the server has it.
inline ChatMessage pending(const QString& clientMid, const QString& text, qint64 seconds, qint64 uid)
{
    ChatMessage message;
    message.id = clientMid;
    message.clientMid = clientMid;
    message.senderUid = uid;
    message.isMe = true;
    message.status = MessageStatus::pending;
    message.text = text;
    message.timestamp = at(seconds);
    return message;
}

inline ChatWsEvent wsEvent(const char* type, OvJson data)
{
    return ChatWsEvent{QString::fromLatin1(type), std::move(data)};
}

// The service's row of a room, or null.
inline const ChatRoom* roomOf(const QString& id)
{
    for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
        if (room.id == id) return &room;
    }
    return nullptr;
}

} // namespace chatdata
