// The search walks the full-text index (or, for short queries, the search rows)
// newest first and stops at its limit: the search rows must be numbered in (time,
// message key, room) order whatever order the messages arrive in, and the hits must
// be those of a query that joins every match and sorts them all.
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include "storage/local_message_search.h"
#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

using namespace storetest;

namespace {

// The full sort: every match joined with its message, newest first, ties by key and room.
const char* const kFullSort = "SELECT m.message_key FROM message_search_fts f\n"
                              "JOIN message_search s ON s.rowid = f.rowid\n"
                              "JOIN messages m\n"
                              "ON m.server_key = s.server_key AND m.uid = s.uid\n"
                              "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
                              "WHERE message_search_fts MATCH ?\n"
                              "AND s.server_key = ? AND s.uid = ?\n"
                              "ORDER BY m.timestamp DESC, m.message_key DESC, m.room_id DESC LIMIT 200";

// Opens a second, read-only connection to the database file of user 1, so the checks see what was
// really written and not what the store holds in memory.
std::unique_ptr<SqliteDatabase> ownConnection()
{
    return std::make_unique<SqliteDatabase>(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
}

// The same for short queries: every message whose text (read from its payload,
// lower-cased as SQLite does) holds the query lower-cased.
const char* const kShortFullSort = "SELECT message_key FROM messages\n"
                                   "WHERE instr(lower(CASE WHEN json_type(payload, '$.isDeleted') IS 'true' THEN ''\n"
                                   "ELSE COALESCE(json_extract(payload, '$.text'), '') END), ?) > 0\n"
                                   "AND server_key = ? AND uid = ?\n"
                                   "ORDER BY timestamp DESC, message_key DESC, room_id DESC LIMIT 200";

// Gives the expected keys, newest first and at most 200. Both statements take query, server and
// user in the same three places, so one chain of binds serves either of them.
QStringList fullSortKeys(const QString& query)
{
    auto db = ownConnection();
    const bool index = LocalMessageSearch::usesFullText(query);
    SqliteStatement statement = db->prepare(index ? kFullSort : kShortFullSort);
    QString phrase = query;
    // The query is bound as a quoted phrase, in which a quote is written twice: a"b becomes
    // "a""b". Spaces, % and _ are then plain text and not query syntax.
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // instr() compares exact characters, so a short query needs the same lower case as the text:
    // "mI" is bound as "mi" and finds "Mixed".
    statement.bind(1, index ? QLatin1Char('"') + phrase + QLatin1Char('"') : query.toLower())
        .bind(2, kServer)
        .bind(3, qint64(1));
    QStringList keys;
    while (statement.step())
        keys.append(statement.text(0));
    return keys;
}

// Turns the hits into the form of the message_key column, such as id:1, and keeps their order.
// Comparing the result with fullSortKeys() therefore checks both the set of hits and their
// sequence.
QStringList storeKeys(const QString& query)
{
    QStringList keys;
    for (const LocalMessageSearchResult& hit : wait(store().searchAllRooms(query)))
        keys.append(LocalMessageStore::messageKey(hit.message().value()));
    return keys;
}

// Search rows in rowid order must be in (clamped time, key, room) order, each in its millisecond.
void verifyRowOrder()
{
    auto db = ownConnection();
    SqliteStatement rows = db->prepare("SELECT s.rowid, m.timestamp, m.message_key, m.room_id\n"
                                       "FROM message_search s JOIN messages m\n"
                                       "ON m.server_key = s.server_key AND m.uid = s.uid\n"
                                       "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
                                       "ORDER BY s.rowid");
    // The time -1 is below every clamped time, so the first row always passes. Keys and rooms are
    // compared as bytes, which is how SQLite orders text by default.
    std::tuple<qint64, QByteArray, QByteArray> previous{-1, {}, {}};
    qint64 seen = 0;
    while (rows.step()) {
        // Must clamp as the store does when it numbers a row: a message at time -5 is expected
        // under millisecond 0.
        const qint64 time = std::clamp<qint64>(rows.int64(1), 0, LocalMessageStore::kSearchMaxTime);
        // A rowid holds the time in its upper bits and a slot within that millisecond in the
        // lowest kSearchTieBits. Shifting the slot away must leave exactly the time.
        QCOMPARE(rows.int64(0) >> LocalMessageStore::kSearchTieBits, time);
        const std::tuple<qint64, QByteArray, QByteArray> current{time, rows.bytes(2), rows.bytes(3)};
        // On failure this leaves only verifyRowOrder(). The test is marked as failed, but its
        // caller goes on with the next line.
        QVERIFY2(previous < current, qPrintable(QStringLiteral("row %1 out of order").arg(seen)));
        previous = current;
        ++seen;
    }
    QVERIFY(seen > 0);
    // The join skips search rows without a message and messages without a search row, so equal
    // counts show that no message was left out of the search rows.
    QCOMPARE(seen, count(*db, "SELECT COUNT(*) FROM messages"));
}

} // namespace

class TestSearchOrder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFolder> m_home;

