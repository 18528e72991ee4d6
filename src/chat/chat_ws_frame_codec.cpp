#include "chat/chat_ws_frame_codec.h"

#include "api/ov_crypto.h"
#include "base/ov_json.h"

#include <QStringDecoder>

namespace {

std::optional<QByteArray> strictBase64(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty()) return std::nullopt;
    // toLatin1 maps characters outside Latin-1 to '?', which the decoder refuses.
    return *decoded;
}

} // namespace

QString ChatWsFrameCodec::encrypt(const QString& packetText, const QByteArray& key)
{
    const QByteArray iv = OvCrypto::generateIv();
    const QByteArray cipher = OvCrypto::aesEncrypt(packetText, key, iv);
    OvJson frame = OvJson::object();
    frame["iv"] = iv.toBase64().toStdString();
    frame["content"] = cipher.toBase64().toStdString();
    return dumpJson(frame);
}

std::optional<QString> ChatWsFrameCodec::tryDecrypt(const QString& frame, const std::optional<QByteArray>& key)
{
    if (!key) return std::nullopt;
    const std::optional<OvJson> json = parseJson(frame);
    if (!json || !json->is_object()) return std::nullopt;
    const std::optional<QString> ivText = jsonString(*json, "iv");
    const std::optional<QString> contentText = jsonString(*json, "content");
    if (!ivText || !contentText) return std::nullopt;
    const std::optional<QByteArray> iv = strictBase64(*ivText);
    const std::optional<QByteArray> content = strictBase64(*contentText);
    if (!iv || !content) return std::nullopt;
    try {
        return OvCrypto::aesDecrypt(*content, *key, *iv);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> ChatWsFrameCodec::decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
