// The selected saved server as the API client reads it: entries that do not
// decode are skipped with a warning and never stop a request.
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Checks how the transport picks a server from the saved list when some stored texts cannot be
// read. The entries are built as the JSON text the settings hold, beside three broken ones. The
// table test stores a list and an index, then reads the selection twice, once as an entry and once
// as a base URL, and confirms that the stored list is unchanged. The last test sends a real
// request with a broken entry ahead of the good one.
QString entryText(const QString& host, int port)
{
    ServerInfo entry;
    entry.displayName = host;
    entry.address = host;
    entry.apiPort = QString::number(port);
    return dumpJson(entry.toJson());
}

const QString kA = entryText(QStringLiteral("a.example"), 7101);
const QString kB = entryText(QStringLiteral("b.example"), 7102);
const QString kC = entryText(QStringLiteral("c.example"), 7103);
// Valid JSON object, but the address is a number where text is expected.
const QString kWrongType = QStringLiteral("{\"address\": 5}");
// The closing brace is missing, so this fails in the JSON parser, before any field is looked at.
const QString kNotJson = QStringLiteral("{\"address\": \"d.example\"");
// Parses as JSON, but the top level is an array and not an object.
const QString kArray = QStringLiteral("[\"e.example\"]");

} // namespace

class TestSelectedServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The index counts positions in the stored list, broken entries included. With A, bad, C and
    // index 2 the result is C, not a position in the shortened list A, C.
    void malformedEntriesAreSkipped_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("expectedBase"); // empty: the built-in server

        QTest::newRow("only entry has a wrong type") << QStringList{kWrongType} << 0 << 1 << QString();
        QTest::newRow("only entry is not JSON") << QStringList{kNotJson} << 0 << 1 << QString();
        QTest::newRow("only entry is an array") << QStringList{kArray} << 0 << 1 << QString();
        QTest::newRow("bad entry before the selected one")
            << QStringList{kA, kWrongType, kC} << 2 << 1 << "http://c.example:7103";
        QTest::newRow("bad entry after the selected one")
            << QStringList{kA, kNotJson, kC} << 0 << 1 << "http://a.example:7101";
        // Position 1 is unreadable, so the search moves forward to position 2, which is C, and not
        // back to A.
        QTest::newRow("selected entry bad: the next good one")
            << QStringList{kA, kWrongType, kC} << 1 << 1 << "http://c.example:7103";
        // Nothing follows position 2, so the choice falls back to the last readable entry, B at
        // position 1.
        QTest::newRow("selected last entry bad: the last good one")
            << QStringList{kA, kB, kArray} << 2 << 1 << "http://b.example:7102";
        QTest::newRow("first entries bad")
            << QStringList{kNotJson, kWrongType, kB} << 0 << 2 << "http://b.example:7102";
        // Index 9 is beyond the three entries and ends at the last readable one, C.
        QTest::newRow("index past the end") << QStringList{kA, kWrongType, kC} << 9 << 1 << "http://c.example:7103";
    }

    void malformedEntriesAreSkipped()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, index);
        QFETCH(int, skipped);
        QFETCH(QString, expectedBase);
        ApiTestEnvironment env;
        SettingsService::instance().setStringList(QStringLiteral("serversV2"), stored);
        SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), index);
        // The client is a singleton and the settings were written without it, so its cache is
        // dropped before the read.
        OvApiClient::instance().transport().invalidateCache();

        // One ignoreMessage call covers one message, and QtTest fails the test if an announced
        // message never comes. The loop therefore also pins the number of warnings: two for the
        // row with two broken entries.
        for (int i = 0; i < skipped; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Skipping saved server entry \\d+: ")));
        const std::optional<ServerInfo> entry = OvApiClient::instance().transport().loadSelectedServer();
        QCOMPARE(entry.has_value(), !expectedBase.isEmpty());

        // Announced a second time because getBaseUrl reads the list again and repeats the
        // warnings.
        for (int i = 0; i < skipped; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Skipping saved server entry \\d+: ")));
        const QString base = ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
        const QString builtIn = QStringLiteral("http://") + OvApiTransport::kOfficialHost + QStringLiteral(":7001");
        // With no readable entry the base URL is still usable: it names the built-in host on port
        // 7001.
        QCOMPARE(base, expectedBase.isEmpty() ? builtIn : expectedBase);

        // The list is only read: nothing is dropped from the store here.
        QCOMPARE(SettingsService::instance().getStringList(QStringLiteral("serversV2")).value_or(QStringList()),
                 stored);
    }

    // A request goes to the server the readable entry names, despite the bad one.
    void requestReachesServerDespiteBadEntry()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        const QString good = dumpJson(env.httpEntry().toJson());
        SettingsService::instance().setStringList(QStringLiteral("serversV2"), {kWrongType, good});
        SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), 1);
        OvApiClient::instance().transport().invalidateCache();
        // The number in the warning is the zero-based position in the stored list, here 0 for the
        // wrong-typed entry.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipping saved server entry 0: ")));
        QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().transport().probeServerConnection()));
        // Exactly one /info request arrived at the local server, so the probe used the entry at
        // index 1.
        QCOMPARE(env.server().requestCount(QStringLiteral("/info")), 1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSelectedServer)
#include "tst_api_selected_server.moc"
