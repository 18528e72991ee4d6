// The per-account instance registry: claims in one shared file under an
// exclusive lock, refreshed by a heartbeat, stale after 45 s.
#include "session/multi_instance_guard.h"
#include "support/test_registry.h"

#include "api/rsa_key_trust_service.h"
#include "models/settings_service.h"
#include "platform/exclusive_file_lock.h"
#include "support/api_test_environment.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The time is passed as JSON instead of a number so that a test can plant text or null in its
// place. Without a value the field is left out altogether.
OvJson claim(const char* inst, const QString& server, qint64 uid, std::optional<OvJson> ts)
{
    OvJson c = OvJson::object();
    c["inst"] = inst;
    c["server"] = toStd(server);
    c["uid"] = uid;
    c["user"] = "someone";
    if (ts) c["ts"] = *ts;
    return c;
}

// A file that is missing or does not parse gives a default value, so the caller's own checks on
// type and size fail instead of an exception ending the test.
OvJson readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return OvJson();
    return parseJson(file.readAll()).value_or(OvJson());
}

// Opening with WriteOnly empties the file first. It is closed when the function returns, so the
// bytes are written out before a guard reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs the coroutine to its end and returns whether the sign-in may go on. True does not prove
// that a claim was written: it is also the answer when the setting is off or the registry lock is
// held elsewhere.
bool acquire(MultiInstanceGuard& guard, qint64 uid)
{
    return QCoro::waitFor(guard.acquire(uid, QStringLiteral("alice")));
}

} // namespace

