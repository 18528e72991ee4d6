/*
 * Wraps OpenSSL's EVP interface for AES-256-CBC, RSA-OAEP, random bytes and SHA-256, and turns PEM
 * text into an RSA key. Both AES decryption entry points run through aesDecryptBytes, one into a
 * fresh buffer and one over its own input, while encryption has a single path in aesEncryptInto. A
 * PEM goes through pemBody, base64 and the small DER reader to two numbers, from which buildRsaKey
 * makes the OpenSSL key that rsaEncrypt uses. Temporary OpenSSL objects sit in unique_ptr owners,
 * so a throw at any step releases them.
 */
#include "api/ov_crypto.h"

#include <QStringDecoder>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr int kAesKeyLength = 32;
constexpr int kAesIvLength = 16;
constexpr int kAesBlockLength = 16;
constexpr int kSha256Length = 32;

const QLatin1String kPemBegin("-----BEGIN PUBLIC KEY-----");
const QLatin1String kPemEnd("-----END PUBLIC KEY-----");

// Throws with the given text plus the reason OpenSSL queued, and leaves the
// error queue empty so a later failure does not report a stale reason.
[[noreturn]] void throwOpenSsl(const char* what)
{
    std::string message(what);
    // Peeking leaves the entry queued until the clear below. A code of 0 means OpenSSL queued
    // nothing, and the message is then just the given text.
    const unsigned long code = ERR_peek_last_error();
    if (code != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        message += " (";
        message += reason;
        message += ')';
    }
    ERR_clear_error();
    throw OvCryptoError(message);
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct BignumDeleter {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, ParamDeleter>;

// AES-256-CBC fetched from the provider once: EVP_aes_256_cbc() fetches it again
// at every initialisation, which costs more than decrypting a short frame.
const EVP_CIPHER* aes256Cbc()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // fetched cipher is not freed, so it stays valid for contexts that use it. If the fetch fails,
    // the static stays null and later calls keep using the fallback.
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return fetched ? fetched : EVP_aes_256_cbc();
}
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;

// OpenSSL takes key and IV as bare pointers and reads 32 and 16 bytes from them, so a shorter
// array would be read past its end. This check must therefore come before either init call.
void checkAesLengths(const QByteArray& key, const QByteArray& iv)
{
    if (key.size() != kAesKeyLength) throw OvCryptoError("AES key must be 32 bytes, got " + std::to_string(key.size()));
    if (iv.size() != kAesIvLength) throw OvCryptoError("AES IV must be 16 bytes, got " + std::to_string(iv.size()));
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// data() detaches a shared array first, so writes through this pointer do not reach other copies.
// The pointer must not be used after the array is resized.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// One DER element: its tag and the range of its content inside the input.
struct DerElement {
    unsigned char tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentLength = 0;
    qsizetype end() const { return contentStart + contentLength; }
};

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagSequence = 0x30;

// Reads the element that starts at `pos` and must end by `limit`. Only the
// single-byte tags and definite lengths that a public key uses are accepted.
DerElement readDer(const QByteArray& der, qsizetype pos, qsizetype limit, const char* what)
{
    // Always throws, so the checks below need no return after a failed test.
    auto fail = [what](const char* problem) {
        throw OvCryptoError(std::string("not an RSA public key: ") + what + ' ' + problem);
    };
    if (pos >= limit) fail("is missing");
    DerElement element;
    element.tag = static_cast<unsigned char>(der.at(pos++));
    if ((element.tag & 0x1f) == 0x1f) fail("has an unsupported tag");
    if (pos >= limit) fail("is truncated");
    const auto first = static_cast<unsigned char>(der.at(pos++));
    qsizetype length = 0;
    // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the big-endian
    // length bytes that follow: 82 01 0A gives count 2 and length 1 * 256 + 10 = 266.
    if (first < 0x80) {
        length = first;
    } else {
        const int count = first & 0x7f;
        if (count == 0) fail("has an indefinite length");
        if (count > 4) fail("has an oversized length");
        if (limit - pos < count) fail("is truncated");
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(der.at(pos++));
    }
    // Comparing with the room left, instead of adding to pos, avoids overflow in the sum. After
    // this check end() cannot lie beyond limit.
    if (length > limit - pos) fail("is truncated");
    element.contentStart = pos;
    element.contentLength = length;
    return element;
}

DerElement expectDer(const QByteArray& der, qsizetype pos, qsizetype limit, unsigned char tag, const char* what)
{
    const DerElement element = readDer(der, pos, limit, what);
    if (element.tag != tag) throw OvCryptoError(std::string("not an RSA public key: ") + what + " has the wrong type");
    return element;
}

// A positive INTEGER's magnitude, big-endian, without leading zero bytes.
QByteArray positiveInteger(const QByteArray& der, const DerElement& element, const char* what)
{
    if (element.contentLength == 0) throw OvCryptoError(std::string("not an RSA public key: ") + what + " is empty");
    // DER integers are signed, so a set top bit means negative. This must be tested before the
    // zeros are stripped: 00 C1 is positive only because of its leading zero, and the result C1
    // has its top bit set.
    if (static_cast<unsigned char>(der.at(element.contentStart)) & 0x80)
        throw OvCryptoError(std::string("not an RSA public key: ") + what + " is negative");
    QByteArray value = der.mid(element.contentStart, element.contentLength);
    qsizetype zeros = 0;
    while (zeros < value.size() && value.at(zeros) == '\0')
        ++zeros;
    value.remove(0, zeros);
    if (value.isEmpty()) throw OvCryptoError(std::string("not an RSA public key: ") + what + " is zero");
    return value;
}

std::shared_ptr<EVP_PKEY> buildRsaKey(const QByteArray& modulus, const QByteArray& exponent)
{
    // The builder keeps only pointers to these numbers until OSSL_PARAM_BLD_to_param copies them,
    // so both must live past that call.
    BignumPtr n(BN_bin2bn(bytes(modulus), static_cast<int>(modulus.size()), nullptr));
    BignumPtr e(BN_bin2bn(bytes(exponent), static_cast<int>(exponent.size()), nullptr));
    if (!n || !e) throwOpenSsl("could not hold the RSA key numbers");

    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        throwOpenSsl("could not describe the RSA key");
    ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params) throwOpenSsl("could not describe the RSA key");

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !raw)
        throwOpenSsl("could not build the RSA key");
    return std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free);
}

