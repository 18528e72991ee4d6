/*
 * Runs a WebSocket endpoint that turns frames into packets, answers them and relays them between
 * signed-in users. A frame passes from onText(), which decrypts it, to handlePacket(), which picks
 * a handler by type; replies and pushes go back out through send(). The peer list is the shared
 * state: a connection gains its key first and its user id at sign-in, and the handlers for
 * messages, typing and calls run only once that id is set. Messages, users and groups live in the
 * shared TestData, and tokens are checked against the TokenStore.
 */
#include "ws_server.h"

#include "envelope_codec.h"
#include "server_crypto.h"
#include "test_data.h"
#include "token_store.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTestServerWs, "TestServer.ws")

namespace ovtest {

namespace {

// Decodes strictly: one character outside the base64 alphabet yields nothing instead of a
// shortened result. Text beyond Latin-1 fails too, since toLatin1() turns such characters into
// ones the decoder rejects.
std::optional<QByteArray> base64Member(const OvJson& object, const char* key)
{
    const std::optional<QString> text = jsonString(object, key);
    if (!text) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// A number written with a fraction, such as 5.0, or as a string, such as "5", counts as absent,
// because only JSON integers are accepted.
std::optional<qint64> integerMember(const OvJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

} // namespace

WsServer::WsServer(const ServerCrypto& crypto, TestData& data, TokenStore& tokens, QObject* parent)
    : QObject(parent), m_crypto(crypto), m_data(data), m_tokens(tokens)
{}

WsServer::~WsServer()
{
    close();
}

bool WsServer::listen(quint16 port)
{
    // Closing first lets listen() be called again on a running server. When binding fails, the
    // second close() removes the new listener, so port() returns 0 afterwards.
    close();
    m_server = new QWebSocketServer(QStringLiteral("Orvane test server"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &WsServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcTestServerWs) << "WebSocket listener cannot bind 127.0.0.1 port" << port << ":"
                                  << m_server->errorString();
        close();
        return false;
    }
    return true;
}

void WsServer::close()
{
    // The peers are closed separately because accept() makes them children of this object, so
    // deleting the listener does not end them.
    dropConnections();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

quint16 WsServer::port() const
{
    // After listen(0) the system picks a free port, and this is how a caller learns which one.
    return m_server ? m_server->serverPort() : 0;
}

void WsServer::accept()
{
    // One signal may stand for several queued connections, so the queue is drained until it
    // returns null.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        // The listener owns its pending sockets; taking over the parent keeps them alive when the
        // listener is deleted.
        socket->setParent(this);
        ++m_accepted;
        // A new peer has neither key nor user id. The key must come first, as a sign-in is read
        // only from an encrypted frame.
        m_peers.append(Peer{socket, std::nullopt, std::nullopt});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& frame) { onText(socket, frame); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray& frame) { onText(socket, QString::fromUtf8(frame)); });
        // A connection cut without a close frame shows as an error before its end.
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, socket] { m_cut.insert(socket); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // remove() both tells whether the socket had failed and clears the mark, so a later
            // socket at the same address does not inherit it.
            m_closeCodes.append(m_cut.remove(socket) ? int(QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                                                     : int(socket->closeCode()));
            std::optional<qint64> uid;
            // The user id is copied out before the peer is removed, because the check below must
            // count only the connections that remain. With two connections of one user, the first
            // to close emits nothing and the second emits signedOut.
            if (const Peer* peer = peerOf(socket)) uid = peer->uid;
            m_peers.removeIf([socket](const Peer& peer) { return peer.socket == socket || !peer.socket; });
            socket->deleteLater();
            if (uid && signedInConnections(*uid) == 0) Q_EMIT signedOut(*uid);
        });
    }
}

// The pointer leads into m_peers, so it must not be kept across an append or a removal there.
WsServer::Peer* WsServer::peerOf(QWebSocket* socket)
{
    for (Peer& peer : m_peers) {
        if (peer.socket == socket) return &peer;
    }
    return nullptr;
}

