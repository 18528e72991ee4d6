#pragma once

// A second account on the test server's real-time side, spoken to the letter
// of the packet protocol without the program's own services: it exchanges a
// key, signs in with a token, sends "message.plain" packets and keeps every
// packet the server pushes to it. Header only.

#include "api/ov_crypto.h"
#include "base/ov_json.h"
#include "chat/chat_ws_frame_codec.h"
#include "test_server.h"
#include "ws_server.h"

#include <QList>
#include <QTest>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace wspeer {

class Peer
{
public:
    // Connects to the server's socket as uid and waits for the sign-in.
    bool connect(ovtest::TestServer& server, qint64 uid)
    {
        m_signedIn = false;
        m_socket = std::make_unique<QWebSocket>();
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                         [this](const QString& frame) { onFrame(frame); });
        m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.wsPort())));
        if (!QTest::qWaitFor([&] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 5000)) return false;
        m_key = OvCrypto::generateAesKey();
        const QByteArray wrapped = OvCrypto::rsaEncrypt(*m_key, OvCrypto::parseRsaPublicKey(server.publicKeyPem()));
        OvJson keyPacket = OvJson::object();
        keyPacket["type"] = "REQ.UPDATE_AES_KEY";
        keyPacket["aes_key"] = wrapped.toBase64().toStdString();
        m_socket->sendTextMessage(dumpJson(keyPacket));
        OvJson login = OvJson::object();
        login["type"] = "AUTH.LOGIN";
        login["token"] = toStd(server.issueToken(uid));
        send(login);
        return QTest::qWaitFor([&] { return m_signedIn; }, 5000);
    }

    void send(const OvJson& packet) { m_socket->sendTextMessage(ChatWsFrameCodec::encrypt(dumpJson(packet), *m_key)); }

    // A text (a reply when quote > 0) to "U<uid>" or "G<gid>".
    void sendText(const QString& sendTo, const QString& text, const QString& clientMid, qint64 quote = -1)
    {
        OvJson content = OvJson::object();
        content["plain"] = toStd(text);
        content["send_to"] = toStd(sendTo);
        content["quote"] = quote;
        OvJson packet = OvJson::object();
        packet["type"] = "message.plain";
        packet["content"] = std::move(content);
        packet["client_mid"] = toStd(clientMid);
        send(packet);
    }

    // A file message of the stored file with that hash to "U<uid>" or "G<gid>".
    void sendFile(const QString& sendTo, const QString& hash, const QString& clientMid)
    {
        OvJson content = OvJson::object();
        content["file_hashes"] = OvJson::array({toStd(hash)});
        content["send_to"] = toStd(sendTo);
        OvJson packet = OvJson::object();
        packet["type"] = "message.file";
        packet["content"] = std::move(content);
        packet["client_mid"] = toStd(clientMid);
        send(packet);
    }

    // The first packet received (now or within the time) that matches.
    std::optional<OvJson> waitFor(const std::function<bool(const OvJson&)>& match, int timeoutMs = 5000)
    {
        std::optional<OvJson> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const OvJson& packet : std::as_const(m_packets)) {
                    if (match(packet)) {
                        found = packet;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The pushed "MESSAGE.NEW" message object whose content is text.
    std::optional<OvJson> waitForMessage(const QString& text, int timeoutMs = 5000)
    {
        const std::optional<OvJson> packet = waitFor(
            [&](const OvJson& p) {
                if (jsonString(p, "type") != QLatin1String("MESSAGE.NEW")) return false;
                const auto message = p.find("message");
                return message != p.end() && message->is_object() && jsonString(*message, "content") == text;
            },
            timeoutMs);
        if (!packet) return std::nullopt;
        return packet->at("message");
    }
    // The acknowledgement of a client message id.
    std::optional<OvJson> waitForAck(const QString& clientMid, int timeoutMs = 5000)
    {
        return waitFor(
            [&](const OvJson& p) {
                return jsonString(p, "type") == QLatin1String("message.ack") &&
                       jsonString(p, "client_mid") == clientMid;
            },
            timeoutMs);
    }

    const QList<OvJson>& packets() const { return m_packets; }
    // Ends the connection with a close frame, as a program that quits does.
    void close()
    {
        if (m_socket) m_socket->close();
    }
    // Runs for every packet received from now on.
    void setOnPacket(std::function<void(const OvJson&)> onPacket) { m_onPacket = std::move(onPacket); }

private:
    void onFrame(const QString& frame)
    {
        std::optional<QString> text = ChatWsFrameCodec::tryDecrypt(frame, m_key);
        if (!text) text = frame; // the plain sign-in answer
        const std::optional<OvJson> packet = parseJson(*text);
        if (!packet || !packet->is_object()) return;
        if (jsonString(*packet, "type") == QLatin1String("AUTH.LOGIN_SUCCEEDED")) m_signedIn = true;
        m_packets.append(*packet);
        if (m_onPacket) m_onPacket(*packet);
    }

    std::unique_ptr<QWebSocket> m_socket;
    std::optional<QByteArray> m_key;
    bool m_signedIn = false;
    QList<OvJson> m_packets;
    std::function<void(const OvJson&)> m_onPacket;
};

} // namespace wspeer
