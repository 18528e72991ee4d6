// Trusted link domains: patterns, the trust table of links by scheme and
// host, the server's own host, and the confirmation counts.
#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Drives the coroutine to its end through ApiTestEnvironment::wait and returns its result, so a
// slot can put an asynchronous call straight into QCOMPARE or QVERIFY. The task is taken as an
// rvalue and moved on: it is spent afterwards and cannot be awaited a second time.
template <typename T>
T awaited(QCoro::Task<T>&& task)
{
    return ApiTestEnvironment::wait(std::move(task));
}
} // namespace

// QtTest runs the private slots in the order declared. A slot named with _data fills a table, and
// the slot of the same name without it then runs once for each row. The service and the settings
// are singletons, so a slot must not count on what an earlier one left in them.
class TestTrustedLinkDomains : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first slot, so the rule is in place before a test server can log
    // through that category.
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    // QtTest calls this before each slot and also before each data row.
    void init() { DomainTrustService::instance().resetForTests(); }

    void builtInList();
    void hostPatterns_data();
    void hostPatterns();
    void trustOfLinks_data();
    void trustOfLinks();
    void storedListReading();
    void addingToTheBuiltInList();
    void serverHostFollowsTheSelectedServer();
    void confirmationCounts();
    void imageBlocking();
};

void TestTrustedLinkDomains::builtInList()
{
    const QStringList& patterns = DomainTrustService::builtInPatterns();
    // Both sizes are exact, so a change to the built-in list has to be followed here: 7 wildcard
    // patterns and 14 for a single host.
    QCOMPARE(patterns.size(), 21);
    QCOMPARE(patterns.filter(QStringLiteral("*.")).size(), 7);
    for (const QString& pattern : patterns)
        QVERIFY2(pattern.endsWith(QStringLiteral("/*")), qPrintable(pattern));
}

void TestTrustedLinkDomains::hostPatterns_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("plain, same host") << "example.org"
                                      << "example.org/*" << true;
    // Without "*." a pattern stands for one host and not for its subdomains.
    QTest::newRow("plain, subdomain") << "www.example.org"
                                      << "example.org/*" << false;
    // The wildcard covers the bare host as well as subdomains of whatever depth, so one entry is
    // enough for both.
    QTest::newRow("wildcard, the host itself") << "example.org"
                                               << "*.example.org/*" << true;
    QTest::newRow("wildcard, deep subdomain") << "a.b.example.org"
                                              << "*.example.org/*" << true;
    // The match must begin at a dot. A plain comparison of endings would accept badexample.org for
    // example.org.
    QTest::newRow("wildcard, same letters without a dot") << "badexample.org"
                                                          << "*.example.org/*" << false;
    // White space around the pattern, its case and what follows the slash do not count: "
    // EXAMPLE.Org/path " is read as example.org.
    QTest::newRow("upper-case pattern") << "example.org"
                                        << "  EXAMPLE.Org/path " << true;
    // The port stays part of the pattern's host, and "example.org:8080" is not equal to
    // "example.org".
    QTest::newRow("with a port never matches") << "example.org"
                                               << "example.org:8080/*" << false;
    QTest::newRow("empty pattern") << "example.org"
                                   << "" << false;
    // Nothing stands before the slash, so the pattern names no host and fits none, like the empty
    // one above.
    QTest::newRow("only a path") << "example.org"
                                 << "/example.org" << false;
    QTest::newRow("no path part") << "example.org"
                                  << "example.org" << true;
}

void TestTrustedLinkDomains::hostPatterns()
{
    QFETCH(QString, host);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(DomainTrustService::matchesHostPattern(host, pattern), matches);
}

void TestTrustedLinkDomains::trustOfLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("listed host over https") << "https://github.com/orvane" << true;
    // QUrl lower-cases scheme and host, and the port takes no part in the decision.
    QTest::newRow("listed host, upper case, with port") << "HTTP://GitHub.COM:8443/x" << true;
    QTest::newRow("raw-content subdomain") << "https://raw.githubusercontent.com/a/b" << true;
    QTest::newRow("unlisted host") << "https://evil.example/" << false;
    // The name merely begins with a listed host; the comparison looks at its end, which is
    // evil.example.
    QTest::newRow("lookalike host") << "https://github.com.evil.example/" << false;
    // Trusted as the host of the server selected in trustOfLinks(), whose port is set to 1 there.
    QTest::newRow("the chat server") << "http://127.0.0.1:1/any" << true;
    // A relative link is resolved against the server's base address and so gets the server's
    // trusted host.
    QTest::newRow("relative link") << "/file/get_file/abc" << true;
    // This form borrows just the scheme from the base address and brings its own host, so it is
    // judged like a full link.
    QTest::newRow("scheme-relative link to an unlisted host") << "//evil.example/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("mailto") << "mailto:someone@github.com" << false;
    QTest::newRow("custom scheme with a listed host") << "steam://github.com/run" << false;
    QTest::newRow("http without a host") << "http:///path" << false;
}

void TestTrustedLinkDomains::trustOfLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, trusted);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    ServerInfo entry = env.httpEntry();
    entry.apiPort = QStringLiteral("1");
    env.selectServer(entry); // the base address is never contacted for an http entry
    QCOMPARE(awaited(DomainTrustService::instance().isTrustedUrl(QUrl(link))), trusted);
}