void WsServer::onText(QWebSocket* socket, const QString& frame)
{
    Peer* peer = peerOf(socket);
    if (!peer) return;
    const std::optional<OvJson> json = parseJson(frame);
    if (!json || !json->is_object()) return;

    // A frame with both members is treated as encrypted whatever else it holds. Failure at any
    // step, from base64 to the inner JSON, drops the frame without an answer and leaves the
    // connection open.
    if (json->contains("iv") && json->contains("content")) {
        if (!peer->key) return; // no key exchanged yet: nothing can be read
        const std::optional<QByteArray> iv = base64Member(*json, "iv");
        const std::optional<QByteArray> content = base64Member(*json, "content");
        if (!iv || !content) return;
        const std::optional<QByteArray> plain = ServerCrypto::aesDecrypt(*content, *peer->key, *iv);
        if (!plain) return;
        const std::optional<OvJson> packet = parseJson(*plain);
        if (packet && packet->is_object()) handlePacket(*peer, *packet);
        return;
    }
    // The key exchange is the only packet read without encryption.
    if (jsonString(*json, "type") != QLatin1String("REQ.UPDATE_AES_KEY")) return;
    const std::optional<QByteArray> wrapped = base64Member(*json, "aes_key");
    if (!wrapped) return;
    const std::optional<QByteArray> key = m_crypto.rsaDecrypt(*wrapped);
    // AES-256 needs exactly 32 bytes; a key of another size is refused and any earlier key stays
    // in use. A later good exchange replaces the key but keeps the signed-in user.
    if (!key || key->size() != 32) {
        qCDebug(lcTestServerWs) << "key exchange refused: the wrapped key does not decrypt to 32 bytes";
        return;
    }
    peer->key = *key;
}

// Handles one decrypted packet. It is recorded before any check, so refused and unknown packets
// show up in received() too, while packetReceived is emitted last, after the packet has taken
// effect.
void WsServer::handlePacket(Peer& peer, const OvJson& packet)
{
    m_received.append(ReceivedPacket{peer.uid, packet});
    // Taken before the sign-in branch can change it, so a connection's first AUTH.LOGIN is
    // reported without a user id.
    const std::optional<qint64> uidBefore = peer.uid;
    const std::optional<QString> type = jsonString(packet, "type");

    if (type == QLatin1String("AUTH.LOGIN")) {
        std::optional<qint64> uid;
        // The mere presence of "token" selects this branch, so a bad or expired token does not
        // fall back to uid and password in the same packet.
        if (packet.contains("token")) {
            const std::optional<QString> token = jsonString(packet, "token");
            if (token) {
                const TokenStore::Lookup lookup = m_tokens.lookup(*token);
                if (lookup.state == TokenStore::State::Valid) uid = lookup.uid;
            }
        } else {
            const std::optional<qint64> claimed = integerMember(packet, "uid");
            const std::optional<QString> password = jsonString(packet, "password");
            if (claimed && password && m_data.checkPassword(*claimed, *password)) uid = claimed;
        }
        if (!uid || m_behaviour.ignoreLogin) {
            qCDebug(lcTestServerWs) << "sign-in refused (silence)";
        } else {
            // Only a successful sign-in writes the id; a refused second attempt leaves the earlier
            // user signed in on this connection.
            peer.uid = uid;
            if (m_behaviour.beforeLoginReply) send(peer, *m_behaviour.beforeLoginReply, true);
            OvJson reply = OvJson::object();
            reply["type"] = "AUTH.LOGIN_SUCCEEDED";
            send(peer, reply, m_behaviour.encryptLoginReply);
            Q_EMIT signedIn(*uid);
        }
    } else if (type == QLatin1String("PING")) {
        ++m_pings;
        if (m_behaviour.answerPings) {
            OvJson reply = OvJson::object();
            reply["type"] = "PONG";
            send(peer, reply, m_behaviour.encryptPong);
        }
    } else if (peer.uid && (type == QLatin1String("message.plain") || type == QLatin1String("message.file"))) {
        handleMessage(peer, packet, type == QLatin1String("message.file"));
    } else if (peer.uid && (type == QLatin1String("typing.start") || type == QLatin1String("typing.stop"))) {
        relayTyping(peer, packet);
    } else if (peer.uid && type && type->startsWith(QLatin1String("call."))) {
        relayCall(peer, packet);
    }
    Q_EMIT packetReceived(uidBefore, packet);
}

