/*
 * Wraps OpenSSL's EVP interface for the test server: one RSA key pair held in m_key, plus static
 * AES, random and hash helpers that keep no state. generateKey or loadOrCreateKey has to succeed
 * first; until then publicKeyPem returns an empty array and rsaDecrypt returns nullopt. Both AES
 * calls go through aesRun and take the key and IV from the caller. Contexts and BIOs sit in a
 * unique_ptr with a matching deleter, so the early returns release them.
 */
#include "server_crypto.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

Q_LOGGING_CATEGORY(lcServerCrypto, "ServerCrypto")

namespace ovtest {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::optional<QByteArray> aesRun(bool encrypt, const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    // OpenSSL gets bare pointers and reads 32 key bytes and 16 IV bytes for this cipher, so a
    // shorter array would be read past its end.
    if (key.size() != 32 || iv.size() != 16) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
    // Leaves room for the padding. Encrypting 20 bytes: Update writes 16, Final pads the remaining
    // 4 to a block and writes 16 more, 32 in total. Decrypting those 32 yields 16 and then 4, and
    // truncate cuts the array to 20.
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int written = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    total = written;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &written) != 1)
        return std::nullopt;
    total += written;
    out.truncate(total);
    return out;
}

} // namespace

void ServerCrypto::KeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

ServerCrypto::ServerCrypto() = default;
ServerCrypto::~ServerCrypto() = default;

bool ServerCrypto::generateKey(int bits)
{
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (!key) {
        qCWarning(lcServerCrypto) << "ServerCrypto could not generate an RSA key";
        return false;
    }
    m_key.reset(key);
    return true;
}

bool ServerCrypto::loadOrCreateKey(const QString& path, int bits)
{
    QFile file(path);
    // An existing file that cannot be opened or parsed gives false and is left as it is, not
    // replaced by a new key. bits plays no part here.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray pem = file.readAll();
        // The BIO reads pem in place without copying it, so pem has to outlive the BIO.
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
        EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        if (!key) {
            qCWarning(lcServerCrypto) << "ServerCrypto could not read the key in" << path;
            return false;
        }
        m_key.reset(key);
        return true;
    }
    if (!generateKey(bits)) return false;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // QSaveFile fills a temporary file that commit renames to path, so a failure leaves no
    // half-written key there; commit also reports an earlier failed write. The PEM is unencrypted,
    // hence the permissions are narrowed before the key bytes go in.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(data, size);
    return out.commit();
}

QByteArray ServerCrypto::publicKeyPem() const
{
    if (!m_key) return {};
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

std::optional<QByteArray> ServerCrypto::rsaDecrypt(const QByteArray& cipher) const
{
    if (!m_key || cipher.isEmpty()) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr));
    // The padding mode is set first because the digest settings apply only to OAEP. The sender
    // must use the same two digests, or decryption fails.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    size_t outLength = 0;
    // With a null output this call only reports an upper bound for the buffer. The second call
    // stores the real length, which truncate applies: a 2048-bit key takes 256 cipher bytes and
    // yields at most 190.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLength, in, static_cast<size_t>(cipher.size())) != 1)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(outLength), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength, in,
                         static_cast<size_t>(cipher.size())) != 1)
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(outLength));
    return out;
}

std::optional<QByteArray> ServerCrypto::aesEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    return aesRun(true, plain, key, iv);
}

std::optional<QByteArray> ServerCrypto::aesDecrypt(const QByteArray& cipher, const QByteArray& key,
                                                   const QByteArray& iv)
{
    // PKCS7 adds 1 to 16 bytes, so even an empty plain text encrypts to 16 and no valid cipher
    // text is empty.
    if (cipher.isEmpty() || cipher.size() % 16 != 0) return std::nullopt;
    return aesRun(false, cipher, key, iv);
}

QByteArray ServerCrypto::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // qFatal ends the process, so the uninitialized buffer is never handed out as random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) qFatal("ServerCrypto: RAND_bytes failed");
    return out;
}

QByteArray ServerCrypto::sha256(const QByteArray& data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()),
               &length, EVP_sha256(), nullptr);
    return out;
}

} // namespace ovtest