    // 900 messages in three rooms, saved in a shuffled order (history pages arrive
    // older than what is stored), a third of them two or three to a millisecond.
    void saveShuffledCorpus()
    {
        struct Entry {
            QString room;
            ChatMessage message;
        };
        std::vector<Entry> entries;
        const QStringList words{QStringLiteral("sun"),     QStringLiteral("river"),     QStringLiteral("everything"),
                                QStringLiteral("会议室"),  QStringLiteral("100% sure"), QStringLiteral("snake_case"),
                                QStringLiteral("morning"), QStringLiteral("sunday")};
        for (int i = 0; i < 900; ++i) {
            // The two indexes run at different speeds, which mixes the word pairs: i = 0 gives
            // "sun sun", i = 9 gives "river" with the fourth word, and i = 22 gives "morning
            // sunday".
            QString text = words.at(i % words.size()) + QLatin1Char(' ') + words.at((i / 3) % words.size());
            if (i % 4 == 1) text += QStringLiteral(" Mixed CASE 😀 face");
            // Even i advance by 1 ms per group of three and odd i by a whole second. For i = 3, 4,
            // 5 the offsets are 1000, 1 and 1000, so 3 and 5 share a millisecond in different
            // rooms.
            const qint64 time = kTime + (i / 3) * (i % 2 == 0 ? 1 : 1000);
            entries.push_back(Entry{QStringLiteral("G%1").arg(i % 3), message(QString::number(i), time, text)});
        }
        // The fixed seed repeats the same arrival order on every run, so a failure can be
        // reproduced.
        QRandomGenerator random(23);
        std::shuffle(entries.begin(), entries.end(), random);
        // The saves are not waited for one by one. Running the event loop after every 50 lets
        // queued work proceed while later messages are still to come.
        for (size_t start = 0; start < entries.size(); start += 50) {
            for (size_t i = start; i < std::min(entries.size(), start + 50); ++i)
                store().saveMessage(entries[i].room, entries[i].message);
            QCoreApplication::processEvents();
        }
        // The tests go on to read the file through another connection, so the queued saves must
        // have finished when this wait returns.
        wait(store().databasePath());
    }

private Q_SLOTS:
    void init()
    {
        // The home folder has to exist before the scope is set, since the database file lies
        // inside it.
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        store().configureScope(kServer, 1);
    }

    void cleanup() { m_home.reset(); }

