// Pinned server keys: per authority, dismissals, and the check before sign-in.
#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "api/rsa_key_trust_service.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QTest>

namespace {
// The test server's key wrapped at another width, with Windows line ends.
QString rewrapped(const QString& pem, int width)
{
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----")).remove(QStringLiteral("-----END PUBLIC KEY-----"));
    // Both kinds of line-end characters go, so the body is one unbroken run whatever the wrapping
    // of the input was.
    body.remove(u'\n').remove(u'\r');
    QString out = QStringLiteral("-----BEGIN PUBLIC KEY-----\r\n");
    // width must be above zero or the loop would not advance. mid() stops at the end of the text,
    // so 100 characters at width 64 give lines of 64 and 36.
    for (qsizetype i = 0; i < body.size(); i += width)
        out += body.mid(i, width) + QStringLiteral("\r\n");
    return out + QStringLiteral("-----END PUBLIC KEY-----\r\n");
}
} // namespace

// The trust service and the settings are singletons, so the tests that use them build an
// ApiTestEnvironment first. Calls that finish later go through ApiTestEnvironment::wait, so their
// effect is in place before the next check.
class TestRsaKeyTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void authorityOfBaseUrl_data();
    void authorityOfBaseUrl();
    void pinIsPerHostAndPort();
    void checkKeyKinds();
    void saveClearsDismissalAndDismissWritesOnce();
    void dismissedListIsTrimmed();
};

// The authority is host and port without the scheme. http and https on one port therefore share a
// pin, IPv6 hosts keep their brackets, and text that is not a URL is returned unchanged.
void TestRsaKeyTrust::authorityOfBaseUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("authority");
    QTest::newRow("http with port") << "http://chat.example:7001"
                                    << "chat.example:7001";
    QTest::newRow("https shares the pin") << "https://chat.example:7001"
                                          << "chat.example:7001";
    QTest::newRow("IPv6") << "http://[::1]:7001"
                          << "[::1]:7001";
    QTest::newRow("not a URL") << "nonsense"
                               << "nonsense";
}

void TestRsaKeyTrust::authorityOfBaseUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, authority);
    QCOMPARE(RsaKeyTrustService::authorityOfBaseUrl(base), authority);
}

void TestRsaKeyTrust::pinIsPerHostAndPort()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    auto& trust = RsaKeyTrustService::instance();
    // The authority is passed explicitly, so no server has to be selected for this test.
    ApiTestEnvironment::wait(trust.saveKey(env.server().publicKeyPem(), QStringLiteral("127.0.0.1:7001")));
    QVERIFY(trust.savedKeyFor(QStringLiteral("127.0.0.1:7001")));
    QVERIFY(!trust.savedKeyFor(QStringLiteral("127.0.0.1:7002")));
    QVERIFY(!trust.savedKeyFor(QStringLiteral("localhost:7001")));
    // Stored normalised, and read back after a restart.
    trust.resetForTests();
    QCOMPARE(*trust.savedKeyFor(QStringLiteral("127.0.0.1:7001")), OvCrypto::normalizePem(env.server().publicKeyPem()));
    trust.deleteKey(QStringLiteral("127.0.0.1:7001"));
    QVERIFY(trust.savedKeys().isEmpty());
}

