#include "api/ov_sealed_envelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <string>

// The envelope's values are base64 texts, which need no escaping, so the
// request is written directly and the reply read with Qt's JSON parser: for
// large bodies (file chunks) both are many times faster than a general JSON
// library's string handling.
namespace {

[[noreturn]] void unreadable(const std::string& detail)
{
    throw OvCryptoError("encrypted reply could not be read: " + detail);
}

// The bytes of a base64 text field of the reply.
QByteArray decodeBase64Field(const QJsonObject& reply, const char* key)
{
    const std::string quoted = std::string(1, '"') + key + '"';
    const QJsonValue value = reply.value(QLatin1StringView(key));
    if (value.isUndefined()) unreadable(quoted + " is missing");
    if (!value.isString()) unreadable(quoted + " is not a text");
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) unreadable(quoted + " is not valid base64");
    return decoded.decoded;
}

} // namespace

namespace OvEnvelope {

OvSealedEnvelope seal(const QByteArray& innerJsonUtf8, const OvRsaPublicKey& serverKey)
{
    OvSealedEnvelope sealed;
    sealed.aesKey = OvCrypto::generateAesKey();
    const QByteArray iv = OvCrypto::generateIv();
    const QByteArray content = OvCrypto::aesEncrypt(innerJsonUtf8, sealed.aesKey, iv);
    const QByteArray wrappedKey = OvCrypto::rsaEncrypt(sealed.aesKey, serverKey);

    const QByteArray contentText = content.toBase64();
    QByteArray& out = sealed.envelope;
    out.reserve(contentText.size() + 512);
    out.append(R"({"iv":")").append(iv.toBase64());
    out.append(R"(","key":")").append(wrappedKey.toBase64());
    out.append(R"(","content":")").append(contentText).append(R"("})");
    return sealed;
}

QString open(const QByteArray& replyBody, const QByteArray& aesKey)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(replyBody, &error);
    if (error.error != QJsonParseError::NoError) unreadable("the body is not JSON");
    if (!document.isObject()) unreadable("the body is not a JSON object");
    const QJsonObject reply = document.object();

    const QByteArray iv = decodeBase64Field(reply, "iv");
    const QByteArray content = decodeBase64Field(reply, "content");
    if (iv.size() != 16) unreadable("\"iv\" is not 16 bytes");
    try {
        return OvCrypto::aesDecrypt(content, aesKey, iv);
    } catch (const OvCryptoError&) {
        // Padding, length and UTF-8 failures all read the same to the caller.
        unreadable("decryption failed");
    }
}

} // namespace OvEnvelope
