/*
 * Drives the process-wide FeatureFlags holder against a real settings file in a temporary folder.
 * apply() is followed outwards, from the new flags through the changed signal to the JSON text
 * cached in the store, and loadCached() is followed back from that text to the flags. The holder
 * and the store are singletons that outlive a test, so init() gives each test a new folder, points
 * the store at it and then resets the holder. A restart is imitated by repeating those resets on
 * the same path.
 */
#include "shell/feature_flags.h"
#include "support/test_registry.h"

#include "models/settings_service.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Must equal the key the holder itself uses, because the tests seed and inspect the store through
// it.
const QString kKey = QStringLiteral("cached_feature_flags");

// A missing key reads as empty text here, so tests that care about absence ask contains() instead.
QString cachedText()
{
    return SettingsService::instance().getValue<QString>(kKey, QString());
}

} // namespace

class TestFeatureFlags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void applyStoresNotifiesAndCaches();
    void equalFlagsChangeNothing();
    void failedWriteKeepsTheNewFlags();
    void loadCached_data();
    void loadCached();
    void loadCachedRunsOncePerProcess();
    void cacheSurvivesRestart();

private:
    // Replaced in init(), which also deletes the folder of the test before it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString preferencesPath() const { return m_dir->filePath(QStringLiteral("preferences.json")); }
};

void TestFeatureFlags::initTestCase()
{
    // Created on first use with every switch on and not yet initialised.
    QCOMPARE(FeatureFlags::instance().flags(), OvFeatureFlags());
    // Qt Test runs this function once, ahead of the first init(), so the holder is seen here
    // before resetForTests() has touched it.
    QVERIFY(!FeatureFlags::instance().isInitialized());
}

void TestFeatureFlags::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The path has to be set before init(), which reads the store from it.
    SettingsService::instance().resetForTests(preferencesPath());
    SettingsService::instance().init();
    FeatureFlags::instance().resetForTests();
}