// The PEM text without its PUBLIC KEY boundary lines, line breaks and spaces.
QString pemBody(const QString& pem)
{
    // The markers must go before the spaces, because they contain spaces themselves and would no
    // longer match. Other text stays in the body: a different PEM label, for example, leaves
    // dashes that the strict decoding in _pemBodyBytes rejects.
    QString body = pem;
    body.remove(kPemBegin);
    body.remove(kPemEnd);
    body.remove(QLatin1Char('\n'));
    body.remove(QLatin1Char('\r'));
    body.remove(QLatin1Char(' '));
    return body.trimmed();
}

} // namespace

int OvRsaPublicKey::sizeBytes() const
{
    return m_key ? EVP_PKEY_get_size(m_key.get()) : 0;
}

QByteArray OvCrypto::randomBytes(int count)
{
    if (count < 0) throw OvCryptoError("negative random byte count");
    // The array starts uninitialised, so a failing RAND_bytes has to throw: returning the array
    // would hand out leftover memory as a key or IV.
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) throwOpenSsl("the secure random source failed");
    return out;
}

QByteArray OvCrypto::generateAesKey()
{
    return randomBytes(kAesKeyLength);
}

QByteArray OvCrypto::generateIv()
{
    return randomBytes(kAesIvLength);
}

QByteArray OvCrypto::aesEncrypt(const QByteArray& plainUtf8, const QByteArray& key, const QByteArray& iv)
{
    QByteArray out;
    aesEncryptInto(plainUtf8, key, iv, out);
    return out;
}