// Stores one message and fans it out. The order matters: forced failures come first, then repeated
// client ids, then random faults, and only then validation, storage, acknowledgement and pushes.
// Every refusal returns before addMessage(), so a refused message leaves nothing stored.
void WsServer::handleMessage(Peer& peer, const OvJson& packet, bool isFile)
{
    const qint64 sender = *peer.uid;
    const std::optional<QString> clientMid = jsonString(packet, "client_mid");
    bool withholdThis = false;
    // Captures by reference, so withholdThis takes effect although it is set much later. A
    // repeated message is acknowledged while it is still false, which lets a client resend after a
    // randomly withheld acknowledgement and get its answer. Without a client_mid there is nothing
    // to match an answer to, so none is sent.
    const auto acknowledge = [&](OvJson ack) {
        if (!clientMid || m_behaviour.withholdAcks || withholdThis) return;
        ack["type"] = "message.ack";
        ack["client_mid"] = toStd(*clientMid);
        send(peer, ack, true);
    };
    // Refusals ignore both ways of withholding, so a client with a client_mid still hears of a
    // failure when successes go unanswered.
    const auto refuse = [&](const QString& error) {
        if (!clientMid) return;
        OvJson ack = OvJson::object();
        ack["type"] = "message.ack";
        ack["client_mid"] = toStd(*clientMid);
        ack["status"] = "failed";
        ack["error"] = toStd(error);
        send(peer, ack, true);
    };
    if (m_behaviour.failAcksWith) {
        refuse(*m_behaviour.failAcksWith);
        return;
    }
    // A client id the sender used before names the message it sent then (over either
    // door): acknowledged again, never stored or pushed twice.
    if (clientMid && !clientMid->isEmpty()) {
        if (const std::optional<qint64> earlierMid = m_data.midOfClientMid(sender, *clientMid)) {
            const TestMessage* earlier = m_data.message(*earlierMid);
            const auto content = packet.find("content");
            const QString sendTo = content != packet.end() && content->is_object()
                                       ? jsonString(*content, "send_to").value_or(QString())
                                       : QString();
            // The same client id aimed at another room is a conflict, not a repeat: an id first
            // used for "U7" and now sent with "G3" fails, and nothing is stored.
            if (!earlier || earlier->room != sendTo) return refuse(QStringLiteral("client_mid_conflict"));
            OvJson ack = OvJson::object();
            ack["mid"] = earlier->mid;
            ack["room_seq"] = earlier->seq;
            ack["status"] = "sent";
            acknowledge(ack);
            return;
        }
    }
    bool withhold = false;
    bool drop = false;
    if (m_chaos) {
        std::uniform_real_distribution<double> roll(0.0, 1.0);
        // All three values are drawn before any is used, so a failed message consumes as many
        // random numbers as a handled one and the later faults keep their places. The values lie
        // in [0, 1): a probability of 0 never triggers, and with failAck 0.1 a roll of 0.05
        // refuses the message while 0.5 lets it through.
        const double failRoll = roll(m_chaosRandom);
        const double withholdRoll = roll(m_chaosRandom);
        const double dropRoll = roll(m_chaosRandom);
        if (failRoll < m_chaos->failAck) {
            ++m_chaosCounts.failedAcks;
            refuse(QStringLiteral("rate_limited"));
            return;
        }
        withhold = withholdRoll < m_chaos->withholdAck;
        drop = dropRoll < m_chaos->dropSocket;
    }

    const auto content = packet.find("content");
    if (content == packet.end() || !content->is_object()) return refuse(QStringLiteral("invalid_message"));
    const QString sendTo = jsonString(*content, "send_to").value_or(QString());
    const QString key = TestData::conversationKey(sender, sendTo);
    QList<qint64> recipients;
    // The first letter selects the kind of room and the rest is its number: "G12" is group 12,
    // which the sender must belong to. Group recipients include the sender, who is skipped when
    // pushing.
    if (sendTo.startsWith(u'G')) {
        const TestGroup* group = m_data.group(sendTo.mid(1).toLongLong());
        if (!group || !group->members.contains(sender)) return refuse(QStringLiteral("invalid_target"));
        recipients = group->members;
    } else if (!key.isEmpty()) {
        const qint64 peerUid = sendTo.mid(1).toLongLong();
        if (!m_data.user(peerUid)) return refuse(QStringLiteral("invalid_target"));
        recipients = {peerUid};
    }
    if (key.isEmpty()) return refuse(QStringLiteral("invalid_target"));

    TestMessage message;
    message.room = sendTo;
    message.senderUid = sender;
    message.clientMid = clientMid.value_or(QString());
    // Seconds with a fraction, so 1700000000123 ms becomes 1700000000.123.
    message.time = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (isFile) {
        const auto hashes = content->find("file_hashes");
        // Only the first hash is used; it becomes the message content, and further entries are
        // ignored.
        if (hashes == content->end() || !hashes->is_array() || hashes->empty() || !hashes->front().is_string())
            return refuse(QStringLiteral("invalid_message"));
        message.type = QStringLiteral("file");
        message.content = fromStd(hashes->front().get<std::string>());
    } else {
        message.content = jsonString(*content, "plain").value_or(QString());
    }
    // A reply names a message of the same conversation.
    if (const qint64 quote = integerMember(*content, "quote").value_or(-1); quote > 0) {
        const QList<TestMessage> messages = m_data.messages(key);
        const bool known = std::any_of(messages.cbegin(), messages.cend(), [quote](const TestMessage& m) {
            return m.mid == quote && m.type != QLatin1String("event");
        });
        if (!known) return refuse(QStringLiteral("invalid_quote"));
        message.quote = quote;
    }
    const qint64 mid = m_data.addMessage(message);
    if (mid < 0) return refuse(QStringLiteral("invalid_message"));
    qint64 seq = 0;
    // addMessage() returns only the message id, so the sequence number is read back from the
    // stored conversation.
    for (const TestMessage& stored : m_data.messages(key)) {
        if (stored.mid == mid) seq = stored.seq;
    }

    OvJson ack = OvJson::object();
    ack["mid"] = mid;
    ack["room_seq"] = seq;
    ack["status"] = "sent";
    // Set only now, after validation, so the counter below covers messages that were really
    // stored.
    withholdThis = withhold;
    if (withhold) ++m_chaosCounts.withheldAcks;
    acknowledge(ack);

    OvJson pushed = OvJson::object();
    pushed["event"] = isFile ? "message.file" : "message.plain";
    pushed["sender"] = "U" + std::to_string(sender);
    pushed["mid"] = mid;
    pushed["room_seq"] = seq;
    pushed["content"] = toStd(message.content);
    if (isFile) {
        pushed["file_hash"] = toStd(message.content);
        if (m_fileDescriber) {
            if (std::optional<OvJson> file = m_fileDescriber(message.content)) pushed["file"] = std::move(*file);
        }
    }
    if (message.quote > 0) {
        pushed["quote"] = message.quote;
        pushed["quote_preview"] = quotePreview(message.quote, key);
    }
    pushed["time_stamp"] = message.time;
    if (sendTo.startsWith(u'G')) pushed["group_id"] = sendTo.mid(1).toLongLong();
    OvJson newPacket = OvJson::object();
    newPacket["type"] = "MESSAGE.NEW";
    newPacket["message"] = std::move(pushed);
    // The sender's user id is skipped as a whole, so other connections of the same user do not get
    // the push either.
    for (qint64 recipient : std::as_const(recipients)) {
        if (recipient != sender) pushToUid(recipient, newPacket);
    }
    // Closing comes last so that the acknowledgement and the pushes are sent before the connection
    // ends.
    if (drop && peer.socket) {
        ++m_chaosCounts.drops;
        peer.socket->close();
    }
}

