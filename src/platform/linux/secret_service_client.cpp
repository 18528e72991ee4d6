/*
 * Keeps text secrets in the desktop's keyring by speaking the Secret Service protocol over D-Bus.
 * Reading and removing find their items by attributes, writing starts from the default keyring,
 * and what is locked is unlocked first. To carry a secret value, a session is opened whose AES key
 * is agreed by Diffie-Hellman, so the value crosses the bus encrypted. Calls are built by
 * secretCall and awaited by awaitSecretCall; where the service answers with a prompt, runPrompt
 * shows it and waits. No session or key outlives its operation, and failures travel up as text
 * into a SecureStoreReply.
 */
#include "platform/linux/secret_service_client.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMap>

#include <qcoro/qcorosignal.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// What the protocol sends for no object. D-Bus has no empty object path, so an answer that needs
// no prompt, or has no item yet, carries this one.
const QString kNoObject = QStringLiteral("/");
// The schema and type the Qt keychain library gives its text entries.
const QString kKeychainSchema = QStringLiteral("org.qt.keychain");
const QString kTextType = QStringLiteral("plaintext");
const QString kBase64Type = QStringLiteral("base64");

// Limits each method call. The time a user takes over a prompt is outside it, as runPrompt waits
// for a signal and not for a reply.
constexpr int kSecretCallTimeoutMs = 25000;
constexpr int kGroupBytes = 128; // the 1024-bit IETF group
constexpr int kAesKeyBytes = 16;
constexpr int kAesBlockBytes = 16;

using SecretAttributes = QMap<QString, QString>;

// The Secret Service's secret: (session, parameters, value, content type).
struct SecretServiceSecret {
    QDBusObjectPath session;
    // The AES initialisation vector, 16 bytes, made new for each write.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(SecretServiceSecret)

namespace {

// A D-Bus structure has no field names, only an order, so this and the operator below must list
// the fields alike; another order would change the signature the service expects.
QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

void registerSecretTypes()
{
    // Qt must know both types before a message carries them, so the client's constructor calls
    // this. The registration is process-wide, and once is enough for any number of clients.
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<SecretAttributes>();
    });
}

// ---- The session's key ------------------------------------------------------

struct BigNumFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;

struct BigNumContextFree {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};

struct SecretKeyPair {
    BigNum privateKey;
    QByteArray publicKey;
};

// Makes the client's half of the key exchange: a random private exponent x and the public value
// 2^x mod p, written big-endian over exactly 128 bytes. A shorter result gets leading zero bytes.
// openSession makes a new pair for each session.
std::optional<SecretKeyPair> makeKeyPair()
{
    const BigNum prime(BN_get_rfc2409_prime_1024(nullptr));
    const BigNum generator(BN_new());
    const std::unique_ptr<BN_CTX, BigNumContextFree> context(BN_CTX_new());
    // limit becomes p - 3 below. The random draw then lies in [0, p - 4], and adding 2 moves it to
    // [2, p - 2]. The null checks stand first in the chain, so no arithmetic runs on a failed
    // allocation.
    BigNum limit(BN_dup(prime.get()));
    SecretKeyPair pair{BigNum(BN_secure_new()), QByteArray(kGroupBytes, '\0')};
    const BigNum publicKey(BN_new());
    // A private key in [2, p - 2].
    if (!prime || !generator || !context || !limit || !pair.privateKey || !publicKey ||
        !BN_set_word(generator.get(), 2) || !BN_sub_word(limit.get(), 3) ||
        !BN_priv_rand_range(pair.privateKey.get(), limit.get()) || !BN_add_word(pair.privateKey.get(), 2))
        return std::nullopt;
    // Makes BN_mod_exp take its constant-time path, to keep the exponent out of the timing. The
    // flag stays on the number and so covers the exponentiation in deriveSessionKey as well.
    BN_set_flags(pair.privateKey.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(publicKey.get(), generator.get(), pair.privateKey.get(), prime.get(), context.get()) ||
        BN_bn2binpad(publicKey.get(), reinterpret_cast<unsigned char*>(pair.publicKey.data()), kGroupBytes) !=
            kGroupBytes)
        return std::nullopt;
    return pair;
}

