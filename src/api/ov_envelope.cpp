/*
 * Seals a JSON request with hybrid encryption and opens the reply to it. seal encrypts the text
 * with a fresh AES key and wraps that key with the server's RSA key; it returns the plain AES key
 * beside the envelope, because open needs it for the reply. The reply brings its own IV and
 * content, and open reads no wrapped key from it.
 */
#include "api/ov_envelope.h"

#include "base/ov_json.h"

#include <string>

namespace {

std::string base64(const QByteArray& data)
{
    return data.toBase64().toStdString();
}

[[noreturn]] void unreadable(const std::string& detail)
{
    throw OvCryptoError("encrypted reply could not be read: " + detail);
}

// The bytes of a base64 text field of the reply.
QByteArray decodeBase64Field(const OvJson& reply, const char* key)
{
    const std::string quoted = std::string(1, '"') + key + '"';
    const auto it = reply.find(key);
    if (it == reply.end()) unreadable(quoted + " is missing");
    if (!it->is_string()) unreadable(quoted + " is not a text");
    const std::string& text = it->get_ref<const std::string&>();
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) unreadable(quoted + " is not valid base64");
    return decoded.decoded;
}

} // namespace

namespace OvEnvelope {

OvSealedEnvelope seal(const QByteArray& innerJsonUtf8, const OvRsaPublicKey& serverKey)
{
    OvSealedEnvelope sealed;
    // Key and IV are new for each envelope, so the caller has to keep this key until the matching
    // reply is opened.
    sealed.aesKey = OvCrypto::generateAesKey();
    const QByteArray iv = OvCrypto::generateIv();
    const QByteArray content = OvCrypto::aesEncrypt(innerJsonUtf8, sealed.aesKey, iv);
    const QByteArray wrappedKey = OvCrypto::rsaEncrypt(sealed.aesKey, serverKey);

    OvJson envelope = OvJson::object();
    envelope["iv"] = base64(iv);
    envelope["key"] = base64(wrappedKey);
    envelope["content"] = base64(content);
    sealed.envelope = dumpJsonBytes(envelope);
    return sealed;
}

QString open(const QByteArray& replyBody, const QByteArray& aesKey)
{
    const std::optional<OvJson> reply = parseJson(replyBody);
    if (!reply) unreadable("the body is not JSON");
    if (!reply->is_object()) unreadable("the body is not a JSON object");

    const QByteArray iv = decodeBase64Field(*reply, "iv");
    const QByteArray content = decodeBase64Field(*reply, "content");
    // Checked ahead of aesDecrypt so that a wrong IV length gets its own message; inside the try
    // it would become "decryption failed".
    if (iv.size() != 16) unreadable("\"iv\" is not 16 bytes");
    try {
        return OvCrypto::aesDecrypt(content, aesKey, iv);
    } catch (const OvCryptoError&) {
        // Padding, length and UTF-8 failures all read the same to the caller.
        unreadable("decryption failed");
    }
}

} // namespace OvEnvelope
