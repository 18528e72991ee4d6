// Without a secret service the secrets stay in memory: the preferences file
// and the program's log never hold a token, a refresh token or a password.
// Runs the real keyring store with the session bus pointed at nothing.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include <QMutex>
#include <QTest>

namespace {

QMutex logMutex;
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&logMutex);
        capturedLog << QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
    }
    if (previousHandler) previousHandler(type, context, message);
}

QString everythingLogged()
{
    QMutexLocker lock(&logMutex);
    return capturedLog.join(u'\n');
}

} // namespace

class TestSecretHygiene : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No secret service: the session bus does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
        qunsetenv("DISPLAY");
        qputenv("QT_LOGGING_RULES", "*.debug=true;TestServer.debug=false");
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void secretsStayInMemory_data();
    void secretsStayInMemory();
};

void TestSecretHygiene::secretsStayInMemory_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("token session") << false;
    QTest::newRow("legacy session") << true;
}

void TestSecretHygiene::secretsStayInMemory()
{
    QFETCH(bool, legacy);
    SessionFixture f(SessionFixture::Store::keyring);
    QVERIFY(f.start());
    QCOMPARE(f.signIn(legacy), std::nullopt);
    auto& auth = AuthState::instance();
    QVERIFY(auth.isSignedIn());
    QCOMPARE(SecureCredentials::instance().status(), SecureStorageStatus::unavailable);

    QStringList secrets{QString::fromLatin1(SessionFixture::kAlicePassword)};
    if (!legacy) {
        QVERIFY(auth.token() && auth.refreshToken());
        secrets << *auth.token() << *auth.refreshToken();
        // The session works from memory: requests carry the token.
        QVERIFY(runTask(OvApiClient::instance().users().getSelfProfile(auth.uid(), auth.password())));
    }

    // Renewal keeps the new tokens in memory too.
    if (!legacy) {
        QVERIFY(runTask(auth.refreshAccessToken()));
        secrets << *auth.token() << *auth.refreshToken();
    }

    const QByteArray preferences = f.preferencesFileText();
    QVERIFY(preferences.contains("auth_uid")); // the file is the one in use
    const QString log = everythingLogged();
    QVERIFY(log.contains(QStringLiteral("SecureCredentials"))); // the failure was logged, by key only
    for (const QString& secret : secrets) {
        QVERIFY2(!preferences.contains(secret.toUtf8()), "a secret reached the preferences file");
        QVERIFY2(!log.contains(secret), "a secret reached the log");
    }

    // A new start finds no secret to restore with, and says why: there was
    // no secure storage to keep it in.
    f.restart();
    QVERIFY(!auth.hasSavedSession());
    QVERIFY(!runTask(auth.restoreSavedSession()));
    QCOMPARE(auth.restoreFailureReason(), RestoreFailureReason::secureStorageUnavailable);
}

ORVANE_TEST_GUILESS_MAIN(TestSecretHygiene)
#include "tst_session_secret_hygiene.moc"