// The AES key both sides derive from the shared secret (padded to the group's
// size) by HKDF-SHA256 without salt or info; nullopt for an unusable peer key.
std::optional<QByteArray> deriveSessionKey(const BIGNUM* privateKey, const QByteArray& peerKey)
{
    const BigNum prime(BN_get_rfc2409_prime_1024(nullptr));
    const BigNum peer(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(peerKey.constData()), int(peerKey.size()), nullptr));
    const BigNum shared(BN_secure_new());
    BigNum upper(BN_dup(prime.get()));
    const std::unique_ptr<BN_CTX, BigNumContextFree> context(BN_CTX_new());
    if (!prime || !peer || !shared || !upper || !context || !BN_sub_word(upper.get(), 1)) return std::nullopt;
    // 1 < peer < p - 1: anything else would make the secret guessable.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), upper.get()) >= 0) return std::nullopt;
    // Both sides reach the same number: each raises the other's public value to its own private
    // key, which is 2 to the product of the two keys.
    if (!BN_mod_exp(shared.get(), peer.get(), privateKey, prime.get(), context.get())) return std::nullopt;
    unsigned char sharedBytes[kGroupBytes];
    // The padding matters: HKDF over 127 bytes and over 128 with a leading zero gives different
    // keys, and the two sides could not read each other's secrets.
    if (BN_bn2binpad(shared.get(), sharedBytes, kGroupBytes) != kGroupBytes) return std::nullopt;

    QByteArray key(kAesKeyBytes, '\0');
    size_t keyLength = size_t(key.size());
    EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    const bool derived = hkdf && EVP_PKEY_derive_init(hkdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256()) > 0 &&
                         EVP_PKEY_CTX_set1_hkdf_key(hkdf, sharedBytes, kGroupBytes) > 0 &&
                         EVP_PKEY_derive(hkdf, reinterpret_cast<unsigned char*>(key.data()), &keyLength) > 0 &&
                         keyLength == size_t(kAesKeyBytes);
    // The context is freed and the shared secret wiped before the result is looked at, so a failed
    // derivation cleans up like a good one. Freeing a null context does nothing.
    EVP_PKEY_CTX_free(hkdf);
    OPENSSL_cleanse(sharedBytes, sizeof(sharedBytes));
    if (!derived) return std::nullopt;
    return key;
}

// AES-128-CBC with PKCS#7 padding; nullopt when the data does not decrypt.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    // OpenSSL reads 16 bytes from each pointer without knowing the length behind it, so a short
    // vector sent by the service has to be turned away before the call.
    if (key.size() != kAesKeyBytes || iv.size() != kAesBlockBytes) return std::nullopt;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so one spare block is enough: 5 bytes of input become 16, and 16
    // become 32.
    QByteArray output(input.size() + kAesBlockBytes, '\0');
    int written = 0;
    int last = 0;
    const bool ok =
        cipher &&
        EVP_CipherInit_ex(cipher, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) > 0 &&
        EVP_CipherUpdate(cipher, reinterpret_cast<unsigned char*>(output.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) > 0 &&
        EVP_CipherFinal_ex(cipher, reinterpret_cast<unsigned char*>(output.data()) + written, &last) > 0;
    EVP_CIPHER_CTX_free(cipher);
    if (!ok) return std::nullopt;
    // Update and Final each report their share. Decrypting one block that holds 5 bytes gives
    // written 0 and last 5, so the 32-byte buffer is cut to 5.
    output.truncate(written + last);
    return output;
}

// ---- Calls ------------------------------------------------------------------

QDBusMessage secretCall(const QString& path, const QString& interface, const char* method,
                        const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kSecretsName, path, interface, QString::fromLatin1(method));
    message.setArguments(arguments);
    return message;
}

