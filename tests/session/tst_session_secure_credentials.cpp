// The secure store's door: one probe per process when the store works, at most
// one attempt per 30 s when it does not.
#include "platform/linux/keychain_secure_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform_services.h"
#include "session/secure_credentials.h"
#include "support/private_keyring.h"
#include "support/test_registry.h"
#include "support/virtual_session_clock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {
// Runs a credentials or store coroutine to its end and hands back its result, which keeps the
// order of store operations the same as the order of the calls in a test.
template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
// For a task without a result, overload resolution prefers this plain function to the template
// above.
void wait(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}
} // namespace

// The tests share one SecureCredentials instance that outlives each of them, so each starts by
// resetting it with its own store and a virtual clock. Status, retry gate and store would
// otherwise carry over from the test before.
class TestSecureCredentials : public QObject
{
    Q_OBJECT

private:
    // Ownership of the store moves into SecureCredentials, and the raw pointer, taken before the
    // move, stays usable only until the next resetForTests. The clock is passed by address and
    // must outlive the calls that consult it.
    static MemorySecureStore* install(VirtualSessionClock& clock)
    {
        auto store = std::make_unique<MemorySecureStore>();
        MemorySecureStore* raw = store.get();
        SecureCredentials::instance().resetForTests(std::move(store), &clock);
        return raw;
    }

private Q_SLOTS:
    void workingStoreIsProbedOnce();
    void brokenStoreIsRetriedAfterTheGate();
    void forcedProbeSkipsTheGate();
    void differentValueReadBackCountsAsUnavailable();
    void readAllAndDelete();
    void keyringStoreKeepsSecretsAcrossStores();
    void platformWithoutAStoreKeepsNothing();
};

void TestSecureCredentials::workingStoreIsProbedOnce()
{
    VirtualSessionClock clock;
    MemorySecureStore* store = install(clock);
    auto& credentials = SecureCredentials::instance();
    QSignalSpy changed(&credentials, &SecureCredentials::changed);
    // Resetting does not touch the store: the status stays unknown until the first operation needs
    // an answer.
    QCOMPARE(credentials.status(), SecureStorageStatus::unknown);

    QVERIFY(wait(credentials.write(QStringLiteral("auth_token"), QStringLiteral("t1"))));
    QVERIFY(wait(credentials.write(QStringLiteral("auth_password"), QStringLiteral("p1"))));
    QCOMPARE(wait(credentials.read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("t1")));

    // The first write triggers the probe, which writes, reads back and removes its own entry
    // before the real value is stored. The later write and read add one operation each, six in
    // all.
    const QStringList expected{"write __orvane_secure_probe__",
                               "read __orvane_secure_probe__",
                               "remove __orvane_secure_probe__",
                               "write auth_token",
                               "write auth_password",
                               "read auth_token"};
    QCOMPARE(store->operations(), expected);
    QVERIFY(!store->entries().contains(SecureCredentials::kProbeKey));
    QCOMPARE(credentials.status(), SecureStorageStatus::secure);
    // The one signal is the step from unknown to secure; operations that leave the status alone do
    // not emit.
    QCOMPARE(changed.count(), 1);
}

void TestSecureCredentials::brokenStoreIsRetriedAfterTheGate()
{
    VirtualSessionClock clock;
    MemorySecureStore* store = install(clock);
    store->setFailing(true);
    auto& credentials = SecureCredentials::instance();
    QSignalSpy changed(&credentials, &SecureCredentials::changed);

    // A sign-in storing three secrets makes one store attempt.
    QVERIFY(!wait(credentials.write(QStringLiteral("auth_token"), QStringLiteral("t"))));
    QVERIFY(!wait(credentials.write(QStringLiteral("auth_refresh_token"), QStringLiteral("r"))));
    wait(credentials.remove(QStringLiteral("auth_password")));
    // The probe stops at its failed write, with no read or remove after it, and none of the three
    // secrets' own operations reaches the store.
    QCOMPARE(store->operations(), QStringList{"write __orvane_secure_probe__"});
    QCOMPARE(credentials.status(), SecureStorageStatus::unavailable);
    QCOMPARE(changed.count(), 1);

    // At 29 s the gate is still closed, so the probe answers false from the remembered failure and
    // the operation count stays at 1.
    clock.advance(std::chrono::seconds(29));
    QVERIFY(!wait(credentials.probe()));
    QCOMPARE(store->operations().size(), 1);

    // 30 s after the failure the store is tried again, and now it works.
    store->setFailing(false);
    // 29 + 1 = 30 s, which shows that the limit itself already counts as open.
    clock.advance(std::chrono::seconds(1));
    QVERIFY(wait(credentials.probe()));
    QCOMPARE(credentials.status(), SecureStorageStatus::secure);
    // One change to unavailable and one to secure; the gated probe in between emitted nothing.
    QCOMPARE(changed.count(), 2);
}

void TestSecureCredentials::forcedProbeSkipsTheGate()
{
    VirtualSessionClock clock;
    MemorySecureStore* store = install(clock);
    store->setFailing(true);
    auto& credentials = SecureCredentials::instance();
    QVERIFY(!wait(credentials.probe()));
    store->setFailing(false);
    // The store works again by now, so this false can only come from the gate. The clock never
    // moves in this test, which leaves the forced flag as the sole reason the next call gets
    // through.
    QVERIFY(!wait(credentials.probe(false)));
    QVERIFY(wait(credentials.probe(true)));
    // One write from the failed probe and one from the forced probe.
    QCOMPARE(store->operations().count(QStringLiteral("write __orvane_secure_probe__")), 2);
}

