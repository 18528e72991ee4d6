/*
 * Saves lists of notifications through the store and checks what a later load gives back for the
 * same server and user. Each list is kept as one JSON string in the settings, under a key made
 * from the base URL and the user id. Some cases go through save and load, while others put a raw
 * string under that key to test load alone. The settings object is shared by the whole process, so
 * init() points it at a file in a new temporary folder before each case. Saves and loads are
 * coroutines, and each is waited for before the next step.
 */
#include "models/settings_service.h"
#include "storage/notification_local_store.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kBase = QStringLiteral("https://chat.example.org");

NotificationInfo notification(qint64 id)
{
    NotificationInfo info;
    info.id = id;
    // Quarter seconds are exact in a double, so times can be compared with == after a trip through
    // JSON: id 5 gives 1700000001.25.
    info.timeStamp = 1700000000.0 + static_cast<double>(id) / 4.0;
    info.event = QStringLiteral("friend.request");
    info.title = QStringLiteral("Request %1").arg(id);
    info.sender = QStringLiteral("U%1").arg(10000 + id);
    info.meta = OvJson{{"rid", id}};
    return info;
}

QList<qint64> idsOf(const QList<NotificationInfo>& list)
{
    QList<qint64> ids;
    for (const NotificationInfo& info : list)
        ids << info.id;
    return ids;
}

} // namespace

class TestNotificationCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void capAndOrder();
    void roundTripKeepsFields();
    void saveReplaces();
    void skipsUnusableEntries();
    void unreadableValue_data();
    void unreadableValue();
    void key_data();
    void key();
    void usersAndServersAreSeparate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    NotificationLocalStore m_store;
};

void TestNotificationCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Without this, values saved by the previous case would still be found under the same keys.
    SettingsService::instance().resetForTests(m_dir->filePath(QStringLiteral("preferences.json")));
}

void TestNotificationCache::capAndOrder()
{
    QList<NotificationInfo> many;
    for (qint64 id = 0; id < 200; ++id)
        many << notification(id);
    QCoro::waitFor(m_store.save(kBase, 7, many));

    // Reads the raw string instead of calling load, which shows that the list is cut when it is
    // saved and not just when it is read.
    const QString stored =
        SettingsService::instance().getValue<QString>(NotificationLocalStore::_key(kBase, 7), QString());
    QCOMPARE(OvJson::parse(toStd(stored)).size(), std::size_t(150));

    const QList<NotificationInfo> loaded = QCoro::waitFor(m_store.load(kBase, 7));
    QList<qint64> expected;
    // The front of the list survives in the order given: of ids 0 to 199, the last 50 are dropped.
    for (qint64 id = 0; id < 150; ++id)
        expected << id;
    QCOMPARE(idsOf(loaded), expected);
}

void TestNotificationCache::roundTripKeepsFields()
{
    NotificationInfo info = notification(5);
    info.readAt = 1700000100.5;
    info.mid = 70;
    info.roomId = QStringLiteral("U10005");
    info.mentionedUids = {1, 2};
    info.quotePreview = OvJson{{"mid", 69}};
    // The 250 ms make the comparison fail if the stored time is cut to whole seconds.
    info.deletedAt = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    QCoro::waitFor(m_store.save(kBase, 7, {info}));

    // As after a restart: the value comes back from the file.
    SettingsService::instance().resetForTests(m_dir->filePath(QStringLiteral("preferences.json")));
    const QList<NotificationInfo> loaded = QCoro::waitFor(m_store.load(kBase, 7));
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loaded.first() == info);
}

void TestNotificationCache::saveReplaces()
{
    QCoro::waitFor(m_store.save(kBase, 7, {notification(1), notification(2), notification(3)}));
    // A save replaces the stored list and does not merge: ids 1 to 3 must be gone afterwards.
    QCoro::waitFor(m_store.save(kBase, 7, {notification(9)}));
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(kBase, 7))), QList<qint64>{9});
    QCoro::waitFor(m_store.save(kBase, 7, {}));
    QVERIFY(QCoro::waitFor(m_store.load(kBase, 7)).isEmpty());
}

