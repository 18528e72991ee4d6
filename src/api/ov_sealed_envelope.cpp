#include "api/ov_sealed_envelope.h"

#include "api/ov_base64.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// The envelope's values are base64 texts, which need no escaping, so the
// request is written directly into one buffer, and a reply of the usual shape
// (one flat object of plain texts) is read in place without a JSON tree. Any
// other reply goes through Qt's JSON parser, which also words every error.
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
    QByteArray decoded;
    if (!OvBase64::decode(value.toString().toStdString(), decoded)) unreadable(quoted + " is not valid base64");
    return decoded;
}

// The "iv" and "content" texts of a reply, found without building a tree.
struct ReplyFields {
    std::string_view iv;
    std::string_view content;
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads a reply that is one object whose members are all texts without escapes
// or characters outside printable ASCII, each of "iv" and "content" once.
// Anything else (nested values, numbers, escapes, other characters, a repeated
// field) answers none, and the caller reads the reply the general way.
std::optional<ReplyFields> scanFlatReply(const QByteArray& body)
{
    const char* p = body.constData();
    const char* const end = p + body.size();
    auto skipSpace = [&] {
        while (p < end && isJsonSpace(*p))
            ++p;
    };
    // A plain text starting at p (at its opening quote); p ends after it.
    auto plainText = [&](std::string_view& text) {
        if (p == end || *p != '"') return false;
        const char* const start = ++p;
        const auto* close = static_cast<const char*>(std::memchr(start, '"', static_cast<size_t>(end - start)));
        if (!close) return false;
        text = std::string_view(start, static_cast<size_t>(close - start));
        p = close + 1;
        return true;
    };
    auto isPrintableAscii = [](std::string_view text) {
        for (const char c : text) {
            if (c < 0x20 || c > 0x7e || c == '\\') return false;
        }
        return true;
    };

    ReplyFields fields;
    bool haveIv = false;
    bool haveContent = false;
    skipSpace();
    if (p == end || *p++ != '{') return std::nullopt;
    skipSpace();
    if (p != end && *p == '}') return std::nullopt; // missing fields: worded by the general path
    for (;;) {
        std::string_view key;
        std::string_view value;
        if (!plainText(key) || !isPrintableAscii(key)) return std::nullopt;
        skipSpace();
        if (p == end || *p++ != ':') return std::nullopt;
        skipSpace();
        if (!plainText(value)) return std::nullopt;
        if (key == "iv" || key == "content") {
            bool& seen = key == "iv" ? haveIv : haveContent;
            if (seen) return std::nullopt;
            seen = true;
            // Base64 digits only, which the decoder checks; a backslash is not one.
            (key == "iv" ? fields.iv : fields.content) = value;
        } else if (!isPrintableAscii(value)) {
            return std::nullopt;
        }
        skipSpace();
        if (p == end) return std::nullopt;
        const char next = *p++;
        if (next == '}') break;
        if (next != ',') return std::nullopt;
        skipSpace();
    }
    skipSpace();
    if (p != end || !haveIv || !haveContent) return std::nullopt;
    return fields;
}

// Decrypts `content` in place and reads it as UTF-8 text.
QString decrypt(QByteArray& content, const QByteArray& aesKey, const QByteArray& iv)
{
    if (iv.size() != 16) unreadable("\"iv\" is not 16 bytes");
    try {
        OvCrypto::aesDecryptInPlace(content, aesKey, iv);
        return OvCrypto::utf8Text(content);
    } catch (const OvCryptoError&) {
        // Padding, length and UTF-8 failures all read the same to the caller.
        unreadable("decryption failed");
    }
}

// A buffer each thread reuses for the cipher text of one envelope: fresh
// megabytes per request cost more (page faults) than the work on them. One
// that grew past kKeptScratchBytes is let go after use.
constexpr qsizetype kKeptScratchBytes = 4 * 1024 * 1024;

class ScratchBuffer
{
public:
    ScratchBuffer() : m_bytes(scratch()) {}
    ~ScratchBuffer()
    {
        if (m_bytes.capacity() > kKeptScratchBytes)
            m_bytes = QByteArray();
        else
            m_bytes.resize(0);
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    QByteArray& bytes() { return m_bytes; }

private:
    static QByteArray& scratch()
    {
        thread_local QByteArray buffer;
        return buffer;
    }
    QByteArray& m_bytes;
};

} // namespace

namespace OvEnvelope {

OvSealedEnvelope seal(const QByteArray& innerJsonUtf8, const OvRsaPublicKey& serverKey)
{
    OvSealedEnvelope sealed;
    sealed.aesKey = OvCrypto::generateAesKey();
    const QByteArray iv = OvCrypto::generateIv();
    ScratchBuffer scratch;
    QByteArray& content = scratch.bytes();
    OvCrypto::aesEncryptInto(innerJsonUtf8, sealed.aesKey, iv, content);
    const QByteArray wrappedKey = OvCrypto::rsaEncrypt(sealed.aesKey, serverKey);

    static constexpr std::string_view kIvHead = R"({"iv":")";
    static constexpr std::string_view kKeyHead = R"(","key":")";
    static constexpr std::string_view kContentHead = R"(","content":")";
    static constexpr std::string_view kTail = R"("})";
    QByteArray& out = sealed.envelope;
    out.reserve(kIvHead.size() + kKeyHead.size() + kContentHead.size() + kTail.size() +
                OvBase64::encodedLength(iv.size()) + OvBase64::encodedLength(wrappedKey.size()) +
                OvBase64::encodedLength(content.size()) + 1);
    out.append(kIvHead.data(), qsizetype(kIvHead.size()));
    OvBase64::append(out, iv);
    out.append(kKeyHead.data(), qsizetype(kKeyHead.size()));
    OvBase64::append(out, wrappedKey);
    out.append(kContentHead.data(), qsizetype(kContentHead.size()));
    OvBase64::append(out, content);
    out.append(kTail.data(), qsizetype(kTail.size()));
    return sealed;
}

QString open(const QByteArray& replyBody, const QByteArray& aesKey)
{
    if (const std::optional<ReplyFields> fields = scanFlatReply(replyBody)) {
        QByteArray iv;
        ScratchBuffer scratch;
        QByteArray& content = scratch.bytes();
        if (OvBase64::decode(fields->iv, iv) && OvBase64::decode(fields->content, content))
            return decrypt(content, aesKey, iv);
        // A field that is not base64: the general path words the error.
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(replyBody, &error);
    if (error.error != QJsonParseError::NoError) unreadable("the body is not JSON");
    if (!document.isObject()) unreadable("the body is not a JSON object");
    const QJsonObject reply = document.object();

    const QByteArray iv = decodeBase64Field(reply, "iv");
    QByteArray content = decodeBase64Field(reply, "content");
    return decrypt(content, aesKey, iv);
}

} // namespace OvEnvelope
