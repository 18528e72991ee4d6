#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace ovtest {

// The test server's own cryptography on OpenSSL EVP, kept apart from the
// client's code so that both sides cannot share one mistake: the RSA key pair
// (made in memory, never written anywhere), RSA-OAEP decryption with SHA-256
// and MGF1-SHA-256, and AES-256-CBC with PKCS7 padding.
class ServerCrypto
{
public:
    ServerCrypto();
    ~ServerCrypto();
    ServerCrypto(const ServerCrypto&) = delete;
    ServerCrypto& operator=(const ServerCrypto&) = delete;

    bool generateKey(int bits = 2048);
    // The key pair kept in path (PEM, owner-only): read when the file exists,
    // else generated and written there.
    bool loadOrCreateKey(const QString& path, int bits = 2048);
    bool hasKey() const { return m_key != nullptr; }
    // "-----BEGIN PUBLIC KEY-----" (SPKI) PEM of the key pair; empty without a key.
    QByteArray publicKeyPem() const;
    // RSA-OAEP, SHA-256 and MGF1-SHA-256, empty label. nullopt on any failure.
    std::optional<QByteArray> rsaDecrypt(const QByteArray& cipher) const;

    // AES-256-CBC with PKCS7 padding; key 32 bytes, IV 16 bytes.
    static std::optional<QByteArray> aesEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
    static std::optional<QByteArray> aesDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv);
    static QByteArray randomBytes(int count);
    static QByteArray sha256(const QByteArray& data);

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
};

} // namespace ovtest