// `out` must be a different object from plainUtf8, whose size is read again after `out` has been
// resized. After a throw past that resize, `out` holds no usable result.
void OvCrypto::aesEncryptInto(const QByteArray& plainUtf8, const QByteArray& key, const QByteArray& iv, QByteArray& out)
{
    checkAesLengths(key, iv);
    if (plainUtf8.size() > std::numeric_limits<int>::max() - kAesBlockLength)
        throw OvCryptoError("AES plain text too long");

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aes256Cbc(), nullptr, bytes(key), bytes(iv)) != 1)
        throwOpenSsl("AES encryption could not start");

    // Padding adds 1 to 16 bytes: 5 bytes become 16, while 16 become 32 because a whole block of
    // padding is added. One extra block covers both. For 20 bytes, Update writes 16 and Final 16,
    // so 32 of the 36 reserved bytes are kept.
    out.resize(plainUtf8.size() + kAesBlockLength);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(out), &written, bytes(plainUtf8), static_cast<int>(plainUtf8.size())) != 1)
        throwOpenSsl("AES encryption failed");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &tail) != 1) throwOpenSsl("AES encryption failed");
    out.truncate(written + tail);
}

namespace {

// AES-256-CBC decryption of `length` bytes from `in` to `out`, which may be the
// same place; returns the plain length.
int aesDecryptBytes(const unsigned char* in, qsizetype length, unsigned char* out, const QByteArray& key,
                    const QByteArray& iv)
{
    checkAesLengths(key, iv);
    // Padding adds at least one byte, so even an empty text encrypts to one block and a length of
    // 0 cannot be valid.
    if (length <= 0 || length % kAesBlockLength != 0)
        throw OvCryptoError("AES cipher text length " + std::to_string(length) + " is not a positive multiple of 16");
    if (length > std::numeric_limits<int>::max() - kAesBlockLength) throw OvCryptoError("AES cipher text too long");

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aes256Cbc(), nullptr, bytes(key), bytes(iv)) != 1)
        throwOpenSsl("AES decryption could not start");
    int written = 0;
    // With padding on, OpenSSL holds back the last block until Final, which strips the padding.
    // For 48 bytes this writes 32 and Final adds 0 to 15, so the result is shorter than the input
    // and the in-place call needs no extra room.
    if (EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1)
        throwOpenSsl("AES decryption failed");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
        ERR_clear_error();
        throw OvCryptoError("AES decryption failed: bad padding");
    }
    return written + tail;
}

} // namespace

QString OvCrypto::aesDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv)
{
    QByteArray plain(cipher.size() + kAesBlockLength, Qt::Uninitialized);
    plain.truncate(aesDecryptBytes(bytes(cipher), cipher.size(), bytes(plain), key, iv));
    return utf8Text(plain);
}

void OvCrypto::aesDecryptInPlace(QByteArray& buffer, const QByteArray& key, const QByteArray& iv)
{
    // The non-const data() detaches a shared buffer before the write, so other copies keep the
    // cipher text. On bad padding the throw comes after Update, so the buffer keeps its length but
    // may already be partly overwritten.
    unsigned char* data = bytes(buffer);
    buffer.truncate(aesDecryptBytes(data, buffer.size(), data, key, iv));
}

QString OvCrypto::utf8Text(const QByteArray& plainUtf8)
{
    // Keep a leading byte order mark (the result must be the exact inverse) and
    // treat a sequence cut off at the end as an error.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    // decode() returns a lazy proxy, and storing it as a QString runs the conversion. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(plainUtf8);
    if (decoder.hasError()) throw OvCryptoError("AES decryption failed: plain text is not valid UTF-8");
    return text;
}

QByteArray OvCrypto::rsaEncrypt(const QByteArray& data, const OvRsaPublicKey& key)
{
    if (key.isNull()) throw OvCryptoError("RSA encryption needs a key");
    // OAEP with SHA-256: one block holds the modulus length minus 2 * 32 + 2 bytes.
    const int capacity = key.sizeBytes() - 2 * kSha256Length - 2;
    // A 2048-bit key has room for 256 - 64 - 2 = 190 bytes, enough for a 32-byte AES key. A
    // 512-bit key gives 64 - 66 = -2, so even empty data is refused and the message shows 0.
    if (data.size() > capacity)
        throw OvCryptoError("RSA-OAEP input of " + std::to_string(data.size()) + " bytes does not fit one block of " +
                            std::to_string(std::max(capacity, 0)));

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.evp(), nullptr));
    // The padding mode comes first because the digest settings apply to OAEP. Both digests are set
    // explicitly, since OpenSSL's default label hash is SHA-1 and the receiver has to use the same
    // pair.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1)
        throwOpenSsl("RSA-OAEP encryption could not start");

    size_t outLength = 0;
    // With a null output this call only reports the size to allocate; the second call encrypts and
    // stores the actual length.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, bytes(data), static_cast<size_t>(data.size())) != 1)
        throwOpenSsl("RSA-OAEP encryption failed");
    QByteArray out(static_cast<qsizetype>(outLength), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), bytes(out), &outLength, bytes(data), static_cast<size_t>(data.size())) != 1)
        throwOpenSsl("RSA-OAEP encryption failed");
    out.truncate(static_cast<qsizetype>(outLength));
    return out;
}

