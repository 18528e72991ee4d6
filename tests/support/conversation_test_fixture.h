#pragma once

// A signed-in conversation for the conversation-screen tests: the test server
// with alice signed in over a real socket, a peer bob, and helpers to put
// messages on the server and push live ones. Header only.

#include "support/chat_data_fixture.h"

#include "chat/chat_ws_service.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_message_sender.h"
#include "platform/connectivity_monitor.h"
#include "ui/orvane_snackbar_service.h"
#include "ws_server.h"

#include <QDateTime>

namespace convtest {

using chatdata::SteadyConnectivity;

class Fixture : public chatdata::Fixture
{
public:
    Fixture()
    {
        ChatMessageSender::setAckTimeout(std::chrono::milliseconds(300));
        OrvaneSnackbarService::instance().resetForTests();
    }
    ~Fixture()
    {
        sessions.end(); // before the network watch its connection follows is gone
        ChatMessageSender::setAckTimeout(std::chrono::milliseconds(15000));
    }

    // Signs alice in, adds bob and, unless refused, connects the socket.
    bool startOnline(bool refuseSocket = false)
    {
        socketOnSessionClock = true;
        socketConnectivity = &connectivity;
        if (!start()) return false;
        bob = server().addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
        if (bob < 0) return false;
        if (refuseSocket) server().ws().behaviour().ignoreLogin = true;
        QCoro::waitFor(model().init());
        if (refuseSocket) return true;
        return QCoro::waitFor(socket().connect());
    }

    QString bobRoom() const { return QStringLiteral("U") + QString::number(bob); }
    ovtest::WsServer& ws() { return server().ws(); }

    // As after a restart of the program signed in as another account: the
    // chat services start empty, the account signs in and the socket connects.
    // Close the program's window first.
    bool signInAgainAs(const QString& username, const QString& password)
    {
        sessions.end();
        ChatDataService::instance().resetForTests();
        AuthState::instance().resetForTests(&session.clock);
        if (runTask(AuthState::instance().login(username, password)).has_value()) return false;
        if (!AuthState::instance().isSignedIn()) return false;
        beginSession();
        QCoro::waitFor(ChatDataService::instance().init());
        return QCoro::waitFor(socket().connect());
    }

    // A message from sender to alice stored on the server; its mid.
    qint64 addFrom(qint64 sender, const QString& text, double time)
    {
        ovtest::TestMessage message;
        message.room = QStringLiteral("U") + QString::number(uid());
        message.senderUid = sender;
        message.content = text;
        message.time = time;
        return server().data().addMessage(message);
    }
    qint64 addFromBob(const QString& text, double time) { return addFrom(bob, text, time); }

    // A new message from sender, stored and pushed to alice's socket.
    void pushFrom(qint64 sender, const QString& text)
    {
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const qint64 mid = addFrom(sender, text, now);
        qint64 seq = 0;
        const QString key = ovtest::TestData::conversationKey(sender, QStringLiteral("U") + QString::number(uid()));
        for (const ovtest::TestMessage& stored : server().data().messages(key)) {
            if (stored.mid == mid) seq = stored.seq;
        }
        OvJson pushed = OvJson::object();
        pushed["event"] = "message.plain";
        pushed["sender"] = "U" + std::to_string(sender);
        pushed["mid"] = mid;
        pushed["room_seq"] = seq;
        pushed["content"] = toStd(text);
        pushed["time_stamp"] = now;
        OvJson packet = OvJson::object();
        packet["type"] = "MESSAGE.NEW";
        packet["message"] = std::move(pushed);
        ws().pushToUid(uid(), packet);
    }
    void pushFromBob(const QString& text) { pushFrom(bob, text); }

    // The "message.plain" packets alice's socket sent.
    QList<OvJson> plainPackets()
    {
        QList<OvJson> out;
        for (const auto& received : ws().received()) {
            if (jsonString(received.packet, "type") == QStringLiteral("message.plain")) out << received.packet;
        }
        return out;
    }

    QList<OvJson> httpSends() const { return session.bodiesOf(QStringLiteral("/message/send")); }

    SteadyConnectivity connectivity;
    qint64 bob = -1;
};

} // namespace convtest
