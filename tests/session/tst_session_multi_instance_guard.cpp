// The per-account instance registry: one live claim per server and user.
#include "session/multi_instance_guard.h"
#include "support/test_registry.h"

#include "models/settings_service.h"
#include "support/api_test_environment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Blocks until the coroutine finishes, so the tests read as plain sequences. The user name is the
// same for every claim; accounts differ by uid alone.
bool acquire(MultiInstanceGuard& guard, qint64 uid)
{
    return QCoro::waitFor(guard.acquire(uid, QStringLiteral("alice")));
}
} // namespace

// Two guards given the same registry path but different instance names stand for two running
// programs, so the shared file is their only link.
class TestMultiInstanceGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void offByDefault();
    void secondInstanceIsRefusedUntilReleased();
    void unreadableRegistryHoldsNoClaim();
    void unusableRegistryAllows();
};

void TestMultiInstanceGuard::offByDefault()
{
    ApiTestEnvironment env;
    QTemporaryDir dir;
    MultiInstanceGuard guard(dir.filePath(QStringLiteral("registry.json")), QStringLiteral("a"));
    // With no server started and allowMultipleInstances left unset, acquire says yes without
    // claiming: holdsClaim stays false and no registry file is created. A true result therefore
    // does not prove that a claim exists.
    QVERIFY(acquire(guard, 7));
    QVERIFY(!guard.holdsClaim());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("registry.json"))));
}

void TestMultiInstanceGuard::secondInstanceIsRefusedUntilReleased()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
    QTemporaryDir dir;
    const QString registry = dir.filePath(QStringLiteral("registry.json"));
    MultiInstanceGuard first(registry, QStringLiteral("first"));
    MultiInstanceGuard second(registry, QStringLiteral("second"));

    QVERIFY(acquire(first, 7));
    QVERIFY(acquire(first, 7)); // the holder may claim again
    // The expectation has to be set before the call that logs, and the test fails if the message
    // never comes. The port is matched as any run of digits.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                        "^MultiInstanceGuard: \\(server=127\\.0\\.0\\.1:\\d+, uid=7\\) is already held "
                                        "by another instance; rejecting\\.$")));
    QVERIFY(!acquire(second, 7));
    // After this, uid 7 belongs to first and uid 8 to second, both in one registry file.
    QVERIFY(acquire(second, 8)); // another account on the same server

    QCoro::waitFor(first.release());
    QVERIFY(!first.holdsClaim());
    // The same request that was refused above now succeeds, so release must have removed the claim
    // from the shared file and not just from the first guard's memory.
    QVERIFY(acquire(second, 7));
}

void TestMultiInstanceGuard::unreadableRegistryHoldsNoClaim()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("registry.json")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // Text that does not parse counts as a registry without claims. The guard is not merely let
    // through: holdsClaim below shows that it took a claim of its own.
    garbage.write("{not json");
    garbage.close();
    MultiInstanceGuard guard(garbage.fileName(), QStringLiteral("a"));
    QVERIFY(acquire(guard, 7));
    QVERIFY(guard.holdsClaim());
}

void TestMultiInstanceGuard::unusableRegistryAllows()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The registry's folder would have to be a plain file.
    MultiInstanceGuard guard(dir.filePath(QStringLiteral("file/registry.json")), QStringLiteral("a"));
    // The pattern is anchored only at the start, leaving the rest of the message, after the full
    // stop, free to vary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MultiInstanceGuard.acquire failed; "
                                                                         "allowing anyway\\.")));
    // A registry that cannot be used lets the instance in, so a file problem does not lock the
    // user out. Only a live claim found in the registry refuses.
    QVERIFY(acquire(guard, 7));
}

ORVANE_TEST_GUILESS_MAIN(TestMultiInstanceGuard)
#include "tst_session_multi_instance_guard.moc"
