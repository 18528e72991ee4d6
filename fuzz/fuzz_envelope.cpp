// The encrypted reply of the API and the server's RSA key, fed arbitrary bytes.
// The first byte picks the reader:
//   0  the bytes as a reply body, opened with a fixed AES key;
//   1  the bytes as the plain text of a reply encrypted the server's way: it
//      opens to the same bytes (or a refusal when they are not UTF-8);
//   2  "iv" and "content" texts (split at the first line break) in a flat reply
//      and in one with an extra nested member: the reply's in-place scan and the
//      general JSON reading give the same outcome;
//   3  the bytes as the PEM text of a server key;
//   4  the bytes as the DER of a server key, wrapped in PEM.
// The readers refuse only with OvCryptoError.

#include "fuzz_support.h"

#include "api/ov_crypto.h"
#include "api/ov_sealed_envelope.h"

#include <QStringDecoder>

#include <optional>

namespace {

const QByteArray kAesKey(32, '\x5a');

bool isUtf8(const QByteArray& bytes)
{
    // The decoder works when its result is converted, so keep the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> openOrNothing(const QByteArray& body)
{
    try {
        return OvEnvelope::open(body, kAesKey);
    } catch (const OvCryptoError&) {
        return std::nullopt;
    }
}

void roundTrip(const QByteArray& inner)
{
    const QByteArray iv(16, '\x21');
    const QByteArray reply = "{\"iv\":\"" + iv.toBase64() + "\",\"content\":\"" +
                             OvCrypto::aesEncrypt(inner, kAesKey, iv).toBase64() + "\"}";
    try {
        const QString text = OvEnvelope::open(reply, kAesKey);
        fuzz::check(isUtf8(inner) && text.toUtf8() == inner, "an encrypted reply opens to other text");
    } catch (const OvCryptoError&) {
        fuzz::check(!isUtf8(inner), "an encrypted UTF-8 reply does not open");
    }
}

void scanAgreesWithJson(const QByteArray& input)
{
    const qsizetype split = input.indexOf('\n');
    const QByteArray iv = split < 0 ? input : input.left(split);
    const QByteArray content = split < 0 ? QByteArray() : input.mid(split + 1);
    const QByteArray fields = "\"iv\":\"" + iv + "\",\"content\":\"" + content + "\"}";
    const std::optional<QString> flat = openOrNothing("{" + fields);
    const std::optional<QString> nested = openOrNothing("{\"x\":{}," + fields);
    fuzz::check(flat == nested, "the in-place reply scan disagrees with the JSON reading");
}

void readKey(const QString& pem)
{
    OvCrypto::normalizePem(pem);
    OvCrypto::rsaPublicKeyFingerprint(pem);
    OvCrypto::_pemBodyBytes(pem);
    const OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(pem);
    fuzz::check(!key.isNull(), "a parsed key is null");
    // Requests wrap their AES key with it (kept to moderate sizes: the cost of a
    // public-key operation grows with the exponent, and that is not what is tested).
    if (key.sizeBytes() <= 512 && key.exponent().size() <= 4) OvCrypto::rsaEncrypt(kAesKey, key);
}

QString pemOf(const QByteArray& der)
{
    QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
    const QString body = QString::fromLatin1(der.toBase64());
    for (qsizetype i = 0; i < body.size(); i += 64)
        pem += body.mid(i, 64) + QLatin1Char('\n');
    return pem + QStringLiteral("-----END PUBLIC KEY-----\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 5) {
        case 0:
            OvEnvelope::open(input, kAesKey);
            break;
        case 1:
            roundTrip(input);
            break;
        case 2:
            scanAgreesWithJson(input);
            break;
        case 3:
            readKey(QString::fromUtf8(input));
            break;
        case 4:
            readKey(pemOf(input));
            break;
        }
    } catch (const OvCryptoError&) {
    }
    return 0;
}
