#pragma once

#include "base/ov_json.h"

#include <QByteArray>

#include <optional>

namespace ovtest {

class ServerCrypto;

// The encrypted envelope on the server side. A request is {"iv", "key",
// "content"} (base64): the AES key wrapped with RSA-OAEP, the inner JSON body
// under AES-256-CBC. A reply is {"iv", "content"} under the request's key.
// The scheme has no MAC: every way a request can fail to decode is reported
// the same way (nullopt), never told apart to the sender.
class EnvelopeCodec
{
public:
    struct Request {
        QByteArray aesKey; // 32 bytes
        OvJson inner;      // a JSON object, keys in their order
    };

    static std::optional<Request> decode(const ServerCrypto& crypto, const QByteArray& body);
    // The JSON reply body for text (JSON or a bare word) under the request's key and a fresh IV.
    static QByteArray encodeReply(const QByteArray& text, const QByteArray& aesKey);
};

} // namespace ovtest
