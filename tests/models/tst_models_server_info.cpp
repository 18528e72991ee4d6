/*
 * Pins down how a server record is read from JSON, written back and compared. Missing or null keys
 * fall back to defaults, while a value of another JSON type raises ServerInfoTypeError instead of
 * being converted. Writing must give a fixed key order, and reading that text back must give an
 * equal record.
 */
#include "models/server_info.h"
#include "support/test_registry.h"

#include <QTest>

class TestServerInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectGivesDefaults()
    {
        const ServerInfo info = ServerInfo::fromJson(OvJson::object());
        QCOMPARE(info.displayName, QString());
        QCOMPARE(info.address, QString());
        QCOMPARE(info.apiPort, QString());
        QCOMPARE(info.tcpPort, QString());
        QVERIFY(!info.useHttps);
        QVERIFY(!info.tryWss);
        // The one flag that is on by default, so an absent key must not be read as false.
        QVERIFY(info.autoDetectTcpPort);
    }

    void nullsCountAsMissing()
    {
        const ServerInfo info = ServerInfo::fromJson(OvJson::parse(R"({"address":null,"autoDetectTcpPort":null})"));
        QCOMPARE(info.address, QString());
        QVERIFY(info.autoDetectTcpPort);
    }

    void roundTripKeepsKeysAndOrder()
    {
        // Each field gets a value other than its default, so one lost on the way out or back shows
        // up.
        ServerInfo info;
        info.displayName = QStringLiteral("Home");
        info.address = QStringLiteral("[::1]");
        info.apiPort = QStringLiteral("7001");
        info.tcpPort = QStringLiteral("7002");
        info.useHttps = true;
        info.tryWss = true;
        info.autoDetectTcpPort = false;
        const QString text = dumpJson(info.toJson());
        const char* expected = R"({"displayName":"Home","address":"[::1]","apiPort":"7001","tcpPort":"7002",)"
                               R"("useHttps":true,"tryWss":true,"autoDetectTcpPort":false})";
        // Comparing text instead of parsed objects makes the key order part of the check.
        QCOMPARE(text, QString::fromUtf8(expected));
        QCOMPARE(ServerInfo::fromJson(OvJson::parse(text.toStdString())), info);
    }

    void wrongTypesThrow_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("numeric port") << R"({"apiPort":7001})";
        QTest::newRow("address list") << R"({"address":["h"]})";
        QTest::newRow("displayName bool") << R"({"displayName":true})";
        QTest::newRow("useHttps text") << R"({"useHttps":"true"})";
        QTest::newRow("tryWss number") << R"({"tryWss":1})";
        QTest::newRow("autoDetectTcpPort text") << R"({"autoDetectTcpPort":"false"})";
        // Well-formed JSON with a list at the top is refused too, not just a bad field.
        QTest::newRow("not an object") << R"(["Home"])";
    }

    void wrongTypesThrow()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(ServerInfoTypeError, ServerInfo::fromJson(OvJson::parse(json.toStdString())));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestServerInfo)
#include "tst_models_server_info.moc"