void TestFeatureFlags::applyStoresNotifiesAndCaches()
{
    auto& holder = FeatureFlags::instance();
    const OvFeatureFlags flags = OvFeatureFlags().copyWith({.groupCreate = false, .forum = false});
    QList<OvFeatureFlags> seenByListeners;
    // Reads the holder inside the slot, not afterwards: this proves that the new flags are already
    // in place when listeners are told.
    connect(&holder, &FeatureFlags::changed, this, [&] { seenByListeners.append(holder.flags()); });

    holder.apply(flags);

    QCOMPARE(holder.flags(), flags);
    QCOMPARE(seenByListeners, QList<OvFeatureFlags>{flags});
    QCOMPARE(cachedText(), dumpJson(flags.toJson()));
    QFile file(preferencesPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The flags are kept as a text inside the preferences JSON, so their quotes are escaped in the
    // file: it holds \"group_create\":false with the backslashes.
    QVERIFY(file.readAll().contains(R"(\"group_create\":false)"));
    // The slot captures a local list by reference while the holder lives on, so the connection
    // must not outlast this function.
    disconnect(&holder, nullptr, this, nullptr);
}

void TestFeatureFlags::equalFlagsChangeNothing()
{
    auto& holder = FeatureFlags::instance();
    SettingRevision* writes = SettingsService::instance().revisionOf(kKey);
    // Only differences from this starting value are compared, so the test does not depend on where
    // the counter begins.
    const int writesBefore = writes->value();
    QSignalSpy spy(&holder, &FeatureFlags::changed);

    holder.apply(OvFeatureFlags()); // the same as the initial switches
    QCOMPARE(spy.count(), 0);
    QVERIFY(!SettingsService::instance().contains(kKey));

    const OvFeatureFlags presenceOff = OvFeatureFlags().copyWith({.presence = false});
    holder.apply(presenceOff);
    // A separately built but equal value: the comparison is by content, so both counts below stay
    // at one change.
    holder.apply(OvFeatureFlags().copyWith({.presence = false}));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(writes->value(), writesBefore + 1);

    // Going back to the defaults is a change like any other: it notifies and writes the full
    // default object instead of removing the key.
    holder.apply(OvFeatureFlags());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(writes->value(), writesBefore + 2);
    QCOMPARE(cachedText(), dumpJson(OvFeatureFlags().toJson()));
}

void TestFeatureFlags::failedWriteKeepsTheNewFlags()
{
    // The preferences folder cannot be created: a plain file stands in its place.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    {
        // Opening for writing creates the file, and the enclosing block closes it before the store
        // tries to use its path as a folder.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SettingsService::instance().resetForTests(blocker + QStringLiteral("/preferences.json"));
    SettingsService::instance().init();

    auto& holder = FeatureFlags::instance();
    QSignalSpy spy(&holder, &FeatureFlags::changed);
    const OvFeatureFlags flags = OvFeatureFlags().copyWith({.sticker = false});
    // Both messages are required, since an ignored message that never arrives fails the test. They
    // must be announced before apply() runs.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("settings folder")));
    QTest::ignoreMessage(QtCriticalMsg, "FeatureFlags: persist failed");

    holder.apply(flags);

    QCOMPARE(holder.flags(), flags);
    QCOMPARE(spy.count(), 1);
    // The value that could not be written is not left in the store either; only the holder has it
    // for the rest of this run.
    QVERIFY(!SettingsService::instance().contains(kKey));
}

void TestFeatureFlags::loadCached_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value kept under the key
    QTest::addColumn<OvFeatureFlags>("expected");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<bool>("logsFailure");

    const OvFeatureFlags allOn;
    QTest::newRow("absent") << QByteArray() << allOn << 0 << false;
    QTest::newRow("empty text") << QByteArray(R"("")") << allOn << 0 << false;
    // Valid JSON of the wrong type counts as no cache at all: nothing is logged and nobody is
    // notified.
    QTest::newRow("not a text") << QByteArray("true") << allOn << 0 << false;
    // Switches missing from the object stay on, so only read_receipt and presence differ from the
    // defaults.
    QTest::newRow("cached object") << QByteArray(R"("{\"chat\":{\"read_receipt\":false},\"presence\":false}")")
                                   << allOn.copyWith({.readReceipt = false, .presence = false}) << 1 << false;
    // A switch is taken only from a real boolean. The text "off" in place of the chat object and
    // the text "false" for forum are passed over, which leaves announcement as the one switch
    // turned off.
    QTest::newRow("cached object, odd values")
        << QByteArray(R"("{\"chat\":\"off\",\"forum\":\"false\",\"announcement\":false}")")
        << allOn.copyWith({.announcement = false}) << 1 << false;
    // The outer JSON value is a proper text; its content {"chat": is what breaks off and fails to
    // parse.
    QTest::newRow("not JSON") << QByteArray(R"("{\"chat\":")") << allOn << 0 << true;
    QTest::newRow("JSON but not an object") << QByteArray(R"("[false]")") << allOn << 0 << true;
}

void TestFeatureFlags::loadCached()
{
    QFETCH(QByteArray, stored);
    QFETCH(OvFeatureFlags, expected);
    QFETCH(int, notifications);
    QFETCH(bool, logsFailure);

    // An empty column means the key is not set at all, which differs from the row that stores an
    // empty text.
    if (!stored.isEmpty()) QVERIFY(SettingsService::instance().setValue(kKey, OvJson::parse(stored.constData())));
    auto& holder = FeatureFlags::instance();
    QSignalSpy spy(&holder, &FeatureFlags::changed);
    if (logsFailure) QTest::ignoreMessage(QtCriticalMsg, "FeatureFlags: load cache failed");

    holder.loadCached();

    // Holds in every row: an absent or unreadable cache still counts as loaded.
    QVERIFY(holder.isInitialized());
    QCOMPARE(holder.flags(), expected);
    QCOMPARE(spy.count(), notifications);
}

void TestFeatureFlags::loadCachedRunsOncePerProcess()
{
    auto& holder = FeatureFlags::instance();
    const OvFeatureFlags first = OvFeatureFlags().copyWith({.privateChat = false});
    QVERIFY(SettingsService::instance().setValue(kKey, dumpJson(first.toJson())));
    holder.loadCached();
    QCOMPARE(holder.flags(), first);

    // The store now says all on, so a second real load would switch privateChat back and emit
    // changed.
    QVERIFY(SettingsService::instance().setValue(kKey, dumpJson(OvFeatureFlags().toJson())));
    QSignalSpy spy(&holder, &FeatureFlags::changed);
    holder.loadCached();
    QCOMPARE(holder.flags(), first);
    QCOMPARE(spy.count(), 0);
}

void TestFeatureFlags::cacheSurvivesRestart()
{
    const OvFeatureFlags flags =
        OvFeatureFlags().copyWith({.groupChat = false, .friendRequest = false, .sticker = false});
    // The store is reopened on the same path straight afterwards, so apply() must have written the
    // file by the time it returns.
    FeatureFlags::instance().apply(flags);

    // A new run: the store reads its file again and the holder starts all on.
    SettingsService::instance().resetForTests(preferencesPath());
    SettingsService::instance().init();
    FeatureFlags::instance().resetForTests();
    QCOMPARE(FeatureFlags::instance().flags(), OvFeatureFlags());

    FeatureFlags::instance().loadCached();
    QCOMPARE(FeatureFlags::instance().flags(), flags);
}

ORVANE_TEST_GUILESS_MAIN(TestFeatureFlags)
#include "tst_shell_feature_flags.moc"
