/*
 * Keeps the app lock's state in memory and its record in the preferences. init() loads the salt,
 * key and biometric flag, and after that the member fields are what every check reads. Setting or
 * checking a password derives a key on a pool thread while the calling coroutine waits, and each
 * change of state ends with changed(), which listeners use to read the state again. Setting and
 * removing a password write the preferences before they touch the fields, so a failed write leaves
 * both as they were.
 */
#include "shell/lock_service.h"

#include "models/settings_service.h"
#include "platform/biometric_authenticator.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcLock, "LockService")

namespace {

const QString kSaltKey = QStringLiteral("lock_salt");
const QString kHashKey = QStringLiteral("lock_hash");
const QString kBiometricKey = QStringLiteral("lock_biometric_enabled");

// Turns a failed preferences write into an exception, so a caller placing this before its field
// assignments never reaches them.
void check(bool written)
{
    if (!written) throw std::runtime_error("the preferences file could not be written");
}

std::optional<QString> storedText(const QString& key)
{
    // Reads the key twice with different defaults to tell a stored text from a missing one. An
    // absent key gives "a" and then "b", which differ, so the result is none; a stored "a" gives
    // "a" both times and is returned.
    auto& settings = SettingsService::instance();
    // Absent, or stored as another kind (the two defaults then come back): none.
    const QString value = settings.getValue<QString>(key, QStringLiteral("a"));
    if (value != settings.getValue<QString>(key, QStringLiteral("b"))) return std::nullopt;
    return value;
}

// Checks that verifyPassword can work with the record: both texts must decode, the salt must not
// be empty and the key must be exactly 32 bytes. A decoding error is caught here and counts as
// unusable, so init() doesn't throw for it.
bool usableRecord(const std::optional<QString>& salt, const QString& hash)
{
    if (!salt) return false;
    try {
        return !LockService::_decode(*salt).isEmpty() && LockService::_decode(hash).size() == LockService::kKeyLength;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

} // namespace

LockService& LockService::instance()
{
    // Never deleted, so the service stays valid for code that still runs while the program's
    // static objects are destroyed.
    static LockService* service = new LockService();
    return *service;
}

void LockService::resetForTests()
{
    m_salt.reset();
    m_hash.reset();
    m_biometricEnabled = false;
    m_locked = false;
}

void LockService::init()
{
    auto& settings = SettingsService::instance();
    settings.init();
    m_salt = storedText(kSaltKey);
    m_hash = storedText(kHashKey);
    // A record that cannot be checked (a key without its salt, text that is not
    // base64) would lock the user out for ever: it counts as no password.
    if (m_hash && !usableRecord(m_salt, *m_hash)) {
        qCWarning(lcLock) << "The stored master password record is unreadable; the app lock is off";
        m_salt.reset();
        m_hash.reset();
    }
    // Biometric unlock counts only beside a password: a stored true without a usable key loads as
    // false.
    m_biometricEnabled = m_hash && settings.getValue<bool>(kBiometricKey, false);
    m_locked = m_hash.has_value();
    Q_EMIT changed();
}

void LockService::lock()
{
    if (!m_hash) return;
    m_locked = true;
    Q_EMIT changed();
}

QCoro::Task<void> LockService::enableMasterPassword(QString password)
{
    const QByteArray salt = _randomBytes();
    // Nothing has been changed yet at this wait, so a derivation that throws leaves the current
    // password in force.
    const QByteArray key = co_await _derivePassword(password, salt);
    const QString saltText = _encode(salt);
    const QString hashText = _encode(key);

    // Salt and key are written together in one write of the preferences file: a
    // new salt beside the old key would accept no password at the next start.
    QList<QPair<QString, std::optional<OvJson>>> record;
    record.append({kSaltKey, OvJson(toStd(saltText))});
    record.append({kHashKey, OvJson(toStd(hashText))});
    // Throws before the fields below are assigned, which keeps memory and file in agreement when
    // the write fails.
    check(SettingsService::instance().setValues(record));
    m_salt = saltText;
    m_hash = hashText;
    m_locked = false;
    Q_EMIT changed();
}

QCoro::Task<void> LockService::changeMasterPassword(QString oldPassword, QString newPassword)
{
    // The old password is verified against the fields before enableMasterPassword replaces them; a
    // wrong one ends here with nothing written.
    const bool ok = co_await verifyPassword(oldPassword);
    if (!ok) throw LockException(QStringLiteral("incorrectPassword"));
    co_await enableMasterPassword(newPassword);
}

QCoro::Task<void> LockService::disableMasterPassword(QString password)
{
    const bool ok = co_await verifyPassword(password);
    if (!ok) throw LockException(QStringLiteral("incorrectPassword"));
    QList<QPair<QString, std::optional<OvJson>>> removal;
    // A nullopt value stands for removal. The biometric key goes along with the other two, so a
    // password set later doesn't find an old true there.
    for (const QString& key : {kHashKey, kSaltKey, kBiometricKey})
        removal.append({key, std::nullopt});
    check(SettingsService::instance().setValues(removal));
    m_salt.reset();
    m_hash.reset();
    m_biometricEnabled = false;
    m_locked = false;
    Q_EMIT changed();
}

QCoro::Task<bool> LockService::verifyPassword(QString password)
{
    if (!m_hash || !m_salt) co_return false;
    // Both values are decoded into locals before the wait, so the comparison uses the record as it
    // was when the check began.
    const QByteArray expected = _decode(*m_hash);
    const QByteArray salt = _decode(*m_salt);
    const QByteArray key = co_await _derivePassword(password, salt);
    co_return _constantTimeEquals(key, expected);
}

QCoro::Task<bool> LockService::unlockWithPassword(QString password)
{
    const bool ok = co_await verifyPassword(password);
    if (ok) {
        m_locked = false;
        Q_EMIT changed();
    }
    co_return ok;
}

QCoro::Task<bool> LockService::isBiometricAvailable()
{
    // Any standard exception from the platform becomes false, which lets callers treat a failed
    // query like an unsupported device.
    try {
        auto& platform = BiometricAuthenticator::current();
        const bool supported = co_await platform.isDeviceSupported();
        if (!supported) co_return false;
        const bool canCheck = co_await platform.canCheckBiometrics();
        co_return canCheck;
    } catch (const std::exception& e) {
        qCDebug(lcLock) << "Biometric check unavailable:" << e.what();
        co_return false;
    }
}

QCoro::Task<void> LockService::enableBiometric()
{
    // A password must exist first, because init() ignores the biometric flag without one.
    if (!m_hash) throw LockException(QStringLiteral("passwordRequired"));
    const bool available = co_await isBiometricAvailable();
    if (!available) throw LockException(QStringLiteral("biometricUnavailable"));
    const bool passed = co_await _defaultBiometricPrompt(QStringLiteral("Enable biometric unlock for Orvane"));
    if (!passed) throw LockException(QStringLiteral("biometricCancelled"));
    m_biometricEnabled = true;
    check(SettingsService::instance().setValue(kBiometricKey, true));
    Q_EMIT changed();
}

void LockService::disableBiometric()
{
    m_biometricEnabled = false;
    const bool written = SettingsService::instance().setValue(kBiometricKey, false);
    // Listeners are told before the write result is checked: the field is already false even when
    // check() then throws.
    Q_EMIT changed();
    check(written);
}

QCoro::Task<bool> LockService::unlockWithBiometrics()
{
    if (!m_biometricEnabled) throw LockException(QStringLiteral("biometricNotEnabled"));
    const bool available = co_await isBiometricAvailable();
    if (!available) throw LockException(QStringLiteral("biometricUnavailable"));
    const bool passed = co_await _defaultBiometricPrompt(QStringLiteral("Unlock your Orvane app"));
    if (!passed) throw LockException(QStringLiteral("biometricCancelled"));
    m_locked = false;
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> LockService::_defaultBiometricPrompt(QString reason)
{
    co_return co_await BiometricAuthenticator::current().authenticate(reason);
}

// A plain function, not a coroutine: the caller awaits the future itself.
QFuture<QByteArray> LockService::_derivePassword(const QString& password, const QByteArray& salt)
{
    // The request holds its own copies of password and salt, and the lambda copies the request, so
    // the worker doesn't depend on the caller's references.
    DerivationRequest request{kIterations, password, salt};
    // "Orvane password derivation": one job on the shared pool per derivation.
    return QtConcurrent::run(QThreadPool::globalInstance(), [request] { return _derivePasswordHash(request); });
}

QByteArray LockService::_derivePasswordHash(const DerivationRequest& request)
{
    const QByteArray utf8 = request.password.toUtf8();
    QByteArray key(kKeyLength, '\0');
    // The password goes in as UTF-8 bytes with an explicit length, so non-ASCII characters count
    // as several bytes. OpenSSL returns 1 on success; anything else throws, and the exception
    // travels through the future to the coroutine awaiting it.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                          reinterpret_cast<const unsigned char*>(request.salt.constData()), int(request.salt.size()),
                          request.iterations, EVP_sha256(), kKeyLength,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

bool LockService::_constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    // Collects the differing bits of all bytes. For 0x41 against 0x43 the XOR is 0x02, and since
    // OR never clears a bit, diff stays nonzero to the end whatever follows.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

QString LockService::_encode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray LockService::_decode(const QString& text)
{
    // Rejects non-ASCII text before toLatin1(), which cannot represent every character and would
    // hand the decoder something other than what was stored.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) throw std::invalid_argument("the stored lock value is not base64");
    }
    // The abort option makes malformed input an error; by default Qt skips invalid characters and
    // returns whatever is left.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw std::invalid_argument("the stored lock value is not base64");
    return *result;
}

QByteArray LockService::_randomBytes()
{
    // Sized in advance because RAND_bytes fills an existing buffer. A failure throws, so an
    // all-zero salt is never returned.
    QByteArray bytes(kSaltLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kSaltLength) != 1)
        throw std::runtime_error("the secure random source failed");
    return bytes;
}
