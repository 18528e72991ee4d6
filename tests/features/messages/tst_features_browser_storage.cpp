// The browser's stored history, bookmarks and always-external hosts over a
// real preferences file: order, uniqueness, the history's limit, damaged
// values read as empty lists, clearing by time and what is written when.
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "models/settings_service.h"
#include "support/shell_lock_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// These keys are repeated here so that tests can plant raw text below BrowserStorage. They must
// match the keys it reads, or a planted list would never show up in its getters.
const QString kHistory = QStringLiteral("browserHistory");
const QString kBookmarks = QStringLiteral("browserBookmarks");
const QString kHosts = QStringLiteral("browserAlwaysExternalDomains");

// Keeps the order and the length of the list: an entry without a "url" gives an empty string
// instead of being skipped.
QStringList urlsOf(const QList<QVariantMap>& entries)
{
    QStringList urls;
    for (const QVariantMap& entry : entries)
        urls.append(entry.value(QStringLiteral("url")).toString());
    return urls;
}

// Gives the time in milliseconds since the epoch, the unit in which "visitedAt" is stored, so the
// result can go straight into planted JSON.
qint64 msAgo(qint64 ms)
{
    return QDateTime::currentMSecsSinceEpoch() - ms;
}

} // namespace

// BrowserStorage and SettingsService are singletons, so the tests would see each other's lists
// without the preferences fixture, which is rebuilt around every test. Tests either go through the
// storage's own calls or plant text with store() and look at how it is read back.
class TestBrowserStorage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellPreferences> m_preferences;
    BrowserStorage& storage() { return BrowserStorage::instance(); }
    // Writes the text unchanged through SettingsService, so damaged JSON gets in as well. QVERIFY
    // in a helper returns from the helper only: a refused write is recorded as a failure, but the
    // calling test runs on.
    static void store(const QString& key, const QString& json)
    {
        QVERIFY(SettingsService::instance().setValue(key, json));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data table, so every
    // row starts with empty lists.
    void init() { m_preferences = std::make_unique<ShellPreferences>(); }
    void cleanup() { m_preferences.reset(); }

    void repeatedVisitMovesToTheFront()
    {
        // Taken before the first visit, so it is a lower bound for the times recorded below; all
        // the visits may fall into the same millisecond, hence >= in the check.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(storage().recordVisit(QStringLiteral("https://a.example/"), QStringLiteral("A")));
        QVERIFY(storage().recordVisit(QStringLiteral("https://b.example/"), QStringLiteral("B")));
        QVERIFY(storage().recordVisit(QStringLiteral("https://a.example/"), QStringLiteral("A again")));
        const QList<QVariantMap> history = storage().getHistory();
        // Three visits to two addresses leave two entries. The repeated one takes the newer title
        // as well as the front place.
        QCOMPARE(urlsOf(history),
                 (QStringList{QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")}));
        QCOMPARE(history.first().value(QStringLiteral("title")).toString(), QStringLiteral("A again"));
        QVERIFY(history.first().value(QStringLiteral("visitedAt")).toLongLong() >= before);
        // URLs compare exactly: a trailing slash or another case is another entry.
        QVERIFY(storage().recordVisit(QStringLiteral("https://A.example/"), QString()));
        QVERIFY(storage().recordVisit(QStringLiteral("https://b.example"), QString()));
        // The two entries from before, the upper-case host and the address without a slash make
        // four.
        QCOMPARE(storage().getHistory().size(), 4);

        // And it is on disk, as the next start reads it.
        m_preferences->reload();
        QCOMPARE(storage().getHistory().size(), 4);
    }

    void historyKeepsTheNewestHundred()
    {
        // The loop includes its upper bound, so it records one visit more than the limit allows,
        // numbers 0 to 100, and exactly one entry has to fall out.
        for (int i = 0; i <= BrowserStorage::kMaxHistory; ++i)
            QVERIFY(storage().recordVisit(QStringLiteral("https://site.example/%1").arg(i), QString::number(i)));
        const QStringList urls = urlsOf(storage().getHistory());
        QCOMPARE(urls.size(), BrowserStorage::kMaxHistory);
        // The newest entry comes first and number 0, the oldest, is the one dropped. The literals
        // 100 and 1 assume a limit of 100, so a change to kMaxHistory has to be carried over here.
        QCOMPARE(urls.first(), QStringLiteral("https://site.example/100"));
        QCOMPARE(urls.last(), QStringLiteral("https://site.example/1"));
        QVERIFY(!urls.contains(QStringLiteral("https://site.example/0")));
    }

    void damagedHistoryReadsTolerantly_data()
    {
        // "stored" is the raw text planted under the history key, "readUrls" the addresses that
        // must survive reading. Text that is no JSON array gives an empty list, not an error.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("readUrls");
        QTest::newRow("not JSON") << "[{\"url\":" << QStringList();
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("white space") << "   " << QStringList();
        QTest::newRow("an object, not an array") << "{\"url\":\"https://x.example/\"}" << QStringList();
        QTest::newRow("a number") << "42" << QStringList();
        // An array is judged element by element: the 1 is dropped and the object after it is kept,
        // so one bad element does not cost the rest.
        QTest::newRow("number and object") << "[1, {\"url\":\"https://kept.example/\",\"title\":\"t\",\"visitedAt\":5}]"
                                           << QStringList{QStringLiteral("https://kept.example/")};
        // A bare string is dropped even when it is an address, while an object needs neither a
        // title nor a time to be kept.
        QTest::newRow("strings, nulls and arrays dropped")
            << "[\"https://s.example/\", null, [1], {\"url\":\"https://o.example/\"}, true]"
            << QStringList{QStringLiteral("https://o.example/")};
    }

    void damagedHistoryReadsTolerantly()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, readUrls);
        store(kHistory, stored);
        // Read before the visit below, because that visit rewrites the stored text.
        QCOMPARE(urlsOf(storage().getHistory()), readUrls);
        // The next visit writes a clean list: what could not be read is gone.
        QVERIFY(storage().recordVisit(QStringLiteral("https://new.example/"), QStringLiteral("New")));
        const QList<QVariantMap> history = storage().getHistory();
        // The new address is in none of the rows, so it always adds one entry: 0 + 1 for the text
        // that is not JSON, 1 + 1 for the row that keeps one object.
        QCOMPARE(history.size(), readUrls.size() + 1);
        QCOMPARE(history.first().value(QStringLiteral("url")).toString(), QStringLiteral("https://new.example/"));
    }

    void valueOfAnotherKindReadsEmpty()
    {
        // Here the stored values are a bool and an integer instead of text holding JSON. The
        // getters must answer with empty lists and the lookup with false.
        QVERIFY(SettingsService::instance().setValue(kBookmarks, true));
        QVERIFY(SettingsService::instance().setValue(kHosts, qint64(7)));
        QCOMPARE(storage().getBookmarks().size(), 0);
        QCOMPARE(storage().getAlwaysExternalDomains(), QStringList());
        QVERIFY(!storage().isBookmarked(QStringLiteral("https://x.example/")));
    }

    void entriesKeepTheirOtherFields()
    {
        // "folder" is a field addBookmark() is never given. Adding another bookmark writes the
        // whole list again, so the field has to survive both the reading and the writing.
        store(kBookmarks, "[{\"url\":\"https://a.example/\",\"title\":\"A\",\"addedAt\":12,\"folder\":\"work\"}]");
        QVERIFY(storage().addBookmark(QStringLiteral("https://b.example/"), QStringLiteral("B")));
        const QList<QVariantMap> bookmarks = storage().getBookmarks();
        QCOMPARE(bookmarks.size(), 2);
        // The new bookmark went to the front, so the planted one is now at index 1, with its old
        // time of 12 untouched.
        QCOMPARE(bookmarks.at(1).value(QStringLiteral("folder")).toString(), QStringLiteral("work"));
        QCOMPARE(bookmarks.at(1).value(QStringLiteral("addedAt")).toLongLong(), 12);
        // A handed-out list is a copy.
        QList<QVariantMap> copy = storage().getBookmarks();
        copy.clear();
        QCOMPARE(storage().getBookmarks().size(), 2);
    }

    void bookmarksMoveToTheFrontAndRemoveAll()
    {
        QVERIFY(storage().addBookmark(QStringLiteral("https://a.example/"), QStringLiteral("A")));
        QVERIFY(storage().addBookmark(QStringLiteral("https://b.example/"), QStringLiteral("B")));
        QVERIFY(storage().addBookmark(QStringLiteral("https://a.example/"), QStringLiteral("A2")));
        QList<QVariantMap> bookmarks = storage().getBookmarks();
        QCOMPARE(urlsOf(bookmarks),
                 (QStringList{QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")}));
        QCOMPARE(bookmarks.first().value(QStringLiteral("title")).toString(), QStringLiteral("A2"));
        // Only the presence of the time is checked here, not its value.
        QVERIFY(bookmarks.first().contains(QStringLiteral("addedAt")));
        QVERIFY(storage().isBookmarked(QStringLiteral("https://b.example/")));
        // The lookup compares exactly, as the history does: without the trailing slash it is
        // another address.
        QVERIFY(!storage().isBookmarked(QStringLiteral("https://b.example")));

        // A list written by another version may hold a URL twice: removing takes both.
        store(kBookmarks,
              "[{\"url\":\"https://d.example/\"},{\"url\":\"https://e.example/\"},{\"url\":\"https://d.example/\"}]");
        QVERIFY(storage().removeBookmark(QStringLiteral("https://d.example/")));
        QCOMPARE(urlsOf(storage().getBookmarks()), QStringList{QStringLiteral("https://e.example/")});
        QVERIFY(!storage().isBookmarked(QStringLiteral("https://d.example/")));
    }

    void removeHistoryEntryTakesEveryCopy()
    {
        store(kHistory,
              "[{\"url\":\"https://d.example/\"},{\"url\":\"https://e.example/\"},{\"url\":\"https://d.example/\"}]");
        // The planted list holds d, e, d; both copies of d must go, or the address would still be
        // in the history after its removal.
        QVERIFY(storage().removeHistoryEntry(QStringLiteral("https://d.example/")));
        QCOMPARE(urlsOf(storage().getHistory()), QStringList{QStringLiteral("https://e.example/")});
    }

    void clearHistorySince()
    {
        // arg() replaces every place that has the lowest marker number, so the first call fills
        // three entries: a plain integer, the same digits in quotes, and a fraction, where %1.5
        // becomes the digits followed by .5. The second call then fills %2. Ten minutes and two
        // hours lie on either side of the one-hour cutoff.
        const QString stored = QString::fromUtf8("[{\"url\":\"https://recent.example/\",\"visitedAt\":%1},"
                                                 "{\"url\":\"https://old.example/\",\"visitedAt\":%2},"
                                                 "{\"url\":\"https://untimed.example/\"},"
                                                 "{\"url\":\"https://text-time.example/\",\"visitedAt\":\"%1\"},"
                                                 "{\"url\":\"https://float-time.example/\",\"visitedAt\":%1.5}]")
                                   .arg(msAgo(10 * 60 * 1000))
                                   .arg(msAgo(2 * 3600 * 1000));
        store(kHistory, stored);
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        // The text and fraction times are just as recent as the first entry, yet they do not count
        // because they are not integers.
        QCOMPARE(storage().historyUrlsSince(hourAgo), QStringList{QStringLiteral("https://recent.example/")});

        // Entries without an integer time stay.
        QVERIFY(storage().clearHistorySince(hourAgo));
        QCOMPARE(
            urlsOf(storage().getHistory()),
            (QStringList{QStringLiteral("https://old.example/"), QStringLiteral("https://untimed.example/"),
                         QStringLiteral("https://text-time.example/"), QStringLiteral("https://float-time.example/")}));

        // Without a time the key goes altogether.
        QVERIFY(storage().clearHistorySince(std::nullopt));
        // An empty list left under the key would satisfy the size check below, so the absence of
        // the key is checked on its own.
        QVERIFY(!SettingsService::instance().contains(kHistory));
        QCOMPARE(storage().getHistory().size(), 0);
    }

    void historyDomainsSince()
    {
        // One second ago lies well inside the 60-second window used below, while the entry with
        // time 1000 lies far outside it.
        const qint64 now = msAgo(1000);
        const QString stored = QString::fromUtf8("[{\"url\":\"https://b.example/1\",\"visitedAt\":%1},"
                                                 "{\"url\":\"https://a.example/x\",\"visitedAt\":%1},"
                                                 "{\"url\":\"https://b.example/2\",\"visitedAt\":%1},"
                                                 "{\"url\":\"\",\"visitedAt\":%1},"
                                                 "{\"visitedAt\":%1},"
                                                 "{\"url\":\"not a url at all\",\"visitedAt\":%1},"
                                                 "{\"url\":\"http://[broken\",\"visitedAt\":%1},"
                                                 "{\"url\":\"https://B.Example/3\",\"visitedAt\":%1},"
                                                 "{\"url\":\"https://old.example/\",\"visitedAt\":1000}]")
                                   .arg(now);
        store(kHistory, stored);
        const QDateTime since = QDateTime::currentDateTime().addSecs(-60);
        // Empty and missing URLs are left out; each host once, in the order first met.
        QCOMPARE(storage().historyUrlsSince(since).size(), 6);
        // Of nine entries, the empty, the missing and the old address drop out, which leaves the
        // six counted above. They give two hosts: both b.example pages and B.Example fold into one
        // lower-case name, and the two malformed addresses yield no host.
        QCOMPARE(storage().historyDomainsSince(since),
                 (QStringList{QStringLiteral("b.example"), QStringLiteral("a.example")}));
    }

    void alwaysExternalHosts()
    {
        // The revision goes up by one with each write to this key, which lets the test tell a
        // skipped write from one that stores the same list again.
        SettingRevision* revision = SettingsService::instance().revisionOf(kHosts);
        QVERIFY(storage().addAlwaysExternalDomain(QStringLiteral("example.com")));
        QVERIFY(storage().addAlwaysExternalDomain(QStringLiteral("other.org")));
        const int written = revision->value();
        // Already there: nothing is written.
        QVERIFY(storage().addAlwaysExternalDomain(QStringLiteral("example.com")));
        QCOMPARE(revision->value(), written);
        // Hosts keep the order in which they were added, unlike history and bookmarks, where the
        // newest comes first.
        QCOMPARE(storage().getAlwaysExternalDomains(),
                 (QStringList{QStringLiteral("example.com"), QStringLiteral("other.org")}));
        QVERIFY(storage().isAlwaysExternal(QStringLiteral("example.com")));
        // Hosts are compared with their case, so callers have to pass them in the form in which
        // they were stored.
        QVERIFY(!storage().isAlwaysExternal(QStringLiteral("Example.com")));
        // The static lookup in BrowserService must see the same list as the storage, and an empty
        // host is not on it.
        QVERIFY(BrowserService::isAlwaysExternal(QStringLiteral("other.org")));
        QVERIFY(!BrowserService::isAlwaysExternal(QString()));

        // Removing a host that is not there writes the unchanged list.
        QVERIFY(storage().removeAlwaysExternalDomain(QStringLiteral("absent.net")));
        QCOMPARE(revision->value(), written + 1);
        QCOMPARE(storage().getAlwaysExternalDomains().size(), 2);
        QVERIFY(storage().removeAlwaysExternalDomain(QStringLiteral("example.com")));
        QCOMPARE(storage().getAlwaysExternalDomains(), QStringList{QStringLiteral("other.org")});

        // Other kinds of elements are dropped on reading.
        store(kHosts, "[\"a.example\", 3, {\"host\":\"b.example\"}, \"c.example\"]");
        QCOMPARE(storage().getAlwaysExternalDomains(),
                 (QStringList{QStringLiteral("a.example"), QStringLiteral("c.example")}));
    }

    void failedWriteSaysSoAndChangesNothing()
    {
        // The preferences file's folder becomes a plain file: nothing can be saved there.
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("blocked"));
        {
            // The inner scope closes the file, so it exists on disk as a plain file before the
            // settings are pointed below it.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        SettingsService::instance().resetForTests(blocker + QStringLiteral("/preferences.json"));
        SettingsService::instance().init();
        // Both writes must report false, and the lists read afterwards must not show the entry: a
        // change that could not be saved may not linger in memory.
        QVERIFY(!storage().addBookmark(QStringLiteral("https://lost.example/"), QStringLiteral("Lost")));
        QVERIFY(!storage().isBookmarked(QStringLiteral("https://lost.example/")));
        QVERIFY(!storage().recordVisit(QStringLiteral("https://lost.example/"), QString()));
        QCOMPARE(storage().getHistory().size(), 0);
    }
};

ORVANE_TEST_MAIN(TestBrowserStorage)
#include "tst_features_browser_storage.moc"
