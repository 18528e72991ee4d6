// Room preferences of the signed-in user: the scope key, display names, changes that go through the local test server
// first, remote updates, and the copy in the real preferences file.
#include "chat/room_preference_store.h"
#include "models/settings_service.h"
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One call of the store's local-apply handler, kept so that tests can count the calls and look at
// what each one carried.
struct Applied {
    QString roomId;
    ChatRoomPreference preference;
    bool clearUnread = false;
};

// Alice signed in on the test server, with a store whose local applications are recorded.
class PrefsFixture
{
public:
    // Returns false at the first step that fails, so tests wrap it in QVERIFY. The handler is set
    // last; it captures this fixture, which must therefore stay where it was built.
    bool start()
    {
        if (!session.start()) return false;
        bob = session.server().addUser(QStringLiteral("bob"), QStringLiteral("builder-1"));
        // The room of a conversation with one user is "U" followed by that user's uid, so a uid of
        // 2 gives "U2".
        room = QStringLiteral("U%1").arg(bob);
        if (session.signIn().has_value()) return false;
        store.setLocalApplyHandler([this](const QString& roomId, const ChatRoomPreference& p, bool clearUnread) {
            applied.append({roomId, p, clearUnread});
        });
        return true;
    }

    // The key is worked out anew on each call from the base URL in use at that moment, so it
    // follows a change of the selected server.
    QString storageKey()
    {
        const QString baseUrl = runTask(OvApiClient::instance().transport().getBaseUrl());
        return QStringLiteral("chat_room_prefs_") + RoomPreferenceStore::scopeKey(baseUrl, session.aliceUid);
    }
    // Reads the settings entry itself and not the store's map, so a test can tell what was saved
    // from what is merely in memory. A missing entry reads as an empty object.
    OvJson stored()
    {
        return OvJson::parse(
            SettingsService::instance().getValue<QString>(storageKey(), QStringLiteral("{}")).toStdString());
    }
    bool update(const OvChatPreferenceUpdate& u) { return runTask(store.updateRoomPreference(room, u)); }

    // Declared before the store, so the store is destroyed while the session it works with still
    // exists.
    SessionFixture session;
    RoomPreferenceStore store;
    qint64 bob = 0;
    QString room;
    QList<Applied> applied;
};

OvChatPreferenceUpdate level(qint64 value)
{
    OvChatPreferenceUpdate u;
    u.notifyLevel = value;
    return u;
}

} // namespace