// Built by secretCall in a statement of its own: GCC 12 cannot keep a string
// literal or a braced list in a co_await expression.
QCoro::Task<QDBusMessage> awaitSecretCall(QDBusConnection bus, QDBusMessage message)
{
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kSecretCallTimeoutMs));
    if (!watcher->isFinished()) co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    // The coroutine may be running inside the watcher's finished signal, so the watcher is deleted
    // later from the event loop and not here.
    watcher->deleteLater();
    co_return reply;
}

// arguments is the least number of values the caller will index; checking it here keeps the later
// arguments().at(n) within range. A call that timed out arrives as an error message and fails too.
bool failed(const QDBusMessage& reply, qsizetype arguments)
{
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < arguments;
}

QString failureOf(const QDBusMessage& reply, const QString& what)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("Secret Service: %1 failed: %2 (%3)").arg(what, reply.errorMessage(), reply.errorName());
    return QStringLiteral("Secret Service: %1 gave an unexpected answer").arg(what);
}

QDBusObjectPath pathOf(const QVariant& value)
{
    return qdbus_cast<QDBusObjectPath>(value);
}

// False for the path / and also for an empty path, which pathOf gives when the value holds no
// object path.
bool isObject(const QDBusObjectPath& path)
{
    return !path.path().isEmpty() && path.path() != kNoObject;
}

// Shows the service's prompt (to unlock, to create a keyring) and waits for the
// user; the prompt's result, or nullopt when it was dismissed or failed.
QCoro::Task<std::optional<QVariant>> runPrompt(QDBusConnection bus, QDBusObjectPath prompt)
{
    SecretServicePromptWatch watch;
    // Set from the signal itself, because the prompt may complete before the reply to the Prompt
    // call is handled, and waiting for finished after that would never end. For the same reason
    // the signal is subscribed to before Prompt is called.
    bool completed = false;
    QObject::connect(&watch, &SecretServicePromptWatch::finished, [&completed] { completed = true; });
    if (!bus.connect(kSecretsName, prompt.path(), kPromptInterface, QStringLiteral("Completed"), &watch,
                     SLOT(completed(bool, QDBusVariant))))
        co_return std::nullopt;
    const QVariantList noWindow{QString()};
    const QDBusMessage replyCall = secretCall(prompt.path(), kPromptInterface, "Prompt", noWindow);
    const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
    if (reply.type() == QDBusMessage::ReplyMessage && !completed)
        co_await qCoro(&watch, &SecretServicePromptWatch::finished);
    bus.disconnect(kSecretsName, prompt.path(), kPromptInterface, QStringLiteral("Completed"), &watch,
                   SLOT(completed(bool, QDBusVariant)));
    if (!completed || watch.dismissed) co_return std::nullopt;
    co_return watch.result;
}

// Unlocks the objects (a prompt when the keyring asks for its password);
// the failure, or nullopt when they are unlocked.
QCoro::Task<std::optional<QString>> unlock(QDBusConnection bus, QList<QDBusObjectPath> objects)
{
    const QDBusMessage replyCall =
        secretCall(kSecretsPath, kServiceInterface, "Unlock", {QVariant::fromValue(objects)});
    const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
    if (failed(reply, 2)) co_return failureOf(reply, QString::fromLatin1("unlocking"));
    const QDBusObjectPath prompt = pathOf(reply.arguments().at(1));
    // No prompt means the objects are open now, which includes those that were never locked; write
    // relies on this and calls unlock without looking first.
    if (!isObject(prompt)) co_return std::nullopt;
    const std::optional<QVariant> result = co_await runPrompt(bus, prompt);
    if (!result) co_return QString::fromLatin1("Secret Service: the keyring stayed locked");
    co_return std::nullopt;
}

// What the search found, split by lock state. empty() is also true after an error, so callers test
// error first.
struct SecretSearch {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
    std::optional<QString> error;
    bool empty() const { return unlocked.isEmpty() && locked.isEmpty(); }
};

