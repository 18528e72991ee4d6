#pragma once

#include "shell/lock_exception.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The program's local app lock. The master password itself is never stored:
// the preferences keep a random 16-byte salt ("lock_salt") and the PBKDF2 key
// derived from the password and that salt ("lock_hash"), both in base64, and
// a password is accepted when it derives the same key again. While a password
// is set the program can be locked, and a locked program shows only the lock
// screen. The locked flag lives in memory only: a program with a master
// password always starts locked. Nothing here touches the server or the session.
class LockService : public QObject
{
    Q_OBJECT
public:
    static LockService& instance();

    static constexpr int kIterations = 120000;
    static constexpr int kSaltLength = 16;
    static constexpr int kKeyLength = 32;

    // The background derivation's input.
    struct DerivationRequest {
        int iterations = kIterations;
        QString password;
        QByteArray salt;
    };

    // Reads the three keys from the preferences store; locked when a password is
    // set. Must run before anything else here.
    void init();

    bool hasMasterPassword() const { return m_hash.has_value(); }
    bool isLocked() const { return m_locked; }
    bool isBiometricEnabled() const { return m_biometricEnabled; }

    // Locks when a master password is set; otherwise does nothing (no notification).
    void lock();

    // Sets (or replaces, without asking for the old one) the master password with a
    // fresh salt, and leaves the program unlocked. Throws when the preferences file
    // cannot be written; then nothing changed.
    QCoro::Task<void> enableMasterPassword(QString password);
    // Throws LockException("incorrectPassword") when the old password is wrong.
    QCoro::Task<void> changeMasterPassword(QString oldPassword, QString newPassword);
    // Removes the password and biometric unlock, and unlocks. Throws
    // LockException("incorrectPassword") when the password is wrong.
    QCoro::Task<void> disableMasterPassword(QString password);

    // False without a stored salt and key; a stored value that is not base64
    // throws a format error.
    QCoro::Task<bool> verifyPassword(QString password);
    // Unlocks when the password is right; answers whether it was.
    QCoro::Task<bool> unlockWithPassword(QString password);

    // The platform's biometric check; never throws.
    QCoro::Task<bool> isBiometricAvailable();
    // Throws LockException: "passwordRequired", "biometricUnavailable", "biometricCancelled".
    QCoro::Task<void> enableBiometric();
    // Stores false (the key stays).
    void disableBiometric();
    // True, or throws LockException: "biometricNotEnabled", "biometricUnavailable",
    // "biometricCancelled".
    QCoro::Task<bool> unlockWithBiometrics();

    // PBKDF2-HMAC-SHA-256 of the UTF-8 password as typed (runs on the calling thread).
    static QByteArray _derivePasswordHash(const DerivationRequest& request);
    // Same lengths and every byte equal, without an early exit.
    static bool _constantTimeEquals(const QByteArray& a, const QByteArray& b);
    // Standard base64 with "=" padding; decoding throws on malformed text.
    static QString _encode(const QByteArray& bytes);
    static QByteArray _decode(const QString& text);
    static QByteArray _randomBytes();

    // Test-only: forget the state (the preferences are left as they are).
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    LockService() = default;
    // The key for password and salt, derived on a worker thread.
    static QFuture<QByteArray> _derivePassword(const QString& password, const QByteArray& salt);
    static QCoro::Task<bool> _defaultBiometricPrompt(QString reason);

    std::optional<QString> m_salt;
    std::optional<QString> m_hash;
    bool m_biometricEnabled = false;
    bool m_locked = false;
};