void WsServer::setChaos(std::optional<Chaos> chaos)
{
    m_chaos = chaos;
    m_chaosCounts = {};
    // Reseeding on each start makes a run repeatable, even when faults were already active with
    // the same seed.
    if (chaos) m_chaosRandom.seed(chaos->seed);
}

void WsServer::relayTyping(Peer& peer, const OvJson& packet)
{
    const qint64 sender = *peer.uid;
    const QString roomId = jsonString(packet, "room_id").value_or(QString());
    bool isNumber = false;
    // Drops the leading letter, so "G12" gives 12; an empty id or one like "Gx" is not a number
    // and the packet is ignored.
    const qint64 target = roomId.mid(1).toLongLong(&isNumber);
    if (!isNumber) return;
    QList<qint64> recipients;
    QString seenAs = roomId; // the room as the recipients name it
    if (roomId.startsWith(u'G')) {
        const TestGroup* group = m_data.group(target);
        if (!group || !group->members.contains(sender)) return;
        recipients = group->members;
    } else if (roomId.startsWith(u'U')) {
        if (!m_data.user(target) || target == sender) return;
        recipients = {target};
        // Each side names a direct room after the other: when user 5 types to "U7", user 7 must
        // see "U5".
        seenAs = QStringLiteral("U") + QString::number(sender);
    } else {
        return;
    }
    OvJson relayed = OvJson::object();
    relayed["type"] = packet.at("type");
    relayed["room_id"] = toStd(seenAs);
    relayed["uid"] = sender;
    // Only these optional members are copied, and absent ones stay absent; anything else the
    // client put in the packet is not relayed.
    for (const char* key : {"scope", "ts", "progress"}) {
        if (const auto it = packet.find(key); it != packet.end()) relayed[key] = *it;
    }
    for (qint64 recipient : std::as_const(recipients)) {
        if (recipient != sender) pushToUid(recipient, relayed);
    }
}