void TestNotificationCache::skipsUnusableEntries()
{
    // One bad entry costs only itself. Ids 1 to 3 have a missing, empty or numeric event, "text"
    // is no object, 5 has a numeric title and 6 a time that is a string. Id 4 shows that a missing
    // title or time is accepted.
    const QString stored = QStringLiteral(R"([{"id":1,"time_stamp":1},{"id":2,"event":""},{"id":3,"event":5},
        {"id":4,"event":"friend.request"},"text",{"id":5,"event":"group.invited","title":7},
        {"id":6,"event":"group.invited","time_stamp":"soon"}])");
    SettingsService::instance().setValue(NotificationLocalStore::_key(kBase, 7), stored);
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(kBase, 7))), QList<qint64>{4});
}

void TestNotificationCache::unreadableValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("warns");
    QTest::newRow("not JSON") << "[{\"event\":\"x\"" << true; // cut short
    // Valid JSON of the wrong shape gives an empty list without the warning that broken JSON
    // causes.
    QTest::newRow("an object") << R"({"event":"x"})" << false;
    QTest::newRow("empty") << "" << false;
}

void TestNotificationCache::unreadableValue()
{
    QFETCH(QString, stored);
    QFETCH(bool, warns);
    SettingsService::instance().setValue(NotificationLocalStore::_key(kBase, 7), stored);
    // Must come before the load. Qt Test also fails the case if the announced warning never
    // arrives.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NotificationLocalStore.load failed: ")));
    QVERIFY(QCoro::waitFor(m_store.load(kBase, 7)).isEmpty());
}

void TestNotificationCache::key_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("key");
    // The key holds scheme, host, port and user id. A default port is written out and the path is
    // dropped, so different spellings of one server share an entry.
    QTest::newRow("https default port") << "https://chat.example.org"
                                        << "orvane_notification_cache/https://chat.example.org:443/7";
    QTest::newRow("path and explicit default port") << "https://chat.example.org:443/api/v2"
                                                    << "orvane_notification_cache/https://chat.example.org:443/7";
    QTest::newRow("http default port") << "http://127.0.0.1/"
                                       << "orvane_notification_cache/http://127.0.0.1:80/7";
    QTest::newRow("explicit port") << "http://127.0.0.1:8080"
                                   << "orvane_notification_cache/http://127.0.0.1:8080/7";
    QTest::newRow("other scheme") << "ws://h.example:9000"
                                  << "orvane_notification_cache/ws://h.example:9000/7";
    // Only http and https get a default port filled in here; another scheme without a port is
    // stored with 0.
    QTest::newRow("other scheme without port") << "ws://h.example"
                                               << "orvane_notification_cache/ws://h.example:0/7";
    // Text that gives no usable URL goes into the key unchanged.
    QTest::newRow("not a URL") << "chat server"
                               << "orvane_notification_cache/chat server/7";
}

void TestNotificationCache::key()
{
    QFETCH(QString, base);
    QFETCH(QString, key);
    QCOMPARE(NotificationLocalStore::_key(base, 7), key);
}

void TestNotificationCache::usersAndServersAreSeparate()
{
    QCoro::waitFor(m_store.save(kBase, 7, {notification(1)}));
    QCoro::waitFor(m_store.save(kBase, 8, {notification(2)}));
    QCoro::waitFor(m_store.save(QStringLiteral("https://other.example.org"), 7, {notification(3)}));
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(kBase, 7))), QList<qint64>{1});
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(kBase, 8))), QList<qint64>{2});
    // The explicit default port and the path lead to the same key as kBase, so this finds the list
    // saved for user 7.
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(kBase + QStringLiteral(":443/path"), 7))), QList<qint64>{1});
    QCOMPARE(idsOf(QCoro::waitFor(m_store.load(QStringLiteral("https://other.example.org"), 7))), QList<qint64>{3});
    QVERIFY(QCoro::waitFor(m_store.load(kBase, 9)).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestNotificationCache)
#include "tst_storage_notification_local_store.moc"