void TestTrustedLinkDomains::storedListReading()
{
    ApiTestEnvironment env;
    auto& service = DomainTrustService::instance();
    // Commas and line breaks both separate entries. Blank pieces are dropped and the rest trimmed,
    // which leaves three; "c.org" stays without a path part.
    SettingsService::instance().setValue(QStringLiteral("trustedDomains"),
                                         QStringLiteral("a.org/*,\n\n   b.org/*\nc.org"));
    QCOMPARE(service.trustedDomains(), (QStringList{"a.org/*", "b.org/*", "c.org"}));
    // A stored value of white space alone counts as no list, so the built-in patterns apply
    // instead of an empty table that trusts nothing.
    SettingsService::instance().setValue(QStringLiteral("trustedDomains"), QStringLiteral("  \n "));
    QCOMPARE(service.trustedDomains(), DomainTrustService::builtInPatterns());

    // Created after the direct writes to the settings, so that the count below covers the two
    // service calls alone.
    QSignalSpy changed(&service, &DomainTrustService::changed);
    service.setTrustedDomains({QStringLiteral(" x.org/* "), QString(), QStringLiteral("y.org/*")});
    QCOMPARE(SettingsService::instance().getValue<QString>(QStringLiteral("trustedDomains"), {}),
             QStringLiteral("x.org/*\ny.org/*"));
    // Resetting removes the key instead of storing a copy of the built-in list.
    service.resetTrustedDomains();
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("trustedDomains")));
    QCOMPARE(changed.count(), 2);
}

void TestTrustedLinkDomains::addingToTheBuiltInList()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& service = DomainTrustService::instance();
    awaited(service.addTrustedDomain(QStringLiteral("Docs.Example.ORG")));
    QStringList expected = DomainTrustService::builtInPatterns();
    expected << QStringLiteral("docs.example.org/*");
    QCOMPARE(service.trustedDomains(), expected);
    awaited(service.addTrustedDomain(QStringLiteral("github.com"))); // already trusted: nothing changes
    QCOMPARE(service.trustedDomains(), expected);
}

void TestTrustedLinkDomains::serverHostFollowsTheSelectedServer()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    ServerInfo first = env.httpEntry();
    first.address = QStringLiteral("localhost");
    env.selectServer(first);
    auto& service = DomainTrustService::instance();
    QVERIFY(awaited(service.isTrustedHost(QStringLiteral("LOCALHOST"))));
    QVERIFY(!awaited(service.isTrustedHost(QStringLiteral("127.0.0.1"))));

    // Another server is selected: its host is trusted, the previous one no longer.
    env.selectServer(env.httpEntry());
    QVERIFY(awaited(service.isTrustedHost(QStringLiteral("127.0.0.1"))));
    QVERIFY(!awaited(service.isTrustedHost(QStringLiteral("localhost"))));
}

void TestTrustedLinkDomains::confirmationCounts()
{
    ApiTestEnvironment env;
    auto& service = DomainTrustService::instance();
    // The suggestion needs two confirmed opens: it is off at counts 0 and 1 and on at 2.
    QVERIFY(!service.shouldSuggestTrust(QStringLiteral("blog.example")));
    // Counts are kept by lower-cased host, so this link and the next one, with other paths, add up
    // under blog.example.
    service.recordConfirmedOpen(QUrl(QStringLiteral("https://Blog.Example/a")));
    QCOMPARE(service.confirmCountFor(QStringLiteral("blog.example")), 1);
    QVERIFY(!service.shouldSuggestTrust(QStringLiteral("blog.example")));
    service.recordConfirmedOpen(QUrl(QStringLiteral("https://blog.example/b")));
    QVERIFY(service.shouldSuggestTrust(QStringLiteral("BLOG.example")));
    service.recordConfirmedOpen(QUrl(QStringLiteral("mailto:x@y"))); // no host: not counted
    QCOMPARE(SettingsService::instance().getJsonValue(QStringLiteral("domainTrustConfirmCounts"))->size(), 1u);

    // Values that are not numbers count as zero; fractions are cut.
    SettingsService::instance().setJsonValue(QStringLiteral("domainTrustConfirmCounts"),
                                             OvJson{{"a.example", "7"}, {"b.example", 2.9}, {"c.example", nullptr}});
    // The text "7" is not converted, although it reads as a number.
    QCOMPARE(service.confirmCountFor(QStringLiteral("a.example")), 0);
    QCOMPARE(service.confirmCountFor(QStringLiteral("b.example")), 2);
    QCOMPARE(service.confirmCountFor(QStringLiteral("c.example")), 0);
}

void TestTrustedLinkDomains::imageBlocking()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& service = DomainTrustService::instance();
    QVERIFY(service.imageProtectionEnabled());
    QVERIFY(awaited(service.requiresImageBlock(QUrl(QStringLiteral("https://evil.example/a.png")))));
    // The relative avatar path leads to the selected server, so its pictures are shown without
    // asking.
    QVERIFY(!awaited(service.requiresImageBlock(QUrl(QStringLiteral("/avatar/get_avatar/user/1")))));
    QVERIFY(!awaited(service.requiresImageBlock(QUrl(QStringLiteral("https://bing.com/a.png")))));
    // The same link as in the first check passes now, so the setting alone makes the difference.
    // Link protection has its own switch and stays on.
    SettingsService::instance().setValue(QStringLiteral("domainTrustImageBlockEnabled"), false);
    QVERIFY(!awaited(service.requiresImageBlock(QUrl(QStringLiteral("https://evil.example/a.png")))));
    QVERIFY(service.linkProtectionEnabled());
}

// The Q_OBJECT class stands in a .cpp file, so the moc output has to be included after it, at the
// end of this file.
ORVANE_TEST_GUILESS_MAIN(TestTrustedLinkDomains)
#include "tst_api_trusted_link_domains.moc"