QCoro::Task<SecretSearch> search(QDBusConnection bus, SecretAttributes attributes)
{
    SecretSearch found;
    const QDBusMessage replyCall =
        secretCall(kSecretsPath, kServiceInterface, "SearchItems", {QVariant::fromValue(attributes)});
    const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
    if (failed(reply, 2)) {
        found.error = failureOf(reply, QStringLiteral("searching"));
        co_return found;
    }
    found.unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    found.locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return found;
}

struct SecretSession {
    QDBusObjectPath path;
    QByteArray key;
    std::optional<QString> error;
};

// Sends our public value, receives the service's together with the session path, and derives the
// AES key. pair stays in the coroutine's frame during the call, because its private half is needed
// for the answer.
QCoro::Task<SecretSession> openSession(QDBusConnection bus)
{
    SecretSession session;
    std::optional<SecretKeyPair> pair = makeKeyPair();
    if (!pair) {
        session.error = QStringLiteral("Secret Service: no key could be made for the session");
        co_return session;
    }
    // The name settles group, hash, cipher and padding, and has to agree with makeKeyPair,
    // deriveSessionKey and aesCbc. The public value is wrapped in a QDBusVariant since the method
    // takes a variant, not a bare byte array.
    const QVariantList arguments{QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7"),
                                 QVariant::fromValue(QDBusVariant(pair->publicKey))};
    const QDBusMessage replyCall = secretCall(kSecretsPath, kServiceInterface, "OpenSession", arguments);
    const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
    if (failed(reply, 2)) {
        session.error = failureOf(reply, QStringLiteral("opening a session"));
        co_return session;
    }
    const QByteArray peerKey = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toByteArray();
    session.path = pathOf(reply.arguments().at(1));
    const std::optional<QByteArray> key = deriveSessionKey(pair->privateKey.get(), peerKey);
    if (!key || !isObject(session.path)) {
        session.error = QStringLiteral("Secret Service: the session's key could not be agreed");
        co_return session;
    }
    session.key = *key;
    co_return session;
}

void closeSession(QDBusConnection bus, const SecretSession& session)
{
    if (!isObject(session.path)) return;
    bus.send(
        QDBusMessage::createMethodCall(kSecretsName, session.path.path(), kSessionInterface, QStringLiteral("Close")));
}

// The default keyring, made (through the service's prompt) when there is none.
QCoro::Task<std::optional<QDBusObjectPath>> defaultCollection(QDBusConnection bus, QString* error)
{
    const QString defaultAlias = QStringLiteral("default");
    const QVariantList aliasArguments{defaultAlias};
    const QDBusMessage aliasCall = secretCall(kSecretsPath, kServiceInterface, "ReadAlias", aliasArguments);
    const QDBusMessage alias = co_await awaitSecretCall(bus, aliasCall);
    if (failed(alias, 1)) {
        *error = failureOf(alias, QStringLiteral("finding the default keyring"));
        co_return std::nullopt;
    }
    const QDBusObjectPath found = pathOf(alias.arguments().at(0));
    if (isObject(found)) co_return found;

    // ReadAlias reports a missing keyring as the path / and not as an error, so reaching this
    // point means there is none yet.
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
    const QVariantList createArguments{properties, defaultAlias};
    const QDBusMessage createdCall = secretCall(kSecretsPath, kServiceInterface, "CreateCollection", createArguments);
    const QDBusMessage created = co_await awaitSecretCall(bus, createdCall);
    if (failed(created, 2)) {
        *error = failureOf(created, QStringLiteral("creating the default keyring"));
        co_return std::nullopt;
    }
    const QDBusObjectPath collection = pathOf(created.arguments().at(0));
    // A collection path means the keyring was made at once. Otherwise the service needs the user
    // first, and the path arrives as the prompt's result.
    if (isObject(collection)) co_return collection;
    const std::optional<QVariant> result = co_await runPrompt(bus, pathOf(created.arguments().at(1)));
    if (result && isObject(pathOf(*result))) co_return pathOf(*result);
    *error = QStringLiteral("Secret Service: no default keyring was created");
    co_return std::nullopt;
}

