// The app lock: master password kept as a salted PBKDF2 key, the locked flag,
// biometric unlock through the platform's check.
#include "shell/lock_service.h"
#include "support/test_registry.h"

#include "support/shell_lock_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// The LockException code a task threw; "" when it threw nothing, "other" for another error.
template <typename T>
QString errorCodeOf(QCoro::Task<T>&& task)
{
    // The task is handed over as a parameter because parameters are moved into the coroutine
    // frame, whereas a capture would stay in the lambda object and depend on its lifetime.
    auto run = [](QCoro::Task<T> inner) -> QCoro::Task<QString> {
        try {
            // Awaiting rethrows whatever the task threw. A result is discarded, so a test that
            // needs the returned value has to await the task itself.
            co_await std::move(inner);
        } catch (const LockException& e) {
            co_return e.code();
        } catch (...) {
            // Covers errors that are not a LockException, such as a failed preferences write or an
            // exception from the platform's biometric prompt.
            co_return QStringLiteral("other");
        }
        co_return QString();
    };
    return QCoro::waitFor(run(std::move(task)));
}

LockService& lockService()
{
    return LockService::instance();
}

// An exception from the service leaves this helper, so a test that expects enabling to fail goes
// through errorCodeOf instead.
void setPassword(const QString& password)
{
    QCoro::waitFor(lockService().enableMasterPassword(password));
}

bool unlock(const QString& password)
{
    return QCoro::waitFor(lockService().unlockWithPassword(password));
}

} // namespace