    void hitsEqualTheFullSort_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("minimumHits");
        // The minimum keeps a case from passing because both lists are empty. Here it equals the
        // LIMIT of the full sort, so the list has to be filled completely and the store must pick
        // the same newest 200.
        QTest::newRow("3 characters, more than the limit") << QStringLiteral("sun") << 200;
        QTest::newRow("5 characters") << QStringLiteral("river") << 100;
        QTest::newRow("10 characters") << QStringLiteral("everything") << 100;
        QTest::newRow("CJK") << QStringLiteral("会议室") << 100;
        QTest::newRow("percent sign") << QStringLiteral("0% s") << 100;
        QTest::newRow("underscore") << QStringLiteral("e_c") << 100;
        // Matching works on substrings and not on whole words: the hits come from texts such as
        // "morning sunday".
        QTest::newRow("two words") << QStringLiteral("morning sun") << 10;
        QTest::newRow("no hit") << QStringLiteral("absent") << 0;
        // Shorter than the index can match: the walk over the search rows.
        QTest::newRow("1 character, more than the limit") << QStringLiteral("e") << 200;
        // Matching ignores case: "E" has to find the same texts as "e", although most of them hold
        // only the small letter.
        QTest::newRow("1 character, upper case") << QStringLiteral("E") << 200;
        QTest::newRow("2 characters") << QStringLiteral("ca") << 100;
        QTest::newRow("2 characters, mixed case") << QStringLiteral("mI") << 100;
        QTest::newRow("CJK, 1 character") << QStringLiteral("会") << 100;
        QTest::newRow("CJK, 2 characters") << QStringLiteral("议室") << 100;
        QTest::newRow("emoji, 2 UTF-16 units") << QStringLiteral("😀") << 100;
        // Two characters but three UTF-16 units, so QString::size() alone would count this query
        // as long enough for the index.
        QTest::newRow("emoji and space") << QStringLiteral("😀 ") << 100;
        QTest::newRow("2 characters, no hit") << QStringLiteral("qz") << 0;
    }

    void hitsEqualTheFullSort()
    {
        QFETCH(QString, query);
        QFETCH(int, minimumHits);
        saveShuffledCorpus();
        // The order of the rows is checked before the hits, because a walk that stops at its limit
        // is only right if the rowids follow the sort order.
        verifyRowOrder();
        const QStringList expected = fullSortKeys(query);
        QVERIFY(expected.size() >= minimumHits);
        QCOMPARE(storeKeys(query), expected);
    }

    void shortQueriesMatchTheirCharactersLiterally_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("hits");
        // In a LIKE pattern % and _ are wildcards that would match all four messages. Here each
        // query must find just the one text that contains the character.
        QTest::newRow("percent") << QStringLiteral("%") << QStringList({"3"});
        QTest::newRow("underscore") << QStringLiteral("_") << QStringList({"2"});
        QTest::newRow("percent and letter") << QStringLiteral("0%") << QStringList({"3"});
        // The C++ literal is a single backslash, the character often chosen as LIKE escape, and it
        // must match the one in the stored path.
        QTest::newRow("backslash") << QStringLiteral("\\") << QStringList({"4"});
    }

    void shortQueriesMatchTheirCharactersLiterally()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, hits);
        wait(store().saveMessages(QStringLiteral("G1"),
                                  {message(QStringLiteral("1"), kTime, QStringLiteral("plain words")),
                                   message(QStringLiteral("2"), kTime + 1, QStringLiteral("snake_case")),
                                   message(QStringLiteral("3"), kTime + 2, QStringLiteral("100% sure")),
                                   message(QStringLiteral("4"), kTime + 3, QStringLiteral("C:\\path"))}));
        QStringList found;
        for (const LocalMessageSearchResult& hit : wait(store().searchAllRooms(query)))
            found.append(hit.message().value().id);
        QCOMPARE(found, hits);
    }

    void crowdedMillisecondKeepsKeyOrder()
    {
        // Each message sorts before all others of its millisecond, then between two:
        // the slots between neighbours run out and the millisecond is renumbered.
        for (int i = 99; i >= 40; --i)
            wait(store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("k%1").arg(i), kTime,
                                                                   QStringLiteral("crowded %1").arg(i))));
        // These keys fall between existing neighbours: k40x sorts after k40 and before k41. The
        // rooms alternate as well, so the order has to come from the key and not from the room.
        for (int i = 0; i < 40; ++i)
            wait(store().saveMessage(
                QStringLiteral("G%1").arg(i % 2 ? 1 : 2),
                message(QStringLiteral("k%1x").arg(40 + i), kTime, QStringLiteral("crowded between %1").arg(i))));
        verifyRowOrder();
        QCOMPARE(storeKeys(QStringLiteral("crowded")), fullSortKeys(QStringLiteral("crowded")));
        auto db = ownConnection();
        // 60 messages from the first loop and 40 from the second. Counting in the index itself,
        // without a join, also reveals entries lost or left behind when rows get new numbers.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM message_search_fts WHERE message_search_fts MATCH 'crowded'"), 100);
    }

    void changedTimeMovesTheRow()
    {
        wait(store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("1"), kTime, QStringLiteral("moving"))));
        wait(store().saveMessage(QStringLiteral("G1"),
                                 message(QStringLiteral("2"), kTime + 5, QStringLiteral("moving too"))));
        // Saving id 1 again updates the message. Its time moves from before id 2 to after it, so
        // its search row needs a new rowid and it becomes the first hit.
        wait(store().saveMessage(QStringLiteral("G1"),
                                 message(QStringLiteral("1"), kTime + 10, QStringLiteral("moving on"))));
        verifyRowOrder();
        QCOMPARE(storeKeys(QStringLiteral("moving")), QStringList({"id:1", "id:2"}));
        // Times outside what a rowid can hold are clamped, and still found.
        wait(
            store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("3"), -5, QStringLiteral("moving back"))));
        wait(store().saveMessage(
            QStringLiteral("G1"),
            message(QStringLiteral("4"), LocalMessageStore::kSearchMaxTime + 9, QStringLiteral("moving far"))));
        verifyRowOrder();
        // Id 4 lies beyond the largest time and comes first. Id 3, with its negative time, is
        // clamped to 0 and comes last.
        QCOMPARE(storeKeys(QStringLiteral("moving")), QStringList({"id:4", "id:1", "id:2", "id:3"}));
    }

    // The last millisecond a rowid can hold ends at the largest rowid: every time
    // beyond it lands there, and its rows are ordered like those of any other.
    void lastMillisecondHoldsSeveralRows()
    {
        // All three times are clamped to this one millisecond, so the key decides the order: a, b,
        // c, although b is saved first and the real times differ.
        const qint64 last = LocalMessageStore::kSearchMaxTime;
        const QList<std::pair<QString, qint64>> saved{
            {QStringLiteral("b"), last + 50}, {QStringLiteral("a"), last}, {QStringLiteral("c"), last + 1000000}};
        for (const auto& [key, time] : saved)
            wait(store().saveMessage(QStringLiteral("G1"), message(key, time, QStringLiteral("far ahead ") + key)));
        verifyRowOrder();
        QCOMPARE(storeKeys(QStringLiteral("far ahead")).size(), 3);
        // A changed text of a row there is stored in place.
        wait(store().saveMessage(QStringLiteral("G1"),
                                 message(QStringLiteral("b"), last + 50, QStringLiteral("far ahead again"))));
        verifyRowOrder();
        // The phrase occurs only in the new text, so the hit shows that the index was updated
        // along with the row.
        QCOMPARE(storeKeys(QStringLiteral("ahead again")), QStringList{QStringLiteral("id:b")});
    }

    void queryWalksTheIndexWithoutSorting()
    {
        // A read-only connection cannot create a database, so one message is saved and waited for
        // before the connection is opened.
        wait(store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("1"), kTime, QStringLiteral("plan"))));
        auto db = ownConnection();
        const QByteArray sql = QByteArray("EXPLAIN QUERY PLAN ") + LocalMessageSearch::kFullTextQuery;
        SqliteStatement plan = db->prepare(sql.constData());
        // The values are bound in the order phrase, server, user and limit.
        plan.bind(1, QStringLiteral("\"plan\"")).bind(2, kServer).bind(3, qint64(1)).bind(4, qint64(200));
        QStringList steps;
        // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step.
        while (plan.step())
            steps.append(plan.text(3));
        // SQLite reports a temporary B-tree when it has to sort. That would mean reading every
        // match before the limit could apply.
        QVERIFY2(!steps.join(QLatin1Char('\n')).contains(QLatin1String("TEMP B-TREE")),
                 qPrintable(steps.join(QLatin1Char('\n'))));
        // The full-text table, alias f, must be the outer loop: the hits then come in the order of
        // its rowids, and the other tables are only looked up for each hit.
        QVERIFY2(steps.first().startsWith(QLatin1String("SCAN f ")), qPrintable(steps.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSearchOrder)
#include "tst_storage_search_order.moc"