QByteArray OvCrypto::_pemBodyBytes(const QString& pem)
{
    const auto decoded = QByteArray::fromBase64Encoding(pemBody(pem).toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw OvCryptoError("PEM body is not valid base64");
    return decoded.decoded;
}

OvRsaPublicKey OvCrypto::parseRsaPublicKey(const QString& pem)
{
    const QByteArray der = _pemBodyBytes(pem);
    if (der.isEmpty()) throw OvCryptoError("not an RSA public key: the PEM body is empty");

    // SubjectPublicKeyInfo ::= SEQUENCE { algorithm, subjectPublicKey BIT STRING }
    const DerElement spki = expectDer(der, 0, der.size(), kTagSequence, "SubjectPublicKeyInfo");
    // Read only to find where it ends, which is where the bit string starts.
    const DerElement algorithm = readDer(der, spki.contentStart, spki.end(), "algorithm identifier");
    const DerElement bitString = expectDer(der, algorithm.end(), spki.end(), kTagBitString, "subjectPublicKey");
    // The first content byte counts the unused bits and is skipped below. It must exist, because a
    // length of 0 - 1 would make mid() take everything up to the end of the input.
    if (bitString.contentLength < 1) throw OvCryptoError("not an RSA public key: subjectPublicKey is empty");

    // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
    const QByteArray keyDer = der.mid(bitString.contentStart + 1, bitString.contentLength - 1);
    // From here positions are relative to keyDer, so these three elements must not be used with
    // der.
    const DerElement rsaKey = expectDer(keyDer, 0, keyDer.size(), kTagSequence, "RSAPublicKey");
    const DerElement modulus = expectDer(keyDer, rsaKey.contentStart, rsaKey.end(), kTagInteger, "modulus");
    const DerElement exponent = expectDer(keyDer, modulus.end(), rsaKey.end(), kTagInteger, "public exponent");

    OvRsaPublicKey key;
    key.m_modulus = positiveInteger(keyDer, modulus, "modulus");
    key.m_exponent = positiveInteger(keyDer, exponent, "public exponent");
    key.m_key = buildRsaKey(key.m_modulus, key.m_exponent);
    return key;
}

QString OvCrypto::normalizePem(const QString& pem)
{
    const QString body = pemBody(pem);
    if (body.isEmpty()) return QString();

    constexpr qsizetype kLineLength = 64;
    QString out;
    // The spare 64 covers the markers (26 + 24 characters), their two line feeds and the line feed
    // of a partial last line. A body of 392 characters gives six full lines and one of 8.
    out.reserve(body.size() + body.size() / kLineLength + 64);
    out += kPemBegin;
    out += QLatin1Char('\n');
    for (qsizetype pos = 0; pos < body.size(); pos += kLineLength) {
        out += QStringView(body).mid(pos, kLineLength);
        out += QLatin1Char('\n');
    }
    out += kPemEnd;
    out += QLatin1Char('\n');
    return out;
}

QString OvCrypto::rsaPublicKeyFingerprint(const QString& pem)
{
    // The hash covers the canonical text with its markers, not the DER bytes, so PEMs that differ
    // only in line breaks or spaces share a fingerprint. The body is not checked as base64 or as a
    // key here.
    const QByteArray text = normalizePem(pem).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int digestLength = 0;
    if (EVP_Digest(text.constData(), static_cast<size_t>(text.size()), digest, &digestLength, EVP_sha256(), nullptr) !=
        1)
        throwOpenSsl("SHA-256 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength)).toHex());
}