// Three things are shared across the program and renewed for each test: the preferences file, the
// LockService singleton and the installed biometric authenticator. A restart of the program is
// played by reloading the preferences, then resetForTests() and init() on the service. What the
// service knows afterwards can then only come from what was stored.
class TestAppLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The preferences must exist before the service's init(), which reads the stored password
    // record from them. The reset in between drops what the previous test left in the singleton.
    void init()
    {
        m_prefs = std::make_unique<ShellPreferences>();
        lockService().resetForTests();
        lockService().init();
        auto biometrics = std::make_unique<ScriptedBiometrics>();
        // The pointer is taken before the move, because install() takes over ownership and the
        // local unique_ptr is empty afterwards.
        m_biometrics = biometrics.get();
        BiometricAuthenticator::install(std::move(biometrics));
    }
    void cleanup()
    {
        BiometricAuthenticator::install(nullptr);
        m_prefs.reset();
    }

    // Without a password there would be no way to unlock, so lock() does nothing and sends no
    // signal. An empty input does not match the absent password either, unlike an empty password
    // that was really set.
    void withoutPasswordLockIsIgnored()
    {
        QSignalSpy spy(&lockService(), &LockService::changed);
        lockService().lock();
        QVERIFY(!lockService().isLocked());
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QCoro::waitFor(lockService().verifyPassword(QString())));
    }

    void passwordIsStoredAsSaltedKeyAndRestartLocks()
    {
        setPassword(QStringLiteral("correct horse"));
        QVERIFY(lockService().hasMasterPassword());
        QVERIFY(!lockService().isLocked());
        auto& settings = SettingsService::instance();
        const QString salt = settings.getValue<QString>(QStringLiteral("lock_salt"), QString());
        const QString hash = settings.getValue<QString>(QStringLiteral("lock_hash"), QString());
        // Base64 turns each started group of 3 bytes into 4 characters: a 16-byte salt takes 6
        // groups, so 24 characters, and a 32-byte key takes 11, so 44.
        QCOMPARE(salt.size(), 24);
        QCOMPARE(hash.size(), 44);
        QFile file(m_prefs->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("correct horse"));

        // The next start of the program begins locked.
        m_prefs->reload();
        // Setting a password left the app unlocked, so the locked state seen after init() comes
        // from finding a stored record.
        lockService().resetForTests();
        lockService().init();
        QVERIFY(lockService().isLocked());
        QVERIFY(!unlock(QStringLiteral("correct  horse")));
        QVERIFY(!unlock(QStringLiteral(" correct horse"))); // as typed: no trimming
        QVERIFY(lockService().isLocked());
        // Created after the wrong attempts, so the single signal belongs to the successful unlock.
        QSignalSpy spy(&lockService(), &LockService::changed);
        QVERIFY(unlock(QStringLiteral("correct horse")));
        QVERIFY(!lockService().isLocked());
        QCOMPARE(spy.count(), 1);

        lockService().lock();
        QVERIFY(lockService().isLocked());
    }

    // Each call draws a new salt, so the same password gives a different key. Salt and key must be
    // replaced as a pair, which the final check confirms: a new key beside the old salt would no
    // longer match.
    void samePasswordTwiceGivesNewSaltAndKey()
    {
        setPassword(QStringLiteral("pw"));
        auto& settings = SettingsService::instance();
        const QString salt = settings.getValue<QString>(QStringLiteral("lock_salt"), QString());
        const QString hash = settings.getValue<QString>(QStringLiteral("lock_hash"), QString());
        setPassword(QStringLiteral("pw"));
        QVERIFY(settings.getValue<QString>(QStringLiteral("lock_salt"), QString()) != salt);
        QVERIFY(settings.getValue<QString>(QStringLiteral("lock_hash"), QString()) != hash);
        QVERIFY(QCoro::waitFor(lockService().verifyPassword(QStringLiteral("pw"))));
    }

    // An empty password is a real one: it can be set, it locks the app, and only exactly empty
    // input unlocks it. A check for emptiness must therefore not be used to decide whether a
    // password exists.
    void emptyPasswordIsAccepted()
    {
        setPassword(QString());
        lockService().lock();
        QVERIFY(!unlock(QStringLiteral(" ")));
        QVERIFY(unlock(QString()));
    }

    // A wrong current password must fail with its code before anything is written, so the old
    // password still verifies and the record still exists. After a proper change only the new
    // password is accepted.
    void changeAndRemoveNeedTheCurrentPassword()
    {
        setPassword(QStringLiteral("old"));
        QCOMPARE(errorCodeOf(lockService().changeMasterPassword(QStringLiteral("wrong"), QStringLiteral("new"))),
                 QStringLiteral("incorrectPassword"));
        QVERIFY(QCoro::waitFor(lockService().verifyPassword(QStringLiteral("old"))));
        QCOMPARE(errorCodeOf(lockService().disableMasterPassword(QStringLiteral("wrong"))),
                 QStringLiteral("incorrectPassword"));
        QVERIFY(lockService().hasMasterPassword());

        QCOMPARE(errorCodeOf(lockService().changeMasterPassword(QStringLiteral("old"), QStringLiteral("new"))),
                 QString());
        QVERIFY(!QCoro::waitFor(lockService().verifyPassword(QStringLiteral("old"))));
        QVERIFY(QCoro::waitFor(lockService().verifyPassword(QStringLiteral("new"))));
    }

    void changeKeepsBiometricAndRemoveClearsEverything()
    {
        setPassword(QStringLiteral("pw"));
        QCOMPARE(errorCodeOf(lockService().enableBiometric()), QString());
        QCOMPARE(m_biometrics->lastReason, QStringLiteral("Enable biometric unlock for Orvane"));
        QCOMPARE(errorCodeOf(lockService().changeMasterPassword(QStringLiteral("pw"), QStringLiteral("pw2"))),
                 QString());
        QVERIFY(lockService().isBiometricEnabled());

        // Removal is tried while locked: the right password is enough, and the lock opens with it,
        // since no password would be left to open it later.
        lockService().lock();
        QCOMPARE(errorCodeOf(lockService().disableMasterPassword(QStringLiteral("pw2"))), QString());
        QVERIFY(!lockService().hasMasterPassword());
        QVERIFY(!lockService().isLocked());
        QVERIFY(!lockService().isBiometricEnabled());
        auto& settings = SettingsService::instance();
        // The keys must be gone, not just blank, so that the next start finds no record.
        for (const char* key : {"lock_salt", "lock_hash", "lock_biometric_enabled"})
            QVERIFY2(!settings.contains(QLatin1String(key)), key);
    }

    // The questions column counts the availability calls made to the device. None is made without
    // a password, one when the device is unsupported, two when enrolment is checked as well. The
    // prompt is not counted, as the failed and passed prompts both show 2. The order of the checks
    // is thus part of what is tested.
    void enableBiometric_data()
    {
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("questions");
        QTest::newRow("no password, device never asked") << false << true << true << true << "passwordRequired" << 0;
        QTest::newRow("unsupported device") << true << false << true << true << "biometricUnavailable" << 1;
        QTest::newRow("no biometrics enrolled") << true << true << false << true << "biometricUnavailable" << 2;
        QTest::newRow("prompt not passed") << true << true << true << false << "biometricCancelled" << 2;
        QTest::newRow("passed") << true << true << true << true << "" << 2;
    }
    void enableBiometric()
    {
        QFETCH(bool, password);
        QFETCH(bool, supported);
        QFETCH(bool, canCheck);
        QFETCH(bool, passes);
        QFETCH(QString, error);
        QFETCH(int, questions);
        if (password) setPassword(QStringLiteral("pw"));
        m_biometrics->supported = supported;
        m_biometrics->canCheck = canCheck;
        m_biometrics->passes = passes;
        QCOMPARE(errorCodeOf(lockService().enableBiometric()), error);
        QCOMPARE(m_biometrics->questions, questions);
        QCOMPARE(lockService().isBiometricEnabled(), error.isEmpty());
        // The stored flag has to agree with the live one, so a failed attempt must not leave true
        // in the preferences.
        QCOMPARE(SettingsService::instance().getValue<bool>(QStringLiteral("lock_biometric_enabled"), false),
                 error.isEmpty());
    }

    void unlockWithBiometrics_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("platformThrows");
        QTest::addColumn<QString>("error");
        QTest::newRow("off") << false << true << true << false << "biometricNotEnabled";
        QTest::newRow("unavailable") << true << false << true << false << "biometricUnavailable";
        QTest::newRow("cancelled") << true << true << false << false << "biometricCancelled";
        // An exception thrown by the platform is not turned into a LockException, so callers of
        // the unlock must expect other errors too.
        QTest::newRow("platform error passes out") << true << true << true << true << "other";
        QTest::newRow("passed") << true << true << true << false << "";
    }
    void unlockWithBiometrics()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, supported);
        QFETCH(bool, passes);
        QFETCH(bool, platformThrows);
        QFETCH(QString, error);
        setPassword(QStringLiteral("pw"));
        // Enabling runs its own device check and prompt, so it has to happen while the script
        // still holds its passing defaults. The row's answers are set only afterwards.
        if (enabled) QCOMPARE(errorCodeOf(lockService().enableBiometric()), QString());
        lockService().lock();
        m_biometrics->supported = supported;
        m_biometrics->passes = passes;
        m_biometrics->throws = platformThrows;
        QCOMPARE(errorCodeOf(lockService().unlockWithBiometrics()), error);
        // Each kind of failure leaves the app locked; only an unlock without an error opens it.
        QCOMPARE(lockService().isLocked(), !error.isEmpty());
        // The prompt is reached only when biometrics are enabled and supported. In the unavailable
        // row the last reason would still be the one from enabling.
        if (enabled && supported) QCOMPARE(m_biometrics->lastReason, QStringLiteral("Unlock your Orvane app"));
    }

    void availabilityNeverThrows()
    {
        m_biometrics->throws = true; // only the prompt throws; availability answers are plain
        m_biometrics->supported = false;
        QVERIFY(!QCoro::waitFor(lockService().isBiometricAvailable()));
        // The scripted object was handed over to the authenticator, so m_biometrics must not be
        // used after this line.
        BiometricAuthenticator::install(nullptr); // this platform's own: no biometrics on Linux
        QVERIFY(!QCoro::waitFor(lockService().isBiometricAvailable()));
    }

    // Turning biometrics off stores false and keeps the key, whereas removing the password deletes
    // it.
    void disableBiometricStoresFalse()
    {
        setPassword(QStringLiteral("pw"));
        QCOMPARE(errorCodeOf(lockService().enableBiometric()), QString());
        lockService().disableBiometric();
        auto& settings = SettingsService::instance();
        QVERIFY(settings.contains(QStringLiteral("lock_biometric_enabled")));
        // The fallback is true, so a missing key would fail here and only a stored false passes.
        QCOMPARE(settings.getValue<bool>(QStringLiteral("lock_biometric_enabled"), true), false);
        m_prefs->reload();
        lockService().resetForTests();
        lockService().init();
        QVERIFY(!lockService().isBiometricEnabled());
    }

    // A record that cannot be checked is logged and counts as no password: the
    // user is never locked out for ever by a damaged preferences file.
    void unusableStoredRecord_data()
    {
        // The first two rows carry a key of the proper 32 bytes, so the salt alone is at fault. In
        // the last row both texts are valid base64, but AAAA decodes to 3 bytes, which is too
        // short for a key.
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("hash");
        QTest::newRow("key without salt") << QString() << LockService::_encode(QByteArray(32, 'k'));
        QTest::newRow("salt not base64") << QStringLiteral("***") << LockService::_encode(QByteArray(32, 'k'));
        QTest::newRow("key not base64") << QStringLiteral("AAAA") << QStringLiteral("é");
        QTest::newRow("key of the wrong length") << QStringLiteral("AAAA") << QStringLiteral("AAAA");
    }
    void unusableStoredRecord()
    {
        QFETCH(QString, salt);
        QFETCH(QString, hash);
        auto& settings = SettingsService::instance();
        // An empty salt in the row means that the setting is not written at all, which makes the
        // record incomplete.
        if (!salt.isEmpty()) settings.setValue(QStringLiteral("lock_salt"), salt);
        settings.setValue(QStringLiteral("lock_hash"), hash);
        lockService().resetForTests();
        // The record is checked in init(), so the warning has to be announced before that call.
        QTest::ignoreMessage(QtWarningMsg, "The stored master password record is unreadable; the app lock is off");
        lockService().init();
        QVERIFY(!lockService().hasMasterPassword());
        QVERIFY(!lockService().isLocked());
        // A new password replaces the damaged record.
        setPassword(QStringLiteral("fresh"));
        // Another restart proves that the new record was stored in full: the app begins locked and
        // the new password opens it.
        m_prefs->reload();
        lockService().resetForTests();
        lockService().init();
        QVERIFY(lockService().isLocked());
        QVERIFY(unlock(QStringLiteral("fresh")));
    }

    // Salt and key go to the file in one write: when it fails, neither changed
    // and the old password still works.
    void failedWriteKeepsTheOldPassword()
    {
        setPassword(QStringLiteral("old"));
        auto& settings = SettingsService::instance();
        const QString oldSalt = settings.getValue<QString>(QStringLiteral("lock_salt"), QString());
        const QString oldHash = settings.getValue<QString>(QStringLiteral("lock_hash"), QString());
        const QString path = m_prefs->path();
        // A folder where the file should be: every write fails.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        // The write error comes out as it is, not as a LockException, hence "other".
        QCOMPARE(errorCodeOf(lockService().enableMasterPassword(QStringLiteral("new"))), QStringLiteral("other"));
        QVERIFY(QDir().rmdir(path));
        // The file was removed above, so these values come from memory. They must be the old pair:
        // had the new salt or key stayed there after the failed write, the old password would no
        // longer match.
        QCOMPARE(settings.getValue<QString>(QStringLiteral("lock_salt"), QString()), oldSalt);
        QCOMPARE(settings.getValue<QString>(QStringLiteral("lock_hash"), QString()), oldHash);
        QVERIFY(QCoro::waitFor(lockService().verifyPassword(QStringLiteral("old"))));
        QVERIFY(!QCoro::waitFor(lockService().verifyPassword(QStringLiteral("new"))));
    }

    void derivation()
    {
        // PBKDF2-HMAC-SHA-256, P = "passwd", S = "salt", c = 1 (RFC 7914, first 32 bytes).
        LockService::DerivationRequest request{1, QStringLiteral("passwd"), QByteArray("salt")};
        // The key is 32 bytes long, so 64 hex digits are compared. Any change to the hash, the key
        // length or the way password and salt become bytes shows up here, and would also make
        // stored passwords stop matching.
        QCOMPARE(LockService::_derivePasswordHash(request).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
        QCOMPARE(LockService::_encode(QByteArray(16, '\xff')).size(), 24);
        // The letters A, Q, I, D stand for 0, 16, 8 and 3; their 24 bits, six from each, regroup
        // into the bytes 1, 2 and 3.
        QCOMPARE(LockService::_decode(QStringLiteral("AQID")), QByteArray("\x01\x02\x03"));
    }

    // Differences at the first byte, at the last byte and in length alone must all count as
    // unequal, and two empty arrays as equal. The rows check the answers only; time is not
    // measured.
    void constantTimeEquals_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("equal") << QByteArray("abcd") << QByteArray("abcd") << true;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("different length, same prefix") << QByteArray("abc") << QByteArray("abcd") << false;
        QTest::newRow("last byte differs") << QByteArray("abcd") << QByteArray("abce") << false;
        QTest::newRow("first byte differs") << QByteArray("xbcd") << QByteArray("abcd") << false;
    }
    void constantTimeEquals()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(LockService::_constantTimeEquals(a, b), equal);
    }

private:
    std::unique_ptr<ShellPreferences> m_prefs;
    // Not owned: it points into the authenticator installed by init() and is set anew for each
    // test.
    ScriptedBiometrics* m_biometrics = nullptr;
};

ORVANE_TEST_GUILESS_MAIN(TestAppLock)
#include "tst_shell_app_lock.moc"
