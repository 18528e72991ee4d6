// The small rules of the peer connection: ICE state names, the capture
// constraint maps, the ICE server list as the engine takes it, the local
// candidate filter, the transceiver line and the cover crop of the preview.
#include "support/test_registry.h"

#include "features/calls/rtc_media_rules.h"
#include "features/calls/rtc_video_preview.h"

#include <QTest>

class TestRtcRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iceStateNamesAreNormalised_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain connected") << "connected"
                                         << "connected";
        QTest::newRow("qualified connected") << "RTCIceConnectionState.connected"
                                             << "connected";
        QTest::newRow("disconnected is never connected") << "RTCIceConnectionState.disconnected"
                                                         << "disconnected";
        QTest::newRow("bare disconnected") << "disconnected"
                                           << "disconnected";
        QTest::newRow("upper case completed") << "State.COMPLETED"
                                              << "completed";
        QTest::newRow("suffix failed") << "iceConnectionFailed"
                                       << "failed";
        QTest::newRow("prefix connected") << "RTCIceConnectionStateConnected"
                                          << "connected";
        QTest::newRow("other names pass lower-cased") << "RTCIceConnectionState.Checking"
                                                      << "checking";
        QTest::newRow("new") << "new"
                             << "new";
        QTest::newRow("closed") << "closed"
                                << "closed";
        QTest::newRow("trailing dot") << "state."
                                      << "";
    }
    void iceStateNamesAreNormalised()
    {
        QFETCH(QString, engine);
        QFETCH(QString, expected);
        QCOMPARE(rtc::normaliseIceConnectionState(engine), expected);
    }

    void microphonePresenceAndConstraints()
    {
        QVERIFY(rtc::resolveMediaAvailability({"videoinput", "audioinput"}));
        QVERIFY(!rtc::resolveMediaAvailability({"videoinput", "audiooutput", ""}));
        QVERIFY(!rtc::resolveMediaAvailability({}));

        QCOMPARE(rtc::buildVideoConstraints(QString()), QVariant(true));
        const QVariantMap camera = rtc::buildVideoConstraints("cam-2").toMap();
        QCOMPARE(camera.keys(), QStringList{"optional"});
        const QVariantList optional = camera.value("optional").toList();
        QCOMPARE(optional.size(), 1);
        QCOMPARE(optional.first().toMap(), (QVariantMap{{"sourceId", "cam-2"}}));

        const QVariantMap call = rtc::buildCaptureConstraints(false, true);
        QCOMPARE(call.value("audio"), QVariant(false));
        QCOMPARE(call.value("video"), QVariant(true));
        const QVariantMap audioOnly = rtc::buildCaptureConstraints(true, false);
        QCOMPARE(audioOnly.value("audio"), QVariant(true));
        QCOMPARE(audioOnly.value("video"), QVariant(false));
    }

    void iceServersAsTheEngineTakesThem_data()
    {
        QTest::addColumn<QVariantList>("servers");
        QTest::addColumn<QString>("stun");
        QTest::addColumn<QStringList>("turn");
        QTest::addColumn<int>("skipped");

        auto server = [](QStringList urls, QString user = {}, QString credential = {}) {
            QVariantMap map{{"urls", urls}};
            if (!user.isEmpty()) map.insert("username", user);
            if (!credential.isEmpty()) map.insert("credential", credential);
            return QVariant(map);
        };
        QTest::newRow("empty list: no servers") << QVariantList{} << "" << QStringList{} << 0;
        QTest::newRow("stun with port") << QVariantList{server({"stun:stun.example.org:19302"})}
                                        << "stun://stun.example.org:19302" << QStringList{} << 0;
        QTest::newRow("stun default port")
            << QVariantList{server({"stun:10.0.0.1"})} << "stun://10.0.0.1:3478" << QStringList{} << 0;
        QTest::newRow("first stun wins") << QVariantList{server({"stun:a.example:1", "stun:b.example:2"})}
                                         << "stun://a.example:1" << QStringList{} << 1;
        QTest::newRow("turn with credentials encoded")
            << QVariantList{server({"turn:turn.example.org:3478?transport=udp"}, "al@ce", "p:ss/w")} << ""
            << QStringList{"turn://al%40ce:p%3Ass%2Fw@turn.example.org:3478?transport=udp"} << 0;
        QTest::newRow("turns default port") << QVariantList{server({"turns:turn.example.org"}, "u", "c")} << ""
                                            << QStringList{"turns://u:c@turn.example.org:5349"} << 0;
        QTest::newRow("turn without credentials skipped")
            << QVariantList{server({"turn:turn.example.org:3478"})} << "" << QStringList{} << 1;
        QTest::newRow("other schemes skipped")
            << QVariantList{server({"http://x.example/", "stuns:x.example:1", "x.example:1"})} << "" << QStringList{}
            << 3;
        QTest::newRow("a host with a user part is skipped")
            << QVariantList{server({"stun:evil@host.example:1", "stun:host.example:1/path"})} << "" << QStringList{}
            << 2;
        QTest::newRow("urls as one text") << QVariantList{QVariantMap{{"urls", "stun:one.example:5"}}}
                                          << "stun://one.example:5" << QStringList{} << 0;
        QTest::newRow("v6 literal") << QVariantList{server({"stun:[2001:db8::1]:3478"})} << "stun://[2001:db8::1]:3478"
                                    << QStringList{} << 0;
    }
    void iceServersAsTheEngineTakesThem()
    {
        QFETCH(QVariantList, servers);
        QFETCH(QString, stun);
        QFETCH(QStringList, turn);
        QFETCH(int, skipped);
        QList<QVariantMap> list;
        for (const QVariant& server : servers)
            list.append(server.toMap());
        const rtc::IceServerConfig config = rtc::parseIceServers(list);
        QCOMPARE(config.stunServer, stun);
        QCOMPARE(config.turnServers, turn);
        QCOMPARE(config.skipped, skipped);
    }

    void builtInListHasTwoPublicStunUrls()
    {
        const QList<QVariantMap> builtIn = rtc::builtInIceServers();
        QCOMPARE(builtIn.size(), 1);
        const QStringList urls = builtIn.first().value("urls").toStringList();
        QCOMPARE(urls.size(), 2);
        for (const QString& url : urls)
            QVERIFY(url.startsWith("stun:"));
        QVERIFY(!rtc::parseIceServers(builtIn).stunServer.isEmpty());
    }

    void localCandidatesWithoutALineAreDropped()
    {
        QVERIFY(!rtc::localCandidateMap(QString(), "video0", 0));
        QVERIFY(!rtc::localCandidateMap("  ", "video0", 0));
        const auto full = rtc::localCandidateMap("candidate:1 1 UDP 2015363327 192.0.2.2 40000 typ host", "audio0", 1);
        QVERIFY(full);
        QCOMPARE(full->value("candidate").toString(), "candidate:1 1 UDP 2015363327 192.0.2.2 40000 typ host");
        QCOMPARE(full->value("sdpMid").toString(), "audio0");
        QCOMPARE(full->value("sdpMLineIndex").toInt(), 1);
        const auto bare = rtc::localCandidateMap("candidate:2", QString(), -1);
        QVERIFY(bare->value("sdpMid").isNull());
        QVERIFY(bare->value("sdpMLineIndex").isNull());
    }

    void transceiverLine()
    {
        const QStringList entries{rtc::transceiverEntry("audio0", "audio", "sendrecv"),
                                  rtc::transceiverEntry(QString(), QString(), "inactive")};
        QCOMPARE(rtc::transceiverLine("offer", entries),
                 "transceivers after offer: audio0:audio=sendrecv, -:?=inactive");
    }

    void previewCropsToCover_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("source");
        QTest::newRow("same shape") << QSize(640, 480) << QSize(320, 240) << QRect(0, 0, 640, 480);
        QTest::newRow("portrait box crops the sides") << QSize(640, 480) << QSize(112, 199) << QRect(185, 0, 270, 480);
        QTest::newRow("wide area crops top and bottom")
            << QSize(640, 480) << QSize(1600, 600) << QRect(0, 120, 640, 240);
        QTest::newRow("no picture") << QSize() << QSize(100, 100) << QRect();
    }
    void previewCropsToCover()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        QFETCH(QRect, source);
        QCOMPARE(RtcVideoPreview::coverSource(picture, area), source);
    }
};

ORVANE_TEST_MAIN(TestRtcRules)
#include "tst_features_rtc_rules.moc"
