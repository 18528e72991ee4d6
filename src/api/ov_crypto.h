#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

typedef struct evp_pkey_st EVP_PKEY;

// Every failure of OvCrypto: wrong key or IV length, bad padding, invalid
// UTF-8, a PEM that is not an SPKI RSA public key, data too long for OAEP.
class OvCryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An RSA public key: modulus and public exponent (big-endian bytes) and the
// OpenSSL key built from them. Cheap to copy (shared).
class OvRsaPublicKey
{
public:
    OvRsaPublicKey() = default;
    bool isNull() const { return !m_key; }
    QByteArray modulus() const { return m_modulus; }
    QByteArray exponent() const { return m_exponent; }
    int sizeBytes() const; // modulus length in bytes
    EVP_PKEY* evp() const { return m_key.get(); }

private:
    friend class OvCrypto;
    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_modulus;
    QByteArray m_exponent;
};

// The one place the client touches cryptographic primitives (OpenSSL 3 EVP).
// Static operations only; everything synchronous on the caller's thread.
class OvCrypto
{
public:
    static QByteArray generateAesKey(); // 32 random bytes
    static QByteArray generateIv();     // 16 random bytes
    static QByteArray randomBytes(int count);

    // AES-256-CBC with PKCS7 padding. The plain text is UTF-8.
    static QByteArray aesEncrypt(const QByteArray& plainUtf8, const QByteArray& key, const QByteArray& iv);
    static QByteArray aesEncrypt(const QString& plain, const QByteArray& key, const QByteArray& iv)
    {
        return aesEncrypt(plain.toUtf8(), key, iv);
    }
    // The same into `out`, resized to the cipher text (its capacity is reused).
    static void aesEncryptInto(const QByteArray& plainUtf8, const QByteArray& key, const QByteArray& iv,
                               QByteArray& out);
    // Exact inverse; throws on bad padding, wrong lengths or malformed UTF-8.
    static QString aesDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv);
    // Decrypts `buffer` in place, shortening it to the plain bytes; throws on
    // bad padding or wrong lengths (the bytes are not checked as UTF-8).
    static void aesDecryptInPlace(QByteArray& buffer, const QByteArray& key, const QByteArray& iv);
    // The text of UTF-8 bytes, a leading byte order mark kept; throws on malformed UTF-8.
    static QString utf8Text(const QByteArray& plainUtf8);

    // RSAES-OAEP, SHA-256 for the label hash and MGF1, empty label; one block.
    static QByteArray rsaEncrypt(const QByteArray& data, const OvRsaPublicKey& key);

    // Only "-----BEGIN PUBLIC KEY-----" (SPKI) PEM; the DER is read by hand:
    // SEQUENCE { algorithm (not examined), BIT STRING { SEQUENCE { INTEGER n, INTEGER e } } }.
    static OvRsaPublicKey parseRsaPublicKey(const QString& pem);
    static QByteArray _pemBodyBytes(const QString& pem);
    // Canonical PEM (64-column body, LF line ends, final LF) or empty text.
    static QString normalizePem(const QString& pem);
    // SHA-256 of normalizePem's UTF-8 text, 64 lower-case hex digits.
    static QString rsaPublicKeyFingerprint(const QString& pem);
};