SecretAttributes entryAttributes(const QString& service, const QString& key)
{
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}

} // namespace

// The fields are filled before finished is emitted, because the coroutine in runPrompt may resume
// inside that emit and read them.
void SecretServicePromptWatch::completed(bool wasDismissed, const QDBusVariant& value)
{
    dismissed = wasDismissed;
    result = value.variant();
    Q_EMIT finished();
}

SecretServiceClient::SecretServiceClient(QString service, std::optional<QDBusConnection> bus)
    : m_service(std::move(service)), m_bus(std::move(bus))
{
    registerSecretTypes();
}

QDBusConnection SecretServiceClient::bus() const
{
    return m_bus ? *m_bus : QDBusConnection::sessionBus();
}

QCoro::Task<SecureStoreReply> SecretServiceClient::read(QString key)
{
    // Bus and service are copied before the first co_await and the members are not touched after
    // it, so the rest runs from the coroutine's own frame. write and remove do the same.
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    if (!bus.isConnected()) co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: no session bus"));
    // Text entries first; entries the keychain library saved as binary hold Base64.
    const QStringList types{kTextType, kBase64Type};
    for (const QString& type : types) {
        SecretAttributes attributes = entryAttributes(service, key);
        attributes.insert(QStringLiteral("type"), type);
        const SecretSearch found = co_await search(bus, attributes);
        if (found.error) co_return SecureStoreReply::failure(*found.error);
        if (found.empty()) continue;
        // With several matches the first is taken, and an unlocked one is preferred because it can
        // be read without a prompt.
        const QDBusObjectPath item = found.unlocked.isEmpty() ? found.locked.first() : found.unlocked.first();
        if (found.unlocked.isEmpty()) {
            const QList<QDBusObjectPath> locked{item};
            const std::optional<QString> error = co_await unlock(bus, locked);
            if (error) co_return SecureStoreReply::failure(*error);
        }
        const SecretSession session = co_await openSession(bus);
        if (session.error) co_return SecureStoreReply::failure(*session.error);
        const QDBusMessage replyCall =
            secretCall(item.path(), kItemInterface, "GetSecret", {QVariant::fromValue(session.path)});
        const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
        // The reply already holds the encrypted value and the key is ours, so the session can
        // close before decryption; it closes whether or not the call worked.
        closeSession(bus, session);
        if (failed(reply, 1)) co_return SecureStoreReply::failure(failureOf(reply, QString::fromLatin1("reading")));
        const auto secret = qdbus_cast<SecretServiceSecret>(reply.arguments().at(0));
        const std::optional<QByteArray> plain = aesCbc(false, session.key, secret.parameters, secret.value);
        if (!plain)
            co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: the secret did not decrypt"));
        // Both types end as UTF-8 text: a base64 entry whose decrypted bytes are aGk= comes back
        // as hi.
        co_return SecureStoreReply::success(
            QString::fromUtf8(type == kBase64Type ? QByteArray::fromBase64(*plain) : *plain));
    }
    co_return SecureStoreReply::notFound();
}

