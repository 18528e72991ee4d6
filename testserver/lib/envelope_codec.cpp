/*
 * Opens encrypted request envelopes and seals the replies to them. Decoding works from the outside
 * in: the JSON fields, then the RSA-wrapped AES key, then the content under that key, and finally
 * the inner JSON object. The unwrapped key is handed back with the inner object, because the reply
 * has to be sealed with it.
 */
#include "envelope_codec.h"

#include "server_crypto.h"

namespace ovtest {

namespace {

std::optional<QByteArray> base64Field(const OvJson& object, const char* key)
{
    const std::optional<QString> text = jsonString(object, key);
    if (!text) return std::nullopt;
    // Strict decoding: one character outside the base64 alphabet refuses the whole field instead
    // of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::Base64Encoding |
                                                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<EnvelopeCodec::Request> EnvelopeCodec::decode(const ServerCrypto& crypto, const QByteArray& body)
{
    const std::optional<OvJson> envelope = parseJson(body);
    if (!envelope || !envelope->is_object()) return std::nullopt;
    const auto iv = base64Field(*envelope, "iv");
    const auto wrappedKey = base64Field(*envelope, "key");
    const auto content = base64Field(*envelope, "content");
    // CBC needs an IV of exactly one AES block, 16 bytes; other lengths are refused before the
    // costlier RSA step.
    if (!iv || !wrappedKey || !content || iv->size() != 16) return std::nullopt;
    const auto key = crypto.rsaDecrypt(*wrappedKey);
    if (!key || key->size() != 32) return std::nullopt;
    const auto plain = ServerCrypto::aesDecrypt(*content, *key, *iv);
    if (!plain) return std::nullopt;
    std::optional<OvJson> inner = parseJson(*plain);
    if (!inner || !inner->is_object()) return std::nullopt;
    return Request{*key, std::move(*inner)};
}

QByteArray EnvelopeCodec::encodeReply(const QByteArray& text, const QByteArray& aesKey)
{
    const QByteArray iv = ServerCrypto::randomBytes(16);
    const QByteArray cipher = ServerCrypto::aesEncrypt(text, aesKey, iv).value_or(QByteArray());
    OvJson reply = OvJson::object();
    reply["iv"] = iv.toBase64().toStdString();
    reply["content"] = cipher.toBase64().toStdString();
    return dumpJsonBytes(reply);
}

} // namespace ovtest
