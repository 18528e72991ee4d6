// The identity service's configuration document: what makes it unusable, and
// how response modes and methods are cleaned up.
#include "models/external_auth_config.h"
#include "support/test_registry.h"

#include <QTest>

namespace {
// Builds a document with the three entries that are enough to parse, then assigns each pair of
// extra into it, so a key that already exists is replaced and a new one is added. With a "methods"
// entry passed in, the result has four entries.
OvJson document(const OvJson& extra = OvJson::object())
{
    OvJson doc = {{"issuer", "https://id.example"},
                  {"authorization_endpoint", "https://id.example/authorize"},
                  {"ticket_endpoint", "https://id.example/ticket"}};
    for (const auto& [key, value] : extra.items())
        doc[key] = value;
    return doc;
}
} // namespace

class TestExternalAuthConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requiredEntries_data();
    void requiredEntries();
    void responseModes_data();
    void responseModes();
    void methods();
    void enabledOfTheWrongKindFailsTheDocument();
};

void TestExternalAuthConfig::requiredEntries_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("parses");
    QTest::newRow("complete") << dumpJson(document()) << true;
    // Presence and kind decide here, not content: an empty issuer is accepted, and "a" and "t"
    // pass as endpoints, so no URL form is demanded.
    QTest::newRow("empty issuer passes") << R"({"issuer":"","authorization_endpoint":"a","ticket_endpoint":"t"})"
                                         << true;
    QTest::newRow("no issuer") << R"({"authorization_endpoint":"a","ticket_endpoint":"t"})" << false;
    QTest::newRow("number as ticket endpoint")
        << R"({"issuer":"i","authorization_endpoint":"a","ticket_endpoint":5})" << false;
    QTest::newRow("null authorization endpoint")
        << R"({"issuer":"i","authorization_endpoint":null,"ticket_endpoint":"t"})" << false;
    QTest::newRow("not an object") << R"(["issuer"])" << false;
}

void TestExternalAuthConfig::requiredEntries()
{
    QFETCH(QString, json);
    QFETCH(bool, parses);
    // The parsed text is dereferenced unchecked, so every row must be valid JSON, even the rows
    // expected to fail. A missing or mistyped required entry gives an empty optional rather than
    // an exception.
    QCOMPARE(ExternalAuthConfig::tryParse(*parseJson(json)).has_value(), parses);
}

void TestExternalAuthConfig::responseModes_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("trimmed and lower-cased, empty dropped") << R"([" LOOPBACK ", ""])" << QStringList{"loopback"};
    // This row and the next two leave no usable mode, and the result is then exactly "bridge". The
    // first row shows that "bridge" is not added once one usable mode remains.
    QTest::newRow("empty list") << "[]" << QStringList{"bridge"};
    QTest::newRow("numbers only") << "[1, 2]" << QStringList{"bridge"};
    QTest::newRow("text instead of a list") << R"("loopback")" << QStringList{"bridge"};
    // The 7 is skipped without spoiling its neighbours, and the list keeps the document's order.
    QTest::newRow("both kept in order") << R"(["Bridge", 7, "loopback"])" << QStringList{"bridge", "loopback"};
}

void TestExternalAuthConfig::responseModes()
{
    QFETCH(QString, modes);
    QFETCH(QStringList, expected);
    const auto config = ExternalAuthConfig::tryParse(document({{"response_modes", *parseJson(modes)}}));
    QVERIFY(config);
    QCOMPARE(config->responseModes, expected);
    QCOMPARE(config->supportsLoopback(), expected.contains("loopback"));
}

void TestExternalAuthConfig::methods()
{
    // Eight entries go in and three come out: "a", " b " and the second "a". The disabled entry,
    // those with a missing or empty kind, the one with an empty id and the bare string are each
    // dropped without failing the document.
    const auto methods = parseJson(QStringLiteral(R"([
        {"id": "a", "kind": "oauth", "display_name": "  First  ", "allowed_hosts": [" Login.Example.COM ", 7, ""]},
        {"id": "off", "kind": "oauth", "enabled": false},
        {"id": "nokind", "display_name": "x"},
        {"id": "emptykind", "kind": ""},
        {"id": "", "kind": "oauth"},
        "not an object",
        {"id": " b ", "kind": "password", "display_name": "   ", "start_url": ""},
        {"id": "a", "kind": "other", "display_name": "Second a"}
    ])"));
    const auto config = ExternalAuthConfig::tryParse(document({{"methods", *methods}}));
    QVERIFY(config);
    // A failed comparison leaves the function, so the at(0) and at(1) below are reached only when
    // those elements exist.
    QCOMPARE(config->methods.size(), 3);

    const ExternalAuthMethod& first = config->methods.at(0);
    QCOMPARE(first.displayName, QStringLiteral("First"));
    // Hosts are trimmed and lower-cased; the number and the empty text are dropped, leaving one of
    // three.
    QCOMPARE(first.allowedHosts, QStringList{"login.example.com"});
    // This entry has no "enabled" key, so absence means enabled.
    QVERIFY(first.enabled);

    const ExternalAuthMethod& second = config->methods.at(1);
    QCOMPARE(second.id, QStringLiteral(" b ")); // the id is kept untrimmed
    // A display name of blanks trims to nothing, and the id stands in for it, spaces included.
    QCOMPARE(second.displayName, QStringLiteral(" b "));
    QVERIFY(!second.startUrl);
    QVERIFY(second.allowedHosts.isEmpty());

    QVERIFY(!config->methodById(QStringLiteral("off")));
    QVERIFY(!config->methodById(QStringLiteral("nokind")));
    QCOMPARE(config->methodById(QStringLiteral("a"))->displayName, QStringLiteral("First")); // the first of two
    // Lookup by id is case-sensitive.
    QVERIFY(!config->methodById(QStringLiteral("A")));
}

void TestExternalAuthConfig::enabledOfTheWrongKindFailsTheDocument()
{
    const auto methods = parseJson(QStringLiteral(R"([{"id": "a", "kind": "oauth", "enabled": "yes"}])"));
    // Unlike a bad kind or id, which costs only its own entry, text where "enabled" needs a
    // boolean throws, so callers must expect an exception as well as an empty optional.
    QVERIFY_THROWS_EXCEPTION(ExternalAuthConfigError, ExternalAuthConfig::tryParse(document({{"methods", *methods}})));
}

ORVANE_TEST_GUILESS_MAIN(TestExternalAuthConfig)
#include "tst_session_external_auth_config.moc"