// Each test builds its own PrefsFixture, but the settings, the sign-in state and the API client
// are reached through instance() and shared by the whole process.
class TestChatRoomPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void scopeKeyKeepsPadding()
    {
        // "http://a" is 8 bytes: base64 of it ends with one "=".
        QCOMPARE(RoomPreferenceStore::scopeKey(QStringLiteral("http://a"), 7), QStringLiteral("aHR0cDovL2E=:7"));
        // The text is 15 bytes, a multiple of three, so there is no padding. Its last three bytes
        // "a?>" encode to "YT8-", where the plain base64 alphabet would give "YT8+": the key uses
        // the URL-safe one.
        QCOMPARE(RoomPreferenceStore::scopeKey(QStringLiteral("https://x.y/a?>"), 12),
                 QStringLiteral("aHR0cHM6Ly94LnkvYT8-:12"));
    }

    void preferenceJson()
    {
        // A fractional level is cut, not rounded: 2.7 gives 2. Fields that are missing take their
        // defaults, here not pinned and an empty description.
        const ChatRoomPreference p = ChatRoomPreference::fromJson(OvJson::parse(R"({"notifyLevel":2.7,"alias":"A"})"));
        QCOMPARE(p.notifyLevel, 2);
        QCOMPARE(p.alias, QStringLiteral("A"));
        QVERIFY(!p.isPinned);
        // All four fields are written, defaults included, in this order and in camel case; the
        // request to the server uses names such as notify_level.
        QCOMPARE(dumpJson(p.toJson()),
                 QStringLiteral(R"({"isPinned":false,"notifyLevel":2,"alias":"A","description":""})"));
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, ChatRoomPreference::fromJson(OvJson::parse(R"({"alias":5})")));
        // 1e20 does not fit even a 64-bit integer, whose largest value is about 9.2e18. It has to
        // throw, because converting it would give a meaningless level.
        QVERIFY_THROWS_EXCEPTION(OvJson::exception,
                                 ChatRoomPreference::fromJson(OvJson::parse(R"({"notifyLevel":1e20})")));
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed alias") << "  Bobby  "
                                       << "Bobby";
        // Trimming comes before the test for emptiness, so an alias of blanks counts as none and
        // the given name is shown.
        QTest::newRow("blank alias") << "   "
                                     << "bob";
        QTest::newRow("no alias") << ""
                                  << "bob";
    }
    void displayName()
    {
        QFETCH(QString, alias);
        QFETCH(QString, expected);
        PrefsFixture f;
        QVERIFY(f.start());
        OvChatPreferenceUpdate u;
        u.alias = alias;
        QVERIFY(f.update(u));
        QCOMPARE(f.store.displayNameForRoom(f.room, QStringLiteral("bob")), expected);
        // A room without any preference returns the name that was passed in.
        QCOMPARE(f.store.displayNameForRoom(QStringLiteral("U5"), QStringLiteral("bob")), QStringLiteral("bob"));
    }

    void updateGoesToServerFirst_data()
    {
        QTest::addColumn<qint64>("notifyLevel");
        QTest::addColumn<bool>("clearUnread");
        // The cast is needed: Qt Test compares the type of each row value with its column, and a
        // plain 2 is an int, not a qint64.
        QTest::newRow("muted clears unread") << qint64(2) << true;
        QTest::newRow("mentions only clears unread") << qint64(1) << true;
        QTest::newRow("every message keeps unread") << qint64(0) << false;
    }
    void updateGoesToServerFirst()
    {
        QFETCH(qint64, notifyLevel);
        QFETCH(bool, clearUnread);
        PrefsFixture f;
        QVERIFY(f.start());
        QVERIFY(f.update(level(notifyLevel)));

        const OvJson body = f.session.bodiesOf(QStringLiteral("/chat/preferences/update")).last();
        QCOMPARE(body["room_id"].get<std::string>(), toStd(f.room));
        QCOMPARE(body["notify_level"].get<qint64>(), notifyLevel);
        // Fields that are not part of the change must be absent from the request. Sent as
        // defaults, they would look like a wish to clear the alias or the pin.
        QVERIFY(!body.contains("alias") && !body.contains("is_pinned") && !body.contains("description"));

        QCOMPARE(f.store.roomNotifyLevel(f.room), int(notifyLevel));
        // One accepted change gives one local application. It carries the clearUnread flag, true
        // for levels 1 and 2 and false for 0.
        QCOMPARE(f.applied.size(), 1);
        QCOMPARE(f.applied.first().roomId, f.room);
        QCOMPARE(f.applied.first().clearUnread, clearUnread);
        QCOMPARE(f.stored()[toStd(f.room)]["notifyLevel"].get<int>(), int(notifyLevel));
    }

    void pinKeepsOtherFields()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        QVERIFY(f.update(level(2)));
        QVERIFY(runTask(f.store.updateRoomPinState(f.room, true)));
        const ChatRoomPreference p = f.store.getRoomPreference(f.room);
        QVERIFY(p.isPinned);
        // The level set before survives the pin, because an accepted change is merged into the
        // stored preference and does not replace it.
        QCOMPARE(p.notifyLevel, 2);
        QVERIFY(!f.applied.last().clearUnread); // the level was not part of this change
        QVERIFY(f.applied.last().preference.isPinned);
    }

    void refusedOrStaleChangesChangeNothing()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        // The state that must survive the rest of the test: level 1, one request at the server,
        // one recorded application.
        QVERIFY(f.update(level(1)));
        const QString path = QStringLiteral("/chat/preferences/update");

        // The server is reached and answers, but with a bare False; that counts as a refusal, so
        // neither the map nor the handler sees level 2.
        f.session.server().onEnvelope(path, [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::bare("False");
        });
        QVERIFY(!f.update(level(2)));
        QCOMPARE(f.store.roomNotifyLevel(f.room), 1);
        QCOMPARE(f.applied.size(), 1);

        // The session is reset while the server thinks: the late answer is dropped.
        ovtest::TestServer::Fault slow;
        // The delay leaves time to reset the store between the arrival of the request and its
        // answer.
        slow.delayMs = 200;
        f.session.server().injectFault(path, slow);
        // The server now agrees, so a false result further down can come from the reset alone and
        // not from a refusal.
        f.session.server().onEnvelope(path, [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::bare("True");
        });
        // Starts as true so that the final false shows that the coroutine really wrote it.
        bool result = true;
        bool finished = false;
        // The coroutine gets all it needs as parameters and captures nothing: parameters are kept
        // in the coroutine frame, whereas captures live in the lambda object. The references point
        // to locals, so the test waits for the flag before it ends.
        auto run = [](RoomPreferenceStore& store, QString room, bool& out, bool& flag) -> QCoro::Task<> {
            OvChatPreferenceUpdate u;
            u.alias = QStringLiteral("late");
            out = co_await store.updateRoomPreference(room, u);
            flag = true;
        };
        auto task = run(f.store, f.room, result, finished);
        // One accepted, one refused and now the slow one make three. Waiting for the third puts
        // the reset after the request has arrived and before its answer.
        QTRY_COMPARE(f.session.server().requestCount(path), 3);
        f.store.reset();
        QTRY_VERIFY(finished);
        QVERIFY(!result);
        QCOMPARE(f.applied.size(), 1);
        // The reset emptied the map, so it is loaded from the settings again; the check below then
        // shows that the late alias was not saved either.
        runTask(f.store.ensureLoaded());
        QCOMPARE(f.store.getRoomPreference(f.room).alias, QString());

        // Signed out: no request.
        runTask(AuthState::instance().logout());
        QVERIFY(!f.update(level(0)));
        QCOMPARE(f.session.server().requestCount(path), 3);
    }

    void unchangedMapIsWrittenOnce()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        QVERIFY(f.update(level(2)));
        // The revision counts the writes of this one key, which makes an unnecessary write visible
        // even when the text stays the same.
        SettingRevision* revision = SettingsService::instance().revisionOf(f.storageKey());
        const int before = revision->value();
        OvChatPreferenceUpdate listed;
        listed.isPinned = true;
        f.store.mergeListedPreference(f.room, listed);
        runTask(f.store.saveRoomPreferences());
        runTask(f.store.saveRoomPreferences());
        // The merge and two saves raise the revision by one in all, so the second save noticed
        // that nothing had changed.
        QCOMPARE(revision->value(), before + 1);
        QVERIFY(f.stored()[toStd(f.room)]["isPinned"].get<bool>());
        QCOMPARE(f.stored()[toStd(f.room)]["notifyLevel"].get<int>(), 2);

        runTask(f.store.removeRoomPreference(f.room));
        QVERIFY(!f.stored().contains(toStd(f.room)));
        // Removing a preference saves by itself; no separate saveRoomPreferences() is needed for
        // this second write.
        QCOMPARE(revision->value(), before + 2);
    }

    void eachServerHasItsOwnPreferences()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        OvChatPreferenceUpdate u;
        u.alias = QStringLiteral("Bobby");
        QVERIFY(f.update(u));

        // The same user on another server address: another key, nothing there.
        ServerInfo other = f.session.env.httpEntry();
        // Another address gives another base URL and so another scope key, although it is the same
        // user. ensureLoaded() has to notice that and drop the map it holds.
        other.address = QStringLiteral("localhost");
        f.session.env.selectServer(other);
        runTask(f.store.ensureLoaded());
        QCOMPARE(f.store.getRoomPreference(f.room).alias, QString());

        f.session.env.selectServer(f.session.env.httpEntry());
        runTask(f.store.ensureLoaded());
        // The alias comes back from the settings entry of the first address, which the visit to
        // the other one left alone.
        QCOMPARE(f.store.getRoomPreference(f.room).alias, QStringLiteral("Bobby"));
    }

    void corruptStoredTextIsReplaced()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        OvJson partial = OvJson::object();
        partial["G1"] = OvJson{{"alias", "Lounge"}};
        partial["G2"] = "not an object";
        partial["G3"] = OvJson{{"alias", 3}};
        SettingsService::instance().setValue(f.storageKey(), dumpJson(partial));
        // The expected warning has to be announced before the load that prints it. The test also
        // fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^ChatDataService load room preferences failed")));
        runTask(f.store.ensureLoaded());
        QCOMPARE(f.store.getRoomPreference(QStringLiteral("G1")).alias,
                 QStringLiteral("Lounge")); // read before the error
        // G2 is no object and G3 has a number as its alias; neither leaves an entry behind, not
        // even one with defaults.
        QCOMPARE(f.store.roomPreferences().size(), 1);

        // Without the reset the map would count as loaded and the broken text would not be read.
        f.store.reset();
        SettingsService::instance().setValue(f.storageKey(), QStringLiteral("{not json"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^ChatDataService load room preferences failed")));
        runTask(f.store.ensureLoaded());
        QVERIFY(f.store.roomPreferences().isEmpty());
        // A failed load leaves a usable, empty store: the next accepted change writes a valid map
        // over the broken text.
        QVERIFY(f.update(level(1)));
        QCOMPARE(f.stored()[toStd(f.room)]["notifyLevel"].get<int>(), 1);
    }

    void remoteUpdate_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("clearUnread");
        // Each row starts from alias "Old", pinned, level 2. clearUnread is true though only the
        // alias changed: for a remote update the resulting level decides, while a local change
        // must contain the level itself.
        QTest::newRow("alias only keeps pin and level") << R"({"scope":"room","room_id":"G3","alias":"Team"})"
                                                        << "G3"
                                                        << "Team" << true << 2 << true;
        // A level sent as 0.0 is taken as 0. It is a real value and must not be confused with a
        // missing field.
        QTest::newRow("level back to every message") << R"({"scope":"room","room_id":"G3","notify_level":0.0})"
                                                     << "G3"
                                                     << "Old" << true << 0 << false;
        QTest::newRow("pin and description") << R"({"scope":"room","room_id":"G3","is_pinned":false,"description":"d"})"
                                             << "G3"
                                             << "Old" << false << 2 << true;
        // Each field is checked on its own: a wrong kind leaves the old value, and the update as a
        // whole is still applied once. The missing "scope" does not matter either.
        QTest::newRow("wrong kinds are skipped") << R"({"room_id":"G3","alias":5,"is_pinned":"no","notify_level":"1"})"
                                                 << "G3"
                                                 << "Old" << true << 2 << true;
    }
    // A room id must be "U" or "G" and digits: a bare number names no room.
    void remoteUpdateWithNumericRoomIdIsDropped()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed room id"));
        // The id is the JSON number 42, not text. The last check makes sure that it was not turned
        // into the key "42" and stored under that.
        runTask(f.store.applyRemoteRoomPreference(OvJson::parse(R"({"room_id":42,"alias":"N"})")));
        QVERIFY(f.applied.isEmpty());
        QCOMPARE(f.store.getRoomPreference(QStringLiteral("42")).alias, QString());
    }
    void remoteUpdate()
    {
        QFETCH(QString, data);
        QFETCH(QString, room);
        QFETCH(QString, alias);
        QFETCH(bool, pinned);
        QFETCH(int, level);
        QFETCH(bool, clearUnread);
        PrefsFixture f;
        QVERIFY(f.start());
        runTask(f.store.applyRemoteRoomPreference(
            OvJson::parse(R"({"room_id":"G3","alias":"Old","is_pinned":true,"notify_level":2})")));
        // The starting values came through the same remote path and were recorded too; clearing
        // leaves the tested update as the one entry.
        f.applied.clear();

        runTask(f.store.applyRemoteRoomPreference(OvJson::parse(data.toStdString())));
        const ChatRoomPreference p = f.store.getRoomPreference(room);
        QCOMPARE(p.alias, alias);
        QCOMPARE(p.isPinned, pinned);
        QCOMPARE(p.notifyLevel, level);
        QCOMPARE(f.applied.size(), 1);
        QCOMPARE(f.applied.first().roomId, room);
        QCOMPARE(f.applied.first().clearUnread, clearUnread);
        QCOMPARE(f.stored()[toStd(room)]["alias"].get<std::string>(), toStd(alias));
    }

    void remoteUpdateWithoutRoomOrUser()
    {
        PrefsFixture f;
        QVERIFY(f.start());
        runTask(f.store.applyRemoteRoomPreference(OvJson::parse(R"({"scope":"room","alias":"x"})")));
        runTask(f.store.applyRemoteRoomPreference(OvJson::parse(R"({"room_id":"","alias":"x"})")));
        // Neither a missing nor an empty room id may reach the handler, since there is no room to
        // apply the change to.
        QVERIFY(f.applied.isEmpty());
        runTask(AuthState::instance().logout());
        runTask(f.store.applyRemoteRoomPreference(OvJson::parse(R"({"room_id":"G1","alias":"x"})")));
        QVERIFY(f.applied.isEmpty());
        // After signing out there is no user whose preferences could change, so a valid update
        // leaves the map empty as well.
        QVERIFY(f.store.roomPreferences().isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChatRoomPreferences)
#include "tst_chat_room_preferences.moc"