// The session is opened after the unlocking, so a keyring that stays locked costs no key exchange.
// Once openSession has succeeded, each way out passes closeSession.
QCoro::Task<SecureStoreReply> SecretServiceClient::write(QString key, QString value)
{
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    if (!bus.isConnected()) co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: no session bus"));
    QString error;
    const std::optional<QDBusObjectPath> collection = co_await defaultCollection(bus, &error);
    if (!collection) co_return SecureStoreReply::failure(error);
    const QList<QDBusObjectPath> keyring{*collection};
    const std::optional<QString> locked = co_await unlock(bus, keyring);
    if (locked) co_return SecureStoreReply::failure(*locked);

    const SecretSession session = co_await openSession(bus);
    if (session.error) co_return SecureStoreReply::failure(*session.error);
    // The zeros only make room: RAND_bytes overwrites them, and the vector travels beside the
    // value in parameters, where read takes it from.
    SecretServiceSecret secret{session.path, QByteArray(kAesBlockBytes, '\0'), {}, QStringLiteral("text/plain")};
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.parameters.data()), kAesBlockBytes) != 1) {
        closeSession(bus, session);
        co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: no random data for the secret"));
    }
    const std::optional<QByteArray> sealed = aesCbc(true, session.key, secret.parameters, value.toUtf8());
    if (!sealed) {
        closeSession(bus, session);
        co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: the secret could not be encrypted"));
    }
    secret.value = *sealed;

    // read looks for plaintext before base64, so an entry written here is found ahead of a base64
    // one under the same key.
    SecretAttributes attributes = entryAttributes(service, key);
    attributes.insert(QStringLiteral("type"), kTextType);
    attributes.insert(QStringLiteral("xdg:schema"), kKeychainSchema);
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), QString(key + u'@' + service)},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    // The final true asks the service to replace an item with the same attributes, so writing a
    // key again updates its entry and adds no second one.
    const QVariantList arguments{properties, QVariant::fromValue(secret), true};
    const QDBusMessage replyCall = secretCall(collection->path(), kCollectionInterface, "CreateItem", arguments);
    const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
    closeSession(bus, session);
    if (failed(reply, 2)) co_return SecureStoreReply::failure(failureOf(reply, QString::fromLatin1("saving")));
    // The path / in place of an item means the service wants a prompt first, and the secret counts
    // as saved only when that prompt was completed. With neither item nor prompt, confirmed stays
    // empty and the write fails.
    if (!isObject(pathOf(reply.arguments().at(0)))) {
        const QDBusObjectPath prompt = pathOf(reply.arguments().at(1));
        std::optional<QVariant> confirmed;
        if (isObject(prompt)) confirmed = co_await runPrompt(bus, prompt);
        if (!confirmed)
            co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: the secret was not saved"));
    }
    co_return SecureStoreReply::success();
}

// Searches without a type, so text and base64 entries under the key go together; were one left,
// the next read would find it.
QCoro::Task<SecureStoreReply> SecretServiceClient::remove(QString key)
{
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    if (!bus.isConnected()) co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: no session bus"));
    const SecretSearch found = co_await search(bus, entryAttributes(service, key));
    if (found.error) co_return SecureStoreReply::failure(*found.error);
    if (found.empty()) co_return SecureStoreReply::notFound();
    // All locked items are unlocked in one call before the first Delete, so a refused unlock
    // leaves every item in place.
    if (!found.locked.isEmpty()) {
        const std::optional<QString> error = co_await unlock(bus, found.locked);
        if (error) co_return SecureStoreReply::failure(*error);
    }
    const QList<QDBusObjectPath> items = found.unlocked + found.locked;
    // The first failure ends the loop, and items handled before it stay deleted: with three items
    // and a refusal at the second, the first is gone and the third untouched.
    for (const QDBusObjectPath& item : items) {
        const QDBusMessage replyCall = secretCall(item.path(), kItemInterface, "Delete", {});
        const QDBusMessage reply = co_await awaitSecretCall(bus, replyCall);
        if (failed(reply, 1)) co_return SecureStoreReply::failure(failureOf(reply, QString::fromLatin1("removing")));
        const QDBusObjectPath prompt = pathOf(reply.arguments().at(0));
        if (!isObject(prompt)) continue;
        const std::optional<QVariant> confirmed = co_await runPrompt(bus, prompt);
        if (!confirmed)
            co_return SecureStoreReply::failure(QString::fromLatin1("Secret Service: the secret was not removed"));
    }
    co_return SecureStoreReply::success();
}
