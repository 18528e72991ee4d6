#pragma once

#include "base/ov_json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <random>

class QWebSocket;
class QWebSocketServer;

namespace ovtest {

class ServerCrypto;
class TestData;
class TokenStore;

// The real-time side of the test server: a WebSocket listener on 127.0.0.1
// speaking the chat server's packet protocol. A client first sends the plain
// {"type": "REQ.UPDATE_AES_KEY", "aes_key": base64 of its AES-256 key wrapped
// with the server's RSA key (OAEP, SHA-256)}; every later frame is
// {"iv", "content"} under that key. "AUTH.LOGIN" with a token or with uid and
// password is checked against the server's users and tokens; a refusal is
// silence. "PING" is answered with "PONG". "message.plain" and "message.file"
// of a signed-in user are stored with the conversation's next sequence,
// acknowledged to the sender with "message.ack" and pushed as "MESSAGE.NEW" to
// the other signed-in members; a reply keeps its "quote" and is pushed with the
// quoted message's "quote_preview". Typing packets are passed on to the room's
// other members. Call packets ("call.invite", "call.answer", "call.ice",
// "call.hangup") are passed on to their "target_uid" with the sender's
// "from_uid" added; an invite is answered with "call.ack" (status "ok",
// "offline", "not_friends" or "invalid_target"). Tests and routes reach
// signed-in connections with pushToUid.
class WsServer : public QObject
{
    Q_OBJECT
public:
    // One packet a signed-in (or not yet signed-in) client sent, decrypted.
    struct ReceivedPacket {
        std::optional<qint64> uid; // the connection's signed-in user, if any
        OvJson packet;
    };

    // How the server answers; tests change these to exercise the client.
    struct Behaviour {
        bool answerPings = true;                // false: PING gets no answer (a server without PONG)
        bool encryptLoginReply = false;         // "AUTH.LOGIN_SUCCEEDED" under the key instead of plain
        bool encryptPong = false;               // "PONG" under the key instead of plain
        bool ignoreLogin = false;               // never confirm a sign-in, even a good one
        std::optional<OvJson> beforeLoginReply; // sent encrypted just before the sign-in confirmation
        bool withholdAcks = false;              // messages are stored and pushed, but never acknowledged
        std::optional<QString> failAcksWith;    // messages are refused: "message.ack" "failed" with this error
    };

    // Faults at random for long runs, each rolled per new message packet from one
    // generator seeded with `seed` (the same packets in the same order meet the
    // same faults). A failed message is not stored; a withheld one is stored and
    // pushed; after a dropped one's acknowledgement its socket is closed.
    struct Chaos {
        quint32 seed = 1;
        double failAck = 0;     // refused: "message.ack" "failed" with "rate_limited"
        double withholdAck = 0; // stored and pushed, never acknowledged
        double dropSocket = 0;  // handled, then the sender's socket closed
    };
    struct ChaosCounts {
        int failedAcks = 0;
        int withheldAcks = 0;
        int drops = 0;
    };

    WsServer(const ServerCrypto& crypto, TestData& data, TokenStore& tokens, QObject* parent = nullptr);
    ~WsServer() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;

    Behaviour& behaviour() { return m_behaviour; }
    // Starts (or, with nothing, ends) the faults at random; the counts start at 0.
    void setChaos(std::optional<Chaos> chaos);
    const ChaosCounts& chaosCounts() const { return m_chaosCounts; }

    // The preview object of a quoted message as pushed beside "quote" (the
    // message routes set it, so that recalls show); without one the quoted
    // message's id, sender and content.
    using QuotePreviewer = std::function<OvJson(qint64 mid)>;
    void setQuotePreviewer(QuotePreviewer previewer) { m_quotePreviewer = std::move(previewer); }

    // The "file" object pushed with a file message (name, size, MIME type...);
    // none for a hash nobody uploaded (the push then carries the hash alone).
    using FileDescriber = std::function<std::optional<OvJson>(const QString& hash)>;
    void setFileDescriber(FileDescriber describer) { m_fileDescriber = std::move(describer); }

    // Whether a call may go from one user to another: empty when it may, else
    // the "call.ack" status that refuses it (the test server checks friendship).
    using CallGate = std::function<QString(qint64 fromUid, qint64 toUid)>;
    void setCallGate(CallGate gate) { m_callGate = std::move(gate); }

    // Sends the packet encrypted to every signed-in connection of uid; the
    // number of connections reached.
    int pushToUid(qint64 uid, const OvJson& packet);
    // The key of uid's first signed-in connection, for a caller that frames packets
    // for that connection itself (a benchmark feeding the client's socket).
    std::optional<QByteArray> sessionKeyOf(qint64 uid) const;
    // Sends the text as it is (no encryption) to every signed-in connection of uid.
    int sendRawToUid(qint64 uid, const QString& text);
    // Sends a byte frame as it is to every signed-in connection of uid.
    int sendBinaryToUid(qint64 uid, const QByteArray& bytes);
    // Closes every connection of uid (all connections when uid is null).
    void dropConnections(std::optional<qint64> uid = std::nullopt);

    int openConnections() const; // open sockets, signed in or not
    int signedInConnections(qint64 uid) const;
    int acceptedConnections() const { return m_accepted; }
    int pingsReceived() const { return m_pings; }
    // The close code of each connection that has ended, in order: the code of the
    // client's close frame, or 1006 when it was cut without one.
    const QList<int>& closeCodes() const { return m_closeCodes; }
    QList<ReceivedPacket> received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

Q_SIGNALS:
    void packetReceived(std::optional<qint64> uid, const OvJson& packet);
    void signedIn(qint64 uid);
    // The last signed-in connection of uid has closed.
    void signedOut(qint64 uid);

private:
    struct Peer {
        QPointer<QWebSocket> socket;
        std::optional<QByteArray> key;
        std::optional<qint64> uid;
    };

    void accept();
    void onText(QWebSocket* socket, const QString& frame);
    void handlePacket(Peer& peer, const OvJson& packet);
    void handleMessage(Peer& peer, const OvJson& packet, bool isFile);
    // "typing.start" / "typing.stop" of a member, passed on to the room's other members with its "uid".
    void relayTyping(Peer& peer, const OvJson& packet);
    // A call packet passed on to its target (an invite acknowledged to its sender).
    void relayCall(Peer& peer, const OvJson& packet);
    void send(Peer& peer, const OvJson& packet, bool encrypted);
    OvJson quotePreview(qint64 mid, const QString& key) const;
    Peer* peerOf(QWebSocket* socket);
    int forEachSignedIn(qint64 uid, const std::function<void(Peer&)>& action);

    const ServerCrypto& m_crypto;
    TestData& m_data;
    QuotePreviewer m_quotePreviewer;
    FileDescriber m_fileDescriber;
    CallGate m_callGate;
    TokenStore& m_tokens;
    QWebSocketServer* m_server = nullptr;
    QList<Peer> m_peers;
    Behaviour m_behaviour;
    std::optional<Chaos> m_chaos;
    std::mt19937 m_chaosRandom;
    ChaosCounts m_chaosCounts;
    QList<ReceivedPacket> m_received;
    int m_accepted = 0;
    int m_pings = 0;
    QList<int> m_closeCodes;
    QSet<QWebSocket*> m_cut; // connections that failed before they ended
};

} // namespace ovtest