// Each test works on the registry file directly and through a guard with the fixed id "me", so its
// own claims can be told from planted ones. Tests that need a live or stale claim write it with a
// chosen time instead of waiting for one to age.
class TestAccountInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    // The server must be selected before currentAuthority() is asked, because planted claims
    // conflict only when they carry the same server text as the guard's own. The setting is turned
    // on since acquire writes nothing without it, and the old registry is removed because the
    // directory is shared by all tests of the class.
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>();
        QVERIFY(m_env->start({0, 0, false}));
        m_env->selectServer(m_env->httpEntry());
        SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
        m_server = QCoro::waitFor(RsaKeyTrustService::currentAuthority());
        m_registry = m_dir.filePath(QStringLiteral("multi_instance_registry.json"));
        QFile::remove(m_registry);
    }
    void cleanup() { m_env.reset(); }

    // The rows are measured against a fixed now of 1000000000 ms. 45 s is 45000 ms, so a claim
    // from 999955000 is exactly at the limit and stays, while one from 999954999 is 1 ms over and
    // goes.
    void pruneRegistry_data()
    {
        QTest::addColumn<QByteArray>("ts"); // as JSON text
        QTest::addColumn<bool>("kept");
        QTest::newRow("fresh") << QByteArray("999999000") << true;
        QTest::newRow("exactly 45 s") << QByteArray("999955000") << true;
        QTest::newRow("45 s and 1 ms") << QByteArray("999954999") << false;
        QTest::newRow("fractional, fresh") << QByteArray("999999990.5") << true;
        // A claim no heartbeat can ever refresh would hold the account for good.
        QTest::newRow("text") << QByteArray("\"999999999\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    void pruneRegistry()
    {
        QFETCH(QByteArray, ts);
        QFETCH(bool, kept);
        // The second claim is 1 ms old and survives in each row, so the size is 2 when the tested
        // claim is kept and 1 when it is dropped. It also shows that a bad entry does not take its
        // neighbours with it.
        OvJson claims = OvJson::array({claim("a", QStringLiteral("h:1"), 1, parseJson(ts)),
                                       claim("b", QStringLiteral("h:1"), 2, OvJson(999'999'999))});
        MultiInstanceGuard::pruneRegistry(claims, 1'000'000'000);
        QCOMPARE(claims.size(), kept ? size_t(2) : size_t(1));
    }

    // A conflict needs all three: another instance id, the same server and the same account. Each
    // later row changes one field of the first and must clear the conflict.
    void hasConflict_data()
    {
        QTest::addColumn<QString>("inst");
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("uid");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("other instance, same pair") << "other"
                                                   << "h:1" << qint64(7) << true;
        QTest::newRow("own claim") << "me"
                                   << "h:1" << qint64(7) << false;
        QTest::newRow("other server") << "other"
                                      << "h:2" << qint64(7) << false;
        QTest::newRow("other account") << "other"
                                       << "h:1" << qint64(8) << false;
    }
    void hasConflict()
    {
        QFETCH(QString, inst);
        QFETCH(QString, server);
        QFETCH(qint64, uid);
        QFETCH(bool, conflict);
        // The time of 1 ms is long stale, yet the first row still expects a conflict. hasConflict
        // does not look at age, so stale claims have to be pruned before it is asked.
        const OvJson claims = OvJson::array({claim(inst.toUtf8().constData(), server, uid, OvJson(1))});
        QCOMPARE(MultiInstanceGuard::hasConflict(claims, QStringLiteral("h:1"), 7, QStringLiteral("me")), conflict);
    }

    // With the setting off the sign-in is allowed and the registry is not even created.
    void settingOffWritesNothing()
    {
        SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), false);
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        QVERIFY(acquire(guard, 7));
        QVERIFY(!QFile::exists(m_registry));
    }

    void claimIsWrittenAsAnArrayAndRefreshed()
    {
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(acquire(guard, 7));
        QVERIFY(QFile::exists(guard.lockFile()));
        QVERIFY(guard.lockFile().endsWith(QStringLiteral("multi_instance_registry.lock")));
        OvJson file = readFile(m_registry);
        QVERIFY(file.is_array());
        QCOMPARE(file.size(), size_t(1));
        QCOMPARE(fromStd(file[0]["inst"].get<std::string>()), QStringLiteral("me"));
        QCOMPARE(fromStd(file[0]["server"].get<std::string>()), m_server);
        QCOMPARE(file[0]["uid"].get<qint64>(), 7);
        QCOMPARE(fromStd(file[0]["user"].get<std::string>()), QStringLiteral("alice"));
        QVERIFY(file[0]["ts"].get<qint64>() >= before);

        // A heartbeat puts the claim back when someone removed it, with a new time.
        writeFile(m_registry, "[]");
        // The heartbeat step is called directly, so the test need not wait for its timer.
        guard._refreshClaim();
        file = readFile(m_registry);
        QCOMPARE(file.size(), size_t(1));
        QCOMPARE(fromStd(file[0]["inst"].get<std::string>()), QStringLiteral("me"));

        // One claim per instance: a new sign-in replaces the old one.
        QVERIFY(acquire(guard, 8));
        file = readFile(m_registry);
        QCOMPARE(file.size(), size_t(1));
        QCOMPARE(file[0]["uid"].get<qint64>(), 8);
    }

    // The real clock runs on between writing the claim and checking it, so the ages keep a second
    // away from the 45 s limit. The exact limit is covered by pruneRegistry with a fixed time.
    void otherInstancesClaims_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("refused");
        QTest::newRow("44 s old: still live") << qint64(44000) << true;
        QTest::newRow("46 s old: gone") << qint64(46000) << false;
    }
    void otherInstancesClaims()
    {
        QFETCH(qint64, age);
        QFETCH(bool, refused);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The fresh claim on account 9 belongs to a third instance. It must survive both rows, and
        // it makes the last acquire fail whether or not the first one succeeded.
        writeFile(m_registry, dumpJsonBytes(OvJson::array({claim("other", m_server, 7, OvJson(now - age)),
                                                           claim("third", m_server, 9, OvJson(now))})));
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        // Announced only for the refused row, because an expected message that never arrives fails
        // the test.
        if (refused)
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("MultiInstanceGuard: (server=%1, uid=7) is already held by "
                                                           "another instance; rejecting.")
                                                .arg(m_server)));
        QCOMPARE(acquire(guard, 7), !refused);
        const OvJson file = readFile(m_registry);
        // The two claims are "other" and "third" after a refusal, "third" and "me" after an
        // allowed sign-in.
        QCOMPARE(file.size(), size_t(2)); // refused: unchanged; allowed: the stale one replaced by ours
        QVERIFY(acquire(guard, 9) == false);
    }

    // A held lock must not block the user: acquire answers true but leaves neither claim nor file
    // behind. Once the lock is free, a second acquire on the same guard writes the claim as usual.
    void registryHeldByAnotherInstanceAllowsWithoutClaim()
    {
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        ExclusiveFileLock other;
        QVERIFY(other.tryLock(guard.lockFile()));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^MultiInstanceGuard.acquire failed; allowing anyway\\.")));
        QVERIFY(acquire(guard, 7));
        QVERIFY(!guard.holdsClaim());
        QVERIFY(!QFile::exists(m_registry));
        other.unlock();
        QVERIFY(acquire(guard, 7));
        QVERIFY(guard.holdsClaim());
    }

    void unreadableRegistryIsReplaced()
    {
        writeFile(m_registry, "not json at all");
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^MultiInstanceGuard registry unreadable; treating as empty\\.")));
        QVERIFY(acquire(guard, 7));
        const OvJson file = readFile(m_registry);
        QVERIFY(file.is_array());
        QCOMPARE(file.size(), size_t(1));
    }

    // The planted claim is for account 8 on the same server, so it does not conflict with 7 and
    // both stand side by side. Release then has to pick its own entry by instance id, not by
    // server.
    void releaseRemovesOnlyOwnClaims()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        writeFile(m_registry, dumpJsonBytes(OvJson::array({claim("other", m_server, 8, OvJson(now))})));
        MultiInstanceGuard guard(m_registry, QStringLiteral("me"));
        QVERIFY(acquire(guard, 7));
        QCOMPARE(readFile(m_registry).size(), size_t(2));
        QCoro::waitFor(guard.release());
        const OvJson file = readFile(m_registry);
        QCOMPARE(file.size(), size_t(1));
        QCOMPARE(fromStd(file[0]["inst"].get<std::string>()), QStringLiteral("other"));
        QVERIFY(!guard.holdsClaim());
    }

    void defaultInstanceIdIsPidAndMicroseconds()
    {
        MultiInstanceGuard guard(m_registry);
        const QStringList parts = guard.instanceId().split(QLatin1Char('-'));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].toLongLong(), QCoreApplication::applicationPid());
        // Current microseconds are about 1000 times the milliseconds, so a factor of 999 leaves
        // room for the time between the two readings, while a value in milliseconds would fall far
        // short.
        QVERIFY(parts[1].toLongLong() > QDateTime::currentMSecsSinceEpoch() * 999);
        // Only the last path segment is compared, since the default directory depends on the
        // machine.
        QCOMPARE(MultiInstanceGuard().registryFile().section(QLatin1Char('/'), -1),
                 QStringLiteral("multi_instance_registry.json"));
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    // One directory for the whole class, deleted with its contents when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_server;
    QString m_registry;
};

ORVANE_TEST_GUILESS_MAIN(TestAccountInstance)
#include "tst_shell_account_instance.moc"