void TestSecureCredentials::differentValueReadBackCountsAsUnavailable()
{
    VirtualSessionClock clock;
    MemorySecureStore* store = install(clock);
    // Writes succeed, but reads return "0" instead of what was written. The probe has to compare
    // the value, since a successful read alone would pass this store.
    store->setReadBackOverride(QStringLiteral("0"));
    QTest::ignoreMessage(QtWarningMsg, "SecureCredentials: probe returned unexpected value");
    QVERIFY(!wait(SecureCredentials::instance().probe()));
    QCOMPARE(SecureCredentials::instance().status(), SecureStorageStatus::unavailable);
    // The probe entry is removed even when the comparison fails, so nothing is left behind in the
    // store.
    QVERIFY(!store->entries().contains(SecureCredentials::kProbeKey));
}

void TestSecureCredentials::readAllAndDelete()
{
    VirtualSessionClock clock;
    MemorySecureStore* store = install(clock);
    auto& credentials = SecureCredentials::instance();
    QVERIFY(wait(credentials.readAll()).isEmpty());

    // Deleting what is not there succeeds silently.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // From here any warning fails the test, which is how "silently" is checked for a call that
    // returns nothing.
    wait(credentials.remove(QStringLiteral("auth_token")));

    // Both entries go straight into the store, past SecureCredentials, so that one can have a key
    // it does not know.
    store->setEntry(QStringLiteral("auth_password"), QStringLiteral("pw"));
    store->setEntry(QStringLiteral("other"), QStringLiteral("x"));
    const QHash<QString, QString> all = wait(credentials.readAll());
    // Only known keys are collected: "other" is in the store but not in the result.
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.value(QStringLiteral("auth_password")), QStringLiteral("pw"));
}

// The real store (QtKeychain through libsecret) against gnome-keyring on a bus
// of the test's own: what one store instance writes, the next one (a new start
// of the program) reads; without the secret service the store is unavailable.
void TestSecureCredentials::keyringStoreKeepsSecretsAcrossStores()
{
    const QString missing = ovtest::PrivateKeyring::missingTools();
    // A machine without the needed tools skips the test; one that has them but cannot start the
    // keyring fails it.
    if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("no secret service: ") + missing));
    ovtest::PrivateKeyring keyring;
    QVERIFY2(keyring.start(), qPrintable(keyring.error()));
    VirtualSessionClock clock;
    auto& credentials = SecureCredentials::instance();
    credentials.resetForTests(std::make_unique<KeychainSecureStore>(), &clock);
    QVERIFY(wait(credentials.probe()));
    QCOMPARE(credentials.status(), SecureStorageStatus::secure);
    QVERIFY(wait(credentials.write(SecureCredentials::kTokenKey, QStringLiteral("token-1"))));
    QVERIFY(wait(credentials.write(SecureCredentials::kRefreshTokenKey, QStringLiteral("refresh-1"))));

    // The new store and the reset leave nothing in memory to answer from, so the values read next
    // must come from the keyring service.
    credentials.resetForTests(std::make_unique<KeychainSecureStore>(), &clock);
    const QHash<QString, QString> all = wait(credentials.readAll());
    // The password was never written, and an absent key gets no entry in the hash rather than an
    // empty one.
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.value(SecureCredentials::kTokenKey), QStringLiteral("token-1"));
    QCOMPARE(all.value(SecureCredentials::kRefreshTokenKey), QStringLiteral("refresh-1"));
    // The probe entry is gone again; a deleted key reads as absent.
    KeychainSecureStore raw;
    // Asking the store directly shows NotFound as a status of its own; through SecureCredentials
    // an absent key is just an empty optional.
    QCOMPARE(wait(raw.read(SecureCredentials::kProbeKey)).status, SecureStoreReply::Status::NotFound);
    wait(credentials.remove(SecureCredentials::kTokenKey));
    QCOMPARE(wait(credentials.read(SecureCredentials::kTokenKey)), std::nullopt);

    // The secret service goes away: a new start finds the store unavailable.
    keyring.stopKeyring();
    // Without this reset the earlier secure status would stand, because a working store is not
    // probed again.
    credentials.resetForTests(std::make_unique<KeychainSecureStore>(), &clock);
    QVERIFY(!wait(credentials.probe()));
    QCOMPARE(credentials.status(), SecureStorageStatus::unavailable);
    // Puts a memory store in place before the keyring and the clock, both local to this function,
    // are destroyed.
    credentials.resetForTests(std::make_unique<MemorySecureStore>());
}

// The store comes from the chosen platform; a platform without one reports the
// store unavailable, as a system without a keyring does.
void TestSecureCredentials::platformWithoutAStoreKeepsNothing()
{
    PlatformServices::choose(PlatformKind::null);
    VirtualSessionClock clock;
    auto& credentials = SecureCredentials::instance();
    // A null store means the one from the platform is used, so the platform has to be chosen
    // first.
    credentials.resetForTests(nullptr, &clock);
    // The full text is matched and covers one message. The write below meets the missing store and
    // logs it; the reads after it fall within the gate and make no new attempt.
    QTest::ignoreMessage(QtWarningMsg,
                         "SecureCredentials unavailable, falling back: the secure store is not available");
    QVERIFY(!wait(credentials.write(SecureCredentials::kTokenKey, QStringLiteral("token-1"))));
    QCOMPARE(credentials.status(), SecureStorageStatus::unavailable);
    QCOMPARE(wait(credentials.read(SecureCredentials::kTokenKey)), std::nullopt); // within the retry gate
    QVERIFY(wait(credentials.readAll()).isEmpty());
    // The platform choice and the credentials both outlast this test, so both are replaced here.
    // The explicit memory store also ends the use of the local clock.
    PlatformServices::install(nullptr);
    credentials.resetForTests(std::make_unique<MemorySecureStore>());
}

ORVANE_TEST_GUILESS_MAIN(TestSecureCredentials)
#include "tst_session_secure_credentials.moc"