void TestRsaKeyTrust::checkKeyKinds()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    // The checkKey and saveKey calls below name no authority and act on the selected server, so
    // this has to come first.
    env.selectServer(env.httpEntry());
    auto& trust = RsaKeyTrustService::instance();
    const QString pem = env.server().publicKeyPem();

    // Without a pin the answer is firstTime whether or not a live key is at hand; only livePem
    // differs.
    auto result = ApiTestEnvironment::wait(trust.checkKey(std::nullopt));
    QCOMPARE(result.kind, RsaKeyCheckKind::firstTime);
    QVERIFY(!result.livePem);
    result = ApiTestEnvironment::wait(trust.checkKey(pem));
    QCOMPARE(result.kind, RsaKeyCheckKind::firstTime);
    QVERIFY(!result.wasDismissed);

    // From here on a pin exists, so the order of the steps matters: the earlier checks need it
    // absent, the later ones need it present.
    ApiTestEnvironment::wait(trust.saveKey(pem));
    // The same key wrapped at 64 or 76 characters with Windows line ends must still match, which a
    // plain text comparison would miss.
    for (int width : {64, 76}) {
        result = ApiTestEnvironment::wait(trust.checkKey(rewrapped(pem, width)));
        QCOMPARE(result.kind, RsaKeyCheckKind::matches);
    }
    // With a pin but no live key there is nothing to contradict the pin, so the result is matches
    // and not changed.
    result = ApiTestEnvironment::wait(trust.checkKey(std::nullopt)); // server unreachable
    QCOMPARE(result.kind, RsaKeyCheckKind::matches);

    ovtest::TestServer other;
    QVERIFY(other.start({0, 0, false}));
    result = ApiTestEnvironment::wait(trust.checkKey(other.publicKeyPem()));
    QCOMPARE(result.kind, RsaKeyCheckKind::changed);
    QCOMPARE(result.liveFingerprint(), OvCrypto::rsaPublicKeyFingerprint(other.publicKeyPem()));
    QCOMPARE(result.savedFingerprint(), OvCrypto::rsaPublicKeyFingerprint(pem));
    // The expected message has to be registered before log() runs, and the test fails if it never
    // arrives. The pattern fixes the live fingerprint first, the saved one second, each as 64
    // lowercase hex digits.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^RsaKeyTrustService check: changed \\(live=[0-9a-f]{64}, "
                                                       "saved=[0-9a-f]{64}\\)$"));
    result.log();
}

void TestRsaKeyTrust::saveClearsDismissalAndDismissWritesOnce()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& trust = RsaKeyTrustService::instance();
    auto* revision = SettingsService::instance().revisionOf(QStringLiteral("dismissedRsaKeysV1"));
    // The second dismissal finds the authority already listed and must not write again, so the
    // revision of the setting stays at 1.
    ApiTestEnvironment::wait(trust.dismissKey());
    ApiTestEnvironment::wait(trust.dismissKey());
    QCOMPARE(revision->value(), 1);
    const auto result = ApiTestEnvironment::wait(trust.checkKey(env.server().publicKeyPem()));
    QVERIFY(result.wasDismissed);

    ApiTestEnvironment::wait(trust.saveKey(QStringLiteral("   ")));
    QVERIFY(trust.savedKeys().isEmpty()); // a blank key changes nothing
    // Saving a real key for the selected server also removes its dismissal, which the last check
    // confirms by authority.
    ApiTestEnvironment::wait(trust.saveKey(env.server().publicKeyPem()));
    const QString authority = ApiTestEnvironment::wait(RsaKeyTrustService::currentAuthority());
    QVERIFY(!trust.dismissedKeyFor(authority));
}

void TestRsaKeyTrust::dismissedListIsTrimmed()
{
    ApiTestEnvironment env;
    // Writes the stored form directly: one authority per line, here with stray blanks and an empty
    // line.
    SettingsService::instance().setValue(QStringLiteral("dismissedRsaKeysV1"),
                                         QStringLiteral("  a.example:7001 \n\n b.example:7001\n"));
    auto& trust = RsaKeyTrustService::instance();
    // Makes the service drop what it holds in memory, so the lookups below see the setting written
    // above.
    trust.resetForTests();
    QVERIFY(trust.dismissedKeyFor(QStringLiteral("a.example:7001")));
    QVERIFY(trust.dismissedKeyFor(QStringLiteral("b.example:7001")));
    // The empty line must not turn into an entry, or an empty authority would count as dismissed.
    QVERIFY(!trust.dismissedKeyFor(QString()));
}

ORVANE_TEST_GUILESS_MAIN(TestRsaKeyTrust)
#include "tst_api_rsa_key_trust_service.moc"
