// The keyring spoken to directly over the Secret Service, against a real
// gnome-keyring on a private bus: its entries are the keychain library's (each
// reads what the other wrote), and a missing service is a clear failure.
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/secret_service_client.h"
#include "support/private_keyring.h"
#include "support/test_registry.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Tests a Secret Service client against the keychain library on one private keyring, and the
// choice between the two. The fixture starts the keyring and opens a named bus connection once;
// tests then make short-lived clients on that shared connection and block on their coroutine
// replies or on the library's jobs. Entries stay in the keyring between tests, so the tests that
// store something remove it again at their end. The failure test brings up a separate bus with no
// service on it, and the backend choice is driven by environment variables alone.
const QString kService = QStringLiteral("Orvane Secret Service Test");

SecureStoreReply waitFor(QCoro::Task<SecureStoreReply>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs a job of the keychain library (libsecret underneath) to its end.
void runJob(QKeychain::Job& job)
{
    QEventLoop loop;
    // Connected before the job starts, so that its end cannot be missed; without this signal the
    // loop below would never return.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

// An environment variable set for one scope, restored after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        // The old value is saved before the variable is touched. m_had is kept beside it because
        // qgetenv gives an empty array both for an unset variable and for one set to nothing.
        m_old = qgetenv(name);
        // A null array means "unset", while an empty but non-null one sets the variable to an
        // empty string. The test rows rely on this to describe a desktop that lacks a variable.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was absent is removed again rather than left behind as an empty one,
        // which code that checks for its presence would take as set.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the guard; the callers here pass
    // string literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A bus that starts no service on demand (no service folders in its
// configuration), so a name nobody owns stays unknown.
class BusWithoutServices
{
public:
    BusWithoutServices() = default;
    BusWithoutServices(const BusWithoutServices&) = delete;
    BusWithoutServices& operator=(const BusWithoutServices&) = delete;
    ~BusWithoutServices()
    {
        // Stopped by force and then waited for, at most 3 seconds, so that the process is normally
        // gone before its QProcess and its folder are destroyed.
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    bool start()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) return false;
        // The socket is created inside the temporary folder, so it cannot clash with the user's
        // session bus. The policy lets anyone own a name and send to it, which leaves the absence
        // of a service as the one reason a call fails.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=" +
                   m_dir.path().toUtf8() +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // Closing flushes the text to disk; the daemon started next would otherwise find an empty
        // or partial configuration.
        file.close();
        // Staying in the foreground keeps the daemon our direct child, so that the destructor's
        // kill reaches it. The real address is not known beforehand, because the daemon picks the
        // socket name, so it is printed to standard output and read from there.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
        // The printed address also signals that the bus is listening. Each wait has its own limit
        // of 5 seconds, and start() reports false when either runs out.
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }

private:
    // Declared before the daemon and so destroyed after it: the folder with the configuration and
    // the socket outlasts the process that uses them.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

class TestSecretService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ovtest::PrivateKeyring> m_keyring;
    // Empty until initTestCase has connected. client() dereferences it without a check, so it may
    // be called only from tests that run after that.
    std::optional<QDBusConnection> m_bus;

    SecretServiceClient client() const { return SecretServiceClient(kService, *m_bus); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = ovtest::PrivateKeyring::missingTools();
        // A skip in initTestCase skips the tests of the whole class, so none of them runs without
        // m_bus being set.
        if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("no secret service: ") + missing));
        m_keyring = std::make_unique<ovtest::PrivateKeyring>();
        QVERIFY2(m_keyring->start(), qPrintable(m_keyring->error()));
        m_bus = QDBusConnection::connectToBus(m_keyring->busAddress(), QStringLiteral("secret-service-test"));
        QVERIFY(m_bus->isConnected());
    }

    void cleanupTestCase()
    {
        // Our handle is dropped first because Qt keeps a named connection open while a
        // QDBusConnection still refers to it. The keyring goes last, once nothing here talks to
        // its bus.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-test"));
        m_keyring.reset();
    }

    // Either side writes, the other reads; removing through ours removes the
    // library's entry too.
    void entriesAreSharedWithTheKeychainLibrary_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("value");
        // Covers two-byte and three-byte UTF-8 characters and one beyond the 16-bit range, which
        // takes four bytes in UTF-8 and a surrogate pair in QString.
        const QString unicode = QStringLiteral("p\u00e4ss \u5bc6\u7801 \U0001F511");
        // The value is 5003 characters long; the different ending makes a cut-off tail show up in
        // the comparison.
        const QString longValue = QString(5000, u'x') + QStringLiteral("end");
        for (const QString& writer :
             {QStringLiteral("ours"), QStringLiteral("library text"), QStringLiteral("library binary")}) {
            QTest::addRow("%s, a token", qPrintable(writer)) << writer << QStringLiteral("token-1");
            QTest::addRow("%s, not ASCII", qPrintable(writer)) << writer << unicode;
            QTest::addRow("%s, long", qPrintable(writer)) << writer << longValue;
            QTest::addRow("%s, 16 bytes", qPrintable(writer)) << writer << QStringLiteral("0123456789abcdef");
        }
    }

    void entriesAreSharedWithTheKeychainLibrary()
    {
        QFETCH(QString, writer);
        QFETCH(QString, value);
        // The key is derived from the row's writer and value, so what a failed row leaves behind
        // is not picked up by the next one.
        const QString key = QStringLiteral("shared-") + QString::number(qHash(writer + value));
        SecretServiceClient ours = client();

        if (writer == u"ours") {
            QCOMPARE(waitFor(ours.write(key, value)).status, SecureStoreReply::Status::Ok);
            QKeychain::ReadPasswordJob read(kService);
            // The job lives on the stack, while the library's jobs delete themselves when finished
            // by default; that has to be off for each job in this test.
            read.setAutoDelete(false);
            read.setKey(key);
            runJob(read);
            QCOMPARE(read.error(), QKeychain::NoError);
            QCOMPARE(read.textData(), value);
        } else {
            QKeychain::WritePasswordJob write(kService);
            write.setAutoDelete(false);
            write.setKey(key);
            // The bytes are the same UTF-8 text, only stored through the library's binary call.
            // Our read below must return the same string for both forms.
            if (writer == u"library binary")
                write.setBinaryData(value.toUtf8());
            else
                write.setTextData(value);
            runJob(write);
            QCOMPARE(write.error(), QKeychain::NoError);
        }
        // Runs for each writer, so in the "ours" rows the client also reads back its own entry
        // after the library has read it.
        const SecureStoreReply read = waitFor(ours.read(key));
        QCOMPARE(read.status, SecureStoreReply::Status::Ok);
        QCOMPARE(read.value, value);

        QCOMPARE(waitFor(ours.remove(key)).status, SecureStoreReply::Status::Ok);
        QCOMPARE(waitFor(ours.read(key)).status, SecureStoreReply::Status::NotFound);
        QKeychain::ReadPasswordJob gone(kService);
        gone.setAutoDelete(false);
        gone.setKey(key);
        runJob(gone);
        QCOMPARE(gone.error(), QKeychain::EntryNotFound);
    }

    // A second write replaces the first; keys and services do not mix.
    void writesReplaceAndKeysStayApart()
    {
        SecretServiceClient ours = client();
        // Shares the connection and the key "auth_token" with the first client; the service name
        // alone has to keep their entries apart.
        SecretServiceClient other(QStringLiteral("Another Service"), *m_bus);
        const QString key = QStringLiteral("auth_token");
        QCOMPARE(waitFor(ours.write(key, QStringLiteral("first"))).status, SecureStoreReply::Status::Ok);
        QCOMPARE(waitFor(ours.write(key, QStringLiteral("second"))).status, SecureStoreReply::Status::Ok);
        QCOMPARE(waitFor(ours.write(QStringLiteral("auth_password"), QStringLiteral("pw"))).status,
                 SecureStoreReply::Status::Ok);
        QCOMPARE(waitFor(other.write(key, QStringLiteral("theirs"))).status, SecureStoreReply::Status::Ok);

        QCOMPARE(waitFor(ours.read(key)).value, QStringLiteral("second"));
        QCOMPARE(waitFor(ours.read(QStringLiteral("auth_password"))).value, QStringLiteral("pw"));
        QCOMPARE(waitFor(other.read(key)).value, QStringLiteral("theirs"));

        QCOMPARE(waitFor(ours.remove(key)).status, SecureStoreReply::Status::Ok);
        QCOMPARE(waitFor(ours.read(key)).status, SecureStoreReply::Status::NotFound);
        // Removal must match the service as well as the key: a match on the key alone would have
        // deleted this entry too.
        QCOMPARE(waitFor(other.read(key)).value, QStringLiteral("theirs"));
        // Removing what is not there says so.
        QCOMPARE(waitFor(ours.remove(key)).status, SecureStoreReply::Status::NotFound);
        // Clean-up for the keyring shared with the other tests; the replies are not checked.
        waitFor(ours.remove(QStringLiteral("auth_password")));
        waitFor(other.remove(key));
    }

    // A bus without a Secret Service: every operation fails with a reason.
    void noSecretServiceFailsEveryOperation()
    {
        BusWithoutServices empty;
        QVERIFY(empty.start());
        QDBusConnection bus = QDBusConnection::connectToBus(empty.address(), QStringLiteral("no-secrets"));
        QVERIFY(bus.isConnected());
        {
            // The inner scope ends the client before its connection is closed by name below.
            SecretServiceClient store(kService, bus);
            // The three operations run one after another while the list is built, before the first
            // check. The write fails as well, so the remove never has an entry to find and must
            // report Error, not NotFound.
            for (const SecureStoreReply& reply : {waitFor(store.read(QStringLiteral("k"))),
                                                  waitFor(store.write(QStringLiteral("k"), QStringLiteral("v"))),
                                                  waitFor(store.remove(QStringLiteral("k")))}) {
                QCOMPARE(reply.status, SecureStoreReply::Status::Error);
                QVERIFY2(reply.error.contains(u"Secret Service"), qPrintable(reply.error));
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("no-secrets"));
    }

    // The store speaks to the Secret Service itself wherever the keychain
    // library would have used libsecret, and leaves KDE's wallet to it.
    void directWhereTheLibraryWouldUseLibsecret_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("kdeVersion");
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<bool>("direct");
        // A null array, which ScopedEnv turns into an unset variable.
        const QByteArray none;
        QTest::newRow("no desktop") << none << none << none << true;
        QTest::newRow("GNOME") << QByteArray("GNOME") << none << none << true;
        QTest::newRow("XFCE") << QByteArray("XFCE") << none << none << true;
        QTest::newRow("Plasma 5") << QByteArray("KDE") << QByteArray("5") << none << false;
        QTest::newRow("Plasma 6") << QByteArray("KDE") << QByteArray("6") << none << false;
        // The desktop name alone does not select the wallet: without a session version the answer
        // is the direct way, unlike the two Plasma rows above.
        QTest::newRow("KDE of unknown version") << QByteArray("KDE") << none << none << true;
        QTest::newRow("Plasma, libsecret chosen")
            << QByteArray("KDE") << QByteArray("5") << QByteArray("libsecret") << true;
        // The forced backend outweighs the desktop in both directions: here it turns GNOME away
        // from the direct way, and in the row above it turns Plasma towards it.
        QTest::newRow("GNOME, a wallet chosen") << QByteArray("GNOME") << none << QByteArray("kwallet5") << false;
    }

    void directWhereTheLibraryWouldUseLibsecret()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, kdeVersion);
        QFETCH(QByteArray, forced);
        QFETCH(bool, direct);
        const ScopedEnv current("XDG_CURRENT_DESKTOP", desktop);
        const ScopedEnv version("KDE_SESSION_VERSION", kdeVersion);
        const ScopedEnv backend("QTKEYCHAIN_BACKEND", forced);
        // These two are cleared in each row, so that the desktop session of whoever runs the tests
        // cannot affect the result. The guards restore the environment even when the comparison
        // below returns early.
        const ScopedEnv session("DESKTOP_SESSION", QByteArray());
        const ScopedEnv full("KDE_FULL_SESSION", QByteArray());
        QCOMPARE(KeychainSecureStore::speaksSecretServiceDirectly(), direct);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSecretService)
#include "tst_platform_secret_service.moc"