// Checks the call id, then the target, then the gate, and only then forwards. The gate is asked
// for invites alone, so answers, ICE packets and hangups need just a call id and an existing
// target other than the sender.
void WsServer::relayCall(Peer& peer, const OvJson& packet)
{
    static const QStringList relayed = {QStringLiteral("call.invite"), QStringLiteral("call.answer"),
                                        QStringLiteral("call.ice"), QStringLiteral("call.hangup")};
    const QString type = jsonString(packet, "type").value_or(QString());
    if (!relayed.contains(type)) return;
    const qint64 sender = *peer.uid;
    const std::optional<qint64> target = integerMember(packet, "target_uid");
    const std::optional<QString> callId = jsonString(packet, "call_id");
    const bool invite = type == QLatin1String("call.invite");
    // Does nothing unless the packet is an invite, so the returns below drop other failing call
    // packets silently.
    const auto acknowledge = [&](const char* status) {
        if (!invite) return;
        OvJson ack = OvJson::object();
        ack["type"] = "call.ack";
        ack["call_id"] = callId ? toStd(*callId) : std::string();
        ack["for"] = "call.invite";
        ack["status"] = status;
        send(peer, ack, true);
    };
    if (!callId || callId->isEmpty()) return acknowledge("invalid_call_id");
    if (!target || *target == sender || !m_data.user(*target)) return acknowledge("invalid_target");
    if (invite && m_callGate) {
        const QString refusal = m_callGate(sender, *target);
        if (!refusal.isEmpty()) {
            // The local byte array keeps the text behind the pointer alive until acknowledge() has
            // copied it into the JSON.
            const QByteArray status = refusal.toUtf8();
            return acknowledge(status.constData());
        }
    }
    OvJson forwarded = packet;
    // Overwrites any "from_uid" the client sent, so the target sees the id this connection signed
    // in with. The other members pass through unchanged.
    forwarded["from_uid"] = sender;
    if (pushToUid(*target, forwarded) == 0) return acknowledge("offline");
    acknowledge("ok");
}

