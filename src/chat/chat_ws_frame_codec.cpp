/*
 * Turns packet texts into encrypted frames and frames back into packets. For reading, the two
 * texts of the frame are picked out by a small scanner or, failing that, by the JSON parser, then
 * decoded from base64, decrypted in place and checked as UTF-8. A step that fails yields nullopt
 * instead of an exception, so the caller can go on to treat the frame as plain text. No state is
 * kept between frames; the key comes in with each call.
 */
#include "chat/chat_ws_frame_codec.h"

#include "api/ov_crypto.h"
#include "base/ov_json.h"

#include <QStringDecoder>
#include <QStringView>

namespace {

std::optional<QByteArray> strictBase64(QByteArray text)
{
    // Qt decodes an empty text successfully to empty bytes, so it is refused here. The abort
    // option matters too: by default Qt skips invalid characters and returns whatever is left.
    if (text.isEmpty()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(std::move(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

// The two texts of a frame as the server writes it.
struct FrameFields {
    QByteArray iv;
    QByteArray content;
};

bool isJsonSpace(QChar c)
{
    // The four whitespace characters JSON permits; QChar::isSpace would also accept ones a parser
    // rejects.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isBase64Char(QChar c)
{
    // '=' passes at any position here; misplaced padding is caught later by strictBase64.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' || u == u'/' ||
           u == u'=';
}

// The frame read without a JSON parser when it is exactly an object of the two
// members "iv" and "content" (in either order) whose texts hold only base64
// characters: then a parser reads the same two texts. Anything else (escapes,
// other members, a repeated member) is left to the parser: nullopt.
std::optional<FrameFields> plainFrameFields(QStringView frame)
{
    qsizetype at = 0;
    const qsizetype size = frame.size();
    const auto skipSpace = [&] {
        while (at < size && isJsonSpace(frame[at]))
            ++at;
    };
    const auto expect = [&](char16_t c) {
        // On a mismatch the skipped whitespace stays consumed, which does no harm because the
        // callers give up at once.
        skipSpace();
        if (at >= size || frame[at] != c) return false;
        ++at;
        return true;
    };
    // The characters of a string up to its closing quote; nullopt at a character outside `allowed`.
    const auto quoted = [&](bool (*allowed)(QChar)) -> std::optional<QStringView> {
        if (!expect(u'"')) return std::nullopt;
        const qsizetype start = at;
        while (at < size && frame[at] != u'"') {
            // A backslash is in neither allowed set, so a text with an escape ends the scan and
            // goes to the parser.
            if (!allowed(frame[at])) return std::nullopt;
            ++at;
        }
        if (at >= size) return std::nullopt;
        // The length is taken before at steps over the closing quote: for "iv" with its opening
        // quote at 1, start is 2 and at is 4, giving length 2 and leaving at on 5.
        return frame.sliced(start, at++ - start);
    };
    const auto isKeyChar = [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; };

    if (!expect(u'{')) return std::nullopt;
    std::optional<QStringView> iv;
    std::optional<QStringView> content;
    for (int member = 0; member < 2; ++member) {
        if (member == 1 && !expect(u',')) return std::nullopt;
        const std::optional<QStringView> key = quoted(isKeyChar);
        if (!key || !expect(u':')) return std::nullopt;
        const std::optional<QStringView> value = quoted(isBase64Char);
        if (!value) return std::nullopt;
        // The !iv and !content tests turn away a repeated name. Two passes without a return
        // therefore leave both values set, which the dereferences at the end depend on.
        if (*key == u"iv" && !iv) {
            iv = value;
        } else if (*key == u"content" && !content) {
            content = value;
        } else {
            return std::nullopt;
        }
    }
    if (!expect(u'}')) return std::nullopt;
    skipSpace();
    if (at != size) return std::nullopt;
    return FrameFields{iv->toLatin1(), content->toLatin1()};
}

std::optional<FrameFields> frameFields(const QString& frame)
{
    if (std::optional<FrameFields> fields = plainFrameFields(frame)) return fields;
    const std::optional<OvJson> json = parseJson(frame);
    if (!json || !json->is_object()) return std::nullopt;
    const std::optional<QString> ivText = jsonString(*json, "iv");
    const std::optional<QString> contentText = jsonString(*json, "content");
    if (!ivText || !contentText) return std::nullopt;
    // toLatin1 maps characters outside Latin-1 to '?', which the decoder refuses.
    return FrameFields{ivText->toLatin1(), contentText->toLatin1()};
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

std::optional<QByteArray> ChatWsFrameCodec::tryDecryptUtf8(const QString& frame, const std::optional<QByteArray>& key)
{
    if (!key) return std::nullopt;
    std::optional<FrameFields> fields = frameFields(frame);
    if (!fields) return std::nullopt;
    const std::optional<QByteArray> iv = strictBase64(std::move(fields->iv));
    std::optional<QByteArray> content = strictBase64(std::move(fields->content));
    if (!iv || !content) return std::nullopt;
    try {
        // The plain text replaces the cipher text in the same buffer, hence content is not const.
        OvCrypto::aesDecryptInPlace(*content, *key, *iv);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A wrong key can produce valid padding by chance; most such garbage fails here.
    if (!QByteArrayView(*content).isValidUtf8()) return std::nullopt;
    return content;
}

std::optional<QString> ChatWsFrameCodec::tryDecrypt(const QString& frame, const std::optional<QByteArray>& key)
{
    const std::optional<QByteArray> plain = tryDecryptUtf8(frame, key);
    if (!plain) return std::nullopt;
    try {
        return OvCrypto::utf8Text(*plain);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> ChatWsFrameCodec::decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