// Uses the installed previewer when there is one; otherwise it searches the conversation. Stored
// type "text" is reported as "plain", and a message that is not found yields its id with "missing"
// set to true.
OvJson WsServer::quotePreview(qint64 mid, const QString& key) const
{
    if (m_quotePreviewer) return m_quotePreviewer(mid);
    OvJson preview = OvJson::object();
    preview["mid"] = mid;
    for (const TestMessage& quoted : m_data.messages(key)) {
        if (quoted.mid != mid) continue;
        preview["sender_uid"] = quoted.senderUid;
        preview["content"] = toStd(quoted.content);
        preview["content_type"] = toStd(quoted.type == QLatin1String("text") ? QStringLiteral("plain") : quoted.type);
        return preview;
    }
    preview["missing"] = true;
    return preview;
}

void WsServer::send(Peer& peer, const OvJson& packet, bool encrypted)
{
    if (!peer.socket) return;
    if (encrypted) {
        // An encrypted packet without a key is dropped, not sent in plain text.
        if (!peer.key) return;
        peer.socket->sendTextMessage(QString::fromUtf8(EnvelopeCodec::encodeReply(dumpJsonBytes(packet), *peer.key)));
    } else {
        peer.socket->sendTextMessage(dumpJson(packet));
    }
}

// Runs the action on each live connection of the user and returns how many there were. A peer that
// has not signed in has no id and so matches no uid, not even 0. The action must not add or remove
// peers, since the loop walks m_peers itself.
int WsServer::forEachSignedIn(qint64 uid, const std::function<void(Peer&)>& action)
{
    int reached = 0;
    for (Peer& peer : m_peers) {
        if (!peer.socket || peer.uid != uid) continue;
        action(peer);
        ++reached;
    }
    return reached;
}

std::optional<QByteArray> WsServer::sessionKeyOf(qint64 uid) const
{
    for (const Peer& peer : m_peers) {
        // A user with several connections has a different key on each if the clients chose so;
        // this one fits only the first match.
        if (peer.socket && peer.uid == uid && peer.key) return peer.key;
    }
    return std::nullopt;
}

int WsServer::pushToUid(qint64 uid, const OvJson& packet)
{
    return forEachSignedIn(uid, [&](Peer& peer) { send(peer, packet, true); });
}

int WsServer::sendRawToUid(qint64 uid, const QString& text)
{
    return forEachSignedIn(uid, [&](Peer& peer) { peer.socket->sendTextMessage(text); });
}

int WsServer::sendBinaryToUid(qint64 uid, const QByteArray& bytes)
{
    return forEachSignedIn(uid, [&](Peer& peer) { peer.socket->sendBinaryMessage(bytes); });
}

void WsServer::dropConnections(std::optional<qint64> uid)
{
    // Works on a copy because closing a socket can run the disconnected handler, which removes its
    // entry from m_peers. The weak pointers in the copy turn null if a socket is deleted
    // meanwhile.
    const QList<Peer> peers = m_peers;
    for (const Peer& peer : peers) {
        if (!peer.socket || (uid && peer.uid != uid)) continue;
        peer.socket->close();
    }
}

int WsServer::openConnections() const
{
    int count = 0;
    for (const Peer& peer : m_peers) {
        if (peer.socket) ++count;
    }
    return count;
}

int WsServer::signedInConnections(qint64 uid) const
{
    int count = 0;
    for (const Peer& peer : m_peers) {
        // The disconnected handler relies on this count after removing its own peer: zero means
        // the user's last connection is gone.
        if (peer.socket && peer.uid == uid) ++count;
    }
    return count;
}

} // namespace ovtest
