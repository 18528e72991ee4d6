// Local message search: hostile queries, the two search paths, limits, scope and
// recalled messages, the fallback to the main connection, and excerpts.
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include "base/while_alive.h"
#include "storage/local_message_search.h"
#include "storage/local_message_store.h"
#include "storage/search_excerpt.h"
#include "storage/sqlite_database.h"
#include "storage/stored_payload.h"

#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace storetest;

namespace {

// Runs searches against a real message store in a temporary home and compares the ids that come
// back. Most tests write messages with save() or the store's batch call, then ask search() for the
// hit ids, newest first. Queries under three characters take a scan and longer ones the full-text
// index, so many tests repeat their check with one of each. Where a hit alone would not show which
// path ran, or rows are needed that the store would not write, the test edits the tables over its
// own connection. The store is shared by the whole process, so init() must give it a folder and a
// scope before anything else. The excerpt tests call a plain function and need no stored messages.
QStringList hitIds(const QList<LocalMessageSearchResult>& hits)
{
    QStringList out;
    for (const LocalMessageSearchResult& hit : hits)
        out.append(hit.message().value().id);
    return out;
}

// The hits' ids, or nullopt when the search threw.
std::optional<QStringList> search(const QString& query)
{
    // The query is taken by value because a coroutine keeps copies of its value parameters across
    // suspension, while a reference would keep only an address.
    auto run = [](QString q) -> QCoro::Task<std::optional<QStringList>> {
        try {
            const QList<LocalMessageSearchResult> hits = co_await store().searchAllRooms(q);
            co_return hitIds(hits);
        } catch (const std::exception&) {
            // A throw gives nullopt, which differs from an engaged optional holding an empty list.
            // A test that wants no hits therefore still fails when the search throws.
            co_return std::nullopt;
        }
    };
    return QCoro::waitFor(run(query));
}

// Returns after the write has finished, so a search that follows can see the row. Saving an
// existing id in the same room replaces its text, which the edit rows rely on. The default time is
// the same for every call, so tests that care about order pass their own.
void save(const QString& room, const QString& id, const QString& text, qint64 time = kTime)
{
    wait(store().saveMessage(room, message(id, time, text)));
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each row of a
// function that has a matching _data() slot. Tests can therefore reuse ids such as message 1 in
// room G1 without meeting one another's rows.
class TestMessageSearch : public QObject
{
    Q_OBJECT

private:
    // Replaced for each test row; the store's files live and die with it.
    std::unique_ptr<HomeFolder> m_home;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test body. The scope set last, kServer with user
    // 1, is the one that the hand-written SQL and the row walk further down assume.
    void init()
    {
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        store().configureScope(kServer, 1);
    }

    void cleanup() { m_home.reset(); }

    // The queries are SQL, LIKE, GLOB and full-text syntax used as plain text. Their lengths run
    // from one character to whole phrases, so both paths meet them: ":)" is scanned, "AND" goes to
    // the index.
    void hostileQueriesFindTheirTextOrNothing_data()
    {
        QTest::addColumn<QString>("query");
        for (const char* query :
             {":)",         "\"",     "AND",   "*",      "NEAR(",      "NEAR(a b, 2)",
              "say \"hi\"", "a OR b", "NOT x", "-abc",   "text:abc",   "^abc",
              "(",          ")",      "'",     "%",      "_x",         "\\",
              "a*b",        "{x}",    "x\"",   "\"\"\"", "AND OR NOT", "'; DROP TABLE messages; --"})
            QTest::newRow(query) << QString::fromUtf8(query);
    }

    void hostileQueriesFindTheirTextOrNothing()
    {
        QFETCH(QString, query);
        // The query itself is put into the first message, so a literal search must find that one.
        // The second message catches operators taken at their word: "%" read as a LIKE wildcard,
        // for example, would match both.
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("before ") + query + QStringLiteral(" after"));
        save(QStringLiteral("G1"), QStringLiteral("2"), QStringLiteral("nothing to see"), kTime + 1);
        QCOMPARE(search(query), std::optional<QStringList>(QStringList({"1"})));
        // The suffix makes a text that neither message holds, and lengthens even one-character
        // queries to three, so this half goes through the index.
        QCOMPARE(search(query + QStringLiteral("zq")), std::optional<QStringList>(QStringList()));
        // Both messages must still be there, which shows that the DROP TABLE query was not run as
        // SQL.
        QCOMPARE(wait(store().loadAllMessages(QStringLiteral("G1"))).size(), 2);
    }

    // The boundary is three code points, not three UTF-16 units.
    void shortQueriesScanAndLongerOnesUseTheIndex()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("abc x\U0001F600a"));
        // Make the index disagree with the payload, to see which one a query reads.
        auto db = openOwnConnection();
        QVERIFY(db);
        // Only the text column changes. The payload and the folded column keep the original words,
        // so "ab" still finds the message while "abc" does not, and "ZZZ" finds it through the
        // index alone.
        db->execute("UPDATE message_search SET text = 'zzz'");
        QCOMPARE(search(QStringLiteral("ab")), std::optional<QStringList>(QStringList({"1"})));
        QCOMPARE(search(QStringLiteral("abc")), std::optional<QStringList>(QStringList()));
        QCOMPARE(search(QStringLiteral("ZZZ")), std::optional<QStringList>(QStringList({"1"})));
        // Three UTF-16 units but two code points: still the scan.
        QCOMPARE(search(QStringLiteral("\U0001F600a")), std::optional<QStringList>(QStringList({"1"})));
    }

    void withoutFullTextIndexShortQueriesScanThePayloads()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("hello world"));
        // As where SQLite lacks FTS5: the search rows of older messages were never written.
        auto db = openOwnConnection();
        QVERIFY(db);
        // The triggers go first, so that dropping the index table and deleting the search rows run
        // without them.
        for (const char* sql :
             {"DROP TRIGGER message_search_ai", "DROP TRIGGER message_search_ad", "DROP TRIGGER message_search_au",
              "DROP TABLE message_search_fts", "DELETE FROM message_search"})
            db->execute(sql);
        // Neither the index nor a search row is left to answer this, so the hit must come from the
        // stored message.
        QCOMPARE(search(QStringLiteral("WO")), std::optional<QStringList>(QStringList({"1"})));
    }

    void caseInsensitiveOnBothPaths()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("Hello There"));
        // Three of these queries reach the index and "HE" is scanned. "HE" occurs twice in the
        // text, in "Hello" and "There", yet gives one hit, since hits are messages and not
        // occurrences.
        QCOMPARE(search(QStringLiteral("hello")), std::optional<QStringList>(QStringList({"1"})));
        QCOMPARE(search(QStringLiteral("tHE")), std::optional<QStringList>(QStringList({"1"})));
        QCOMPARE(search(QStringLiteral("HE")), std::optional<QStringList>(QStringList({"1"})));
        // Trimming the ends leaves "o T", which spans the two words. The inner space is kept, and
        // without the trim the leading spaces would match nothing.
        QCOMPARE(search(QStringLiteral("  o T ")), std::optional<QStringList>(QStringList({"1"})));
    }

    // The limit applies across rooms together, not to each room.
    void atMost200NewestFirst()
    {
        QList<ChatMessage> batch;
        for (int i = 0; i < 250; ++i)
            batch.append(message(QString::number(i), kTime + i, QStringLiteral("match number %1").arg(i)));
        // Messages 0 to 124 go to G1 and 125 to 249 to U2, so the newest 200 are the 125 of U2
        // followed by 75 of G1. The last hit is then number 50, because 249 - 200 + 1 = 50.
        wait(store().saveMessages(QStringLiteral("G1"), batch.mid(0, 125)));
        wait(store().saveMessages(QStringLiteral("U2"), batch.mid(125)));
        for (const QString& query : {QStringLiteral("match"), QStringLiteral("ma")}) {
            const QList<LocalMessageSearchResult> hits = wait(store().searchAllRooms(query));
            QCOMPARE(hits.size(), LocalMessageStore::kSearchLimit);
            QCOMPARE(hits.first().message().value().id, QStringLiteral("249"));
            QCOMPARE(hits.first().roomId, QStringLiteral("U2"));
            QCOMPARE(hits.last().message().value().id, QStringLiteral("50"));
            QCOMPARE(hits.last().roomId, QStringLiteral("G1"));
        }
    }

    void recalledMessagesAreNotFound()
    {
        const ChatMessage original = message(QStringLiteral("1"), kTime, QStringLiteral("secret plan"));
        wait(store().saveMessage(QStringLiteral("G1"), original));
        QCOMPARE(search(QStringLiteral("secret")), std::optional<QStringList>(QStringList({"1"})));
        // The tombstone has the same id and replaces the stored original. With its text put back,
        // the message must be left out because it is recalled, not because it is empty.
        ChatMessage recalled = original.asTombstone();
        recalled.text = QStringLiteral("secret plan"); // as a recalled real-time packet may carry it
        wait(store().saveMessages(QStringLiteral("G1"), {recalled}));
        QCOMPARE(search(QStringLiteral("secret")), std::optional<QStringList>(QStringList()));
        QCOMPARE(search(QStringLiteral("se")), std::optional<QStringList>(QStringList()));
    }

    // A scope is a server and a user together. The three messages share a room id and text and
    // differ in one part of the scope at a time.
    void onlyTheScopesMessages()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("shared words"));
        store().configureScope(QStringLiteral("https://other.example"), 1);
        save(QStringLiteral("G1"), QStringLiteral("2"), QStringLiteral("shared words"));
        store().configureScope(kServer, 2);
        save(QStringLiteral("G1"), QStringLiteral("3"), QStringLiteral("shared words"));
        QCOMPARE(search(QStringLiteral("shared")), std::optional<QStringList>(QStringList({"3"})));
        QCOMPARE(search(QStringLiteral("sh")), std::optional<QStringList>(QStringList({"3"})));
        // Going back to the first scope finds its message again: changing scope hides rows and
        // does not delete them.
        store().configureScope(kServer, 1);
        QCOMPARE(search(QStringLiteral("words")), std::optional<QStringList>(QStringList({"1"})));
    }

    void rowsOfAnotherUserInTheFileAreNotFound_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("short") << QStringLiteral("sh");
        QTest::newRow("full text") << QStringLiteral("shared");
    }

    void rowsOfAnotherUserInTheFileAreNotFound()
    {
        QFETCH(QString, query);
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("shared words"));
        // As a file that took in a shared database might hold them: another user's rows, newer.
        auto db = openOwnConnection();
        QVERIFY(db);
        // The copy gets user 2, its own key and a payload id of 2, and is one step newer. A search
        // that ignored the user would list it first.
        db->execute("INSERT INTO messages SELECT server_key, 2, room_id, 'id:2', timestamp + 1,"
                    " json_set(payload, '$.id', '2') FROM messages");
        // The search row is copied as well, or the index path would have nothing wrong to find.
        // The rowid is shifted because it must be unique in the table.
        db->execute("INSERT INTO message_search(rowid, server_key, uid, room_id, message_key, text, folded)"
                    " SELECT rowid + 4096, server_key, 2, room_id, 'id:2', text, folded FROM message_search");
        QCOMPARE(search(query), std::optional<QStringList>(QStringList({"1"})));
    }

    // Whitespace trims to an empty query, which is answered before the database is opened. The
    // open count of zero also shows that setting the scope in init() opens nothing.
    void blankQueryTouchesNothing()
    {
        QCOMPARE(search(QStringLiteral(" \t ")), std::optional<QStringList>(QStringList()));
        QCOMPARE(store().openCountForTests(), 0);
    }

    void scopeChangedWhileSearchingGivesNothing()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("hello world"));
        // Hold every worker thread so the search is still queued when the scope changes.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        QSemaphore gate;
        for (int i = 0; i < workers; ++i)
            pool->start([&gate] { gate.acquire(); });
        // The task starts as soon as it is called, so its work is queued under user 1 behind the
        // blocked threads before the next line changes the scope.
        QCoro::Task<QList<LocalMessageSearchResult>> pending = store().searchAllRooms(QStringLiteral("hello"));
        store().configureScope(kServer, 2);
        gate.release(workers);
        QVERIFY(wait(std::move(pending)).isEmpty());
        // The blocking jobs hold a reference to gate, a local of this test, so they must have
        // finished before it goes out of scope.
        pool->waitForDone();

        // The same query finds the message once the scope is back, so the empty answer came from
        // the scope change and not from a missing row.
        store().configureScope(kServer, 1);
        QCOMPARE(search(QStringLiteral("hello")), std::optional<QStringList>(QStringList({"1"})));
    }

    // A search whose waiter went away (its task dropped, the screen closed, a newer
    // query typed) runs to its end and reaches nobody; the newer one gets its own hits.
    void abandonedSearchesDeliverNothingStale()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("alpha words"));
        save(QStringLiteral("G1"), QStringLiteral("2"), QStringLiteral("beta words"), kTime + 1);
        auto screen = std::make_unique<QObject>();
        bool closedScreenWentOn = false;
        auto closedScreenSearch = [](QObject* context, bool& wentOn) -> QCoro::Task<> {
            co_await whileAlive(context, store().searchAllRooms(QStringLiteral("alpha")));
            wentOn = true;
        };
        for (const QString& query : {QStringLiteral("alpha"), QStringLiteral("al")}) {
            // The task object is destroyed at the end of each pass without being awaited, one pass
            // for each search path.
            QCoro::Task<QList<LocalMessageSearchResult>> dropped = store().searchAllRooms(query);
        }
        // The screen is destroyed while this search is still awaited, so whileAlive must end the
        // coroutine instead of resuming it.
        QCoro::Task<> closed = closedScreenSearch(screen.get(), closedScreenWentOn);
        screen.reset();
        QCOMPARE(search(QStringLiteral("beta")), std::optional<QStringList>(QStringList({"2"})));
        QCOMPARE(search(QStringLiteral("be")), std::optional<QStringList>(QStringList({"2"})));
        // The closed task must become ready although the line after its co_await did not run.
        // Waiting for it also matters because the coroutine holds a reference to the local flag.
        QTRY_VERIFY(closed.isReady());
        QVERIFY(!closedScreenWentOn);
    }

    // The store closing (sign-out, a reset) while the search thread reads the file:
    // the search gives nothing, and the next one reads the file again.
    void storeClosesWhileASearchRuns()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("hello world"));
        for (const QString& query : {QStringLiteral("hello"), QStringLiteral("he")}) {
            QCoro::Task<QList<LocalMessageSearchResult>> pending = store().searchAllRooms(query);
            // The reset comes with no wait in between, so the search is still pending when the
            // store closes. Its awaiter must get an empty list, not an exception or a task that
            // does not end.
            store().resetForTests();
            QVERIFY(wait(std::move(pending)).isEmpty());
            // A reset store needs its scope again before use. The message is then found, so
            // closing leaves the file's contents in place.
            store().configureScope(kServer, 1);
            QCOMPARE(search(query), std::optional<QStringList>(QStringList({"1"})));
        }
    }

    // Hits of many rooms, interleaved, each with the room its message is stored in.
    void eachHitCarriesItsRoom_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("index") << QStringLiteral("match");
        QTest::newRow("scan") << QStringLiteral("ma");
    }

    void eachHitCarriesItsRoom()
    {
        QFETCH(QString, query);
        // More rooms than a page shares ids among, names that are prefixes of each
        // other, and names that are not ASCII.
        const QStringList rooms = {QStringLiteral("G1"),  QStringLiteral("G10"), QStringLiteral("G100"),
                                   QStringLiteral("U2"),  QStringLiteral("U20"), QStringLiteral("Gé"),
                                   QStringLiteral("G会"), QStringLiteral("G3"),  QStringLiteral("G4"),
                                   QStringLiteral("G5"),  QStringLiteral("G6"),  QStringLiteral("G7")};
        for (int i = 0; i < 60; ++i) {
            // Stepping by 7 through 12 rooms visits every room, as the two share no factor: rooms
            // 0, 7, 2, 9 and so on, five messages each. Neighbours in time are thus in different
            // rooms, and a room carried over from the previous hit would show.
            const QString room = rooms.at((i * 7) % rooms.size());
            // The room is written into the id, as in "G3/1", so the check can read the right room
            // back from the message itself. No room name contains a slash.
            save(room, room + QLatin1Char('/') + QString::number(i), QStringLiteral("match %1").arg(i), kTime + i);
        }
        const QList<LocalMessageSearchResult> hits = wait(store().searchAllRooms(query));
        QCOMPARE(hits.size(), 60);
        for (const LocalMessageSearchResult& hit : hits)
            QCOMPARE(hit.roomId, hit.message().value().id.section(QLatin1Char('/'), 0, 0));
    }

    void failedWorkerFallsBackToTheMainConnection()
    {
        save(QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("hello world"));
        // The worker cannot open a file that is gone; the open main connection still reads it.
        const std::optional<QString> path = wait(store().databasePath());
        // Saving has already opened the main connection, which must stay open over the removal.
        // This relies on the platform letting an open file be unlinked and still read.
        QVERIFY(path);
        QVERIFY(QFile::remove(*path));
        // An ignored message that does not arrive fails the test, so this also proves that the
        // worker failed. One call covers one warning, hence the repeat before the second search.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^LocalMessageStore: isolate search failed, falling back")));
        QCOMPARE(search(QStringLiteral("world")), std::optional<QStringList>(QStringList({"1"})));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^LocalMessageStore: isolate search failed, falling back")));
        QCOMPARE(search(QStringLiteral("wo")), std::optional<QStringList>(QStringList({"1"})));
    }

    // The scan of short queries reads only the blocks of search rows whose summary may
    // hold the query; its hits must be those of a walk over every row.
    void shortQueriesFindWhatAWalkOverEveryRowFinds_data()
    {
        QTest::addColumn<QString>("text");     // the message, saved before the other messages
        QTest::addColumn<qint64>("offset");    // its time after kTime (the others': 1,000 to 2,999)
        QTest::addColumn<bool>("savedLast");   // saved after the others instead
        QTest::addColumn<QString>("editedTo"); // then saved again with this text, when set
        QTest::addColumn<bool>("deleted");     // then deleted
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        // A null string in the editedTo column means no edit, since the test checks it with
        // isEmpty().
        const QString none;
        // The LL suffix is needed: Qt Test wants the value's type to match the column's, which is
        // qint64.
        QTest::newRow("pair in the oldest block") << "an xq here" << 0LL << false << none << false << "xq" << true;
        QTest::newRow("pair in the newest block") << "an xq here" << 9000LL << false << none << false << "xq" << true;
        // Both characters are in the message but not in this order. A summary may let the block
        // through, and the row itself must still be refused. The reversed Chinese pair checks the
        // same.
        QTest::newRow("absent pair") << "an xq here" << 0LL << false << none << false << "qx" << false;
        QTest::newRow("one-character message") << "q" << 0LL << false << none << false << "q" << true;
        QTest::newRow("two-character message") << "zq" << 0LL << false << none << false << "zq" << true;
        QTest::newRow("upper case found lower-cased") << "XQ" << 0LL << false << none << false << "Xq" << true;
        // Rows saved last land in blocks that already exist, or before all of them. If the summary
        // were not updated on such a write, the scan would skip the block and lose the hit.
        QTest::newRow("written later into an old block")
            << "an xq here" << 1200LL << true << none << false << "xq" << true;
        QTest::newRow("written later into the newest millisecond")
            << "an xq here" << 2999LL << true << none << false << "xq" << true;
        QTest::newRow("written later before every block")
            << "an xq here" << -100000LL << true << none << false << "xq" << true;
        QTest::newRow("Chinese pair") << "明天的会议室" << 0LL << false << none << false << "会议" << true;
        QTest::newRow("Chinese pair reversed") << "明天的会议室" << 0LL << false << none << false << "议会" << false;
        QTest::newRow("Chinese character") << "明天的会议室" << 0LL << false << none << false << "室" << true;
        QTest::newRow("emoji") << "ok \U0001F600" << 0LL << false << none << false << "\U0001F600" << true;
        // An edit can leave a summary wrong in two ways. Characters that are gone may cost a
        // needless read, but characters that are new must be added or the message is missed.
        QTest::newRow("edited away from the pair")
            << "an xq here" << 0LL << false << "nothing" << false << "xq" << false;
        QTest::newRow("edited to hold the pair") << "nothing" << 0LL << false << "now xq" << false << "xq" << true;
        QTest::newRow("deleted") << "an xq here" << 0LL << false << none << true << "xq" << false;
    }

    void shortQueriesFindWhatAWalkOverEveryRowFinds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, offset);
        QFETCH(bool, savedLast);
        QFETCH(QString, editedTo);
        QFETCH(bool, deleted);
        QFETCH(QString, query);
        QFETCH(bool, found);
        const ChatMessage target = message(QStringLiteral("target"), kTime + offset, text);
        if (!savedLast) save(QStringLiteral("G1"), target.id, text, kTime + offset);
        // Enough other messages for several blocks, two or three to a millisecond, and
        // with none of the queries' characters.
        QList<ChatMessage> others;
        // The times are 1000 + i * 2 / 5 in whole numbers: i = 0, 1, 2 give 1000, i = 3, 4 give
        // 1001, and the last gives 2999. Messages that share a millisecond test block borders that
        // fall between equal times.
        for (int i = 0; i < 5000; ++i)
            others.append(message(QString::number(i), kTime + 1000 + i * 2 / 5, QStringLiteral("abc def %1").arg(i)));
        wait(store().saveMessages(QStringLiteral("G2"), others));
        if (savedLast) save(QStringLiteral("G1"), target.id, text, kTime + offset);
        if (!editedTo.isEmpty()) save(QStringLiteral("G1"), target.id, editedTo, kTime + offset);
        if (deleted) wait(store().deleteMessage(QStringLiteral("G1"), target));

        auto db = openOwnConnection();
        QVERIFY(db);
        // With a single block nothing could be skipped, and the comparison below would prove
        // little.
        QVERIFY(count(*db, "SELECT COUNT(*) FROM message_search_blocks") >= 2);
        // Every row walked, newest first.
        SqliteStatement walk = db->prepare(LocalMessageSearch::kSubstringQuery);
        // The walk is bound to the same server and user as the store's scope, and to the needle
        // and limit of the search class, so the two differ only in which rows they read.
        walk.bind(1, kServer).bind(2, qint64(1)).bind(3, LocalMessageSearch::substringNeedle(query));
        walk.bind(4, LocalMessageSearch::kLimit);
        QStringList walked;
        while (walk.step())
            walked.append(StoredPayload::decode(walk.bytes(3), 1, nullptr).value().id);
        QCOMPARE(search(query), std::optional<QStringList>(walked));
        // Comparing with the walk alone would pass if both missed the message, so the known answer
        // is checked too.
        QCOMPARE(walked.contains(QStringLiteral("target")), found);
    }

    // Each page is older than everything saved before it, so its rows fall before the first block,
    // where no existing border divides them.
    void historyWrittenBeforeEveryBlockIsCutIntoBlocks()
    {
        QList<ChatMessage> newer;
        for (int i = 0; i < 3000; ++i)
            newer.append(
                message(QStringLiteral("n%1").arg(i), kTime + 100000 + i, QStringLiteral("abc def %1").arg(i)));
        wait(store().saveMessages(QStringLiteral("G2"), newer));
        // Older pages arrive newest first, as when a long room is read back.
        for (int page = 11; page >= 0; --page) {
            QList<ChatMessage> older;
            for (int i = page * 500; i < page * 500 + 500; ++i) {
                // The two marked messages sit far apart, in page 5 and in page 0, the last one
                // written. The search must list o2900 before o10, by time and not by order of
                // writing.
                const QString text =
                    i == 2900 || i == 10 ? QStringLiteral("an xq here") : QStringLiteral("abc %1").arg(i);
                older.append(message(QStringLiteral("o%1").arg(i), kTime + i, text));
            }
            wait(store().saveMessages(QStringLiteral("G1"), older));
        }
        auto db = openOwnConnection();
        QVERIFY(db);
        // The 6,000 older rows would otherwise all be one block.
        QVERIFY(count(*db, "SELECT COUNT(*) FROM message_search_blocks") >= 4);
        QCOMPARE(search(QStringLiteral("xq")), std::optional<QStringList>(QStringList({"o2900", "o10"})));
    }

    void excerpts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("excerpt");
        // An offset into the excerpt, not the text, in UTF-16 units and with a leading ellipsis
        // counted; -1 with length 0 means no match.
        QTest::addColumn<int>("matchStart");
        QTest::addColumn<int>("matchLength");
        const QString ellipsis = QStringLiteral("…");

        QString long300 = QString(300, QLatin1Char('a'));
        long300.replace(100, 4, QStringLiteral("WXYZ"));
        // The match at 100 keeps 48 characters on either side: the cut runs from 52 to 152, or 48
        // + 4 + 48 = 100 characters. The ellipsis in front adds one, so the match starts at 100 -
        // 52 + 1 = 49.
        QTest::newRow("cut on both sides")
            << long300 << "wxyz" << ellipsis + long300.mid(52, 100) + ellipsis << 49 << 4;
        QTest::newRow("whole short text") << "Hello World"
                                          << "world"
                                          << "Hello World" << 6 << 5;
        QTest::newRow("query trimmed") << "Hello World"
                                       << "  world "
                                       << "Hello World" << 6 << 5;
        // A line break becomes one space, so the length stays and the match is still at 14.
        QTest::newRow("line breaks shown as spaces") << "line one\nline two"
                                                     << "two"
                                                     << "line one line two" << 14 << 3;

        QString long100 = QString(100, QLatin1Char('x'));
        long100[10] = QLatin1Char('\n');
        QString head = long100.left(96);
        head[10] = QLatin1Char(' ');
        // Without a match the first 96 characters are shown. The break at position 10 turns into a
        // space here, while the short text in the next row comes back unchanged.
        QTest::newRow("no match, long") << long100 << "nope" << head + ellipsis << -1 << 0;
        QTest::newRow("no match, short keeps line breaks") << "twenty\ncharacters.."
                                                           << "nope"
                                                           << "twenty\ncharacters.." << -1 << 0;
        QTest::newRow("blank query") << "some text"
                                     << "   "
                                     << "some text" << -1 << 0;
        QTest::newRow("empty text") << ""
                                    << "a"
                                    << "" << -1 << 0;

        // Lower-casing "İ" gives two code units: positions come from the original text.
        QTest::newRow("lower-casing changes lengths")
            << QStringLiteral("İİİİ hello") << "HELLO" << QStringLiteral("İİİİ hello") << 5 << 5;
        // A cut that would split a surrogate pair keeps the whole character.
        const QString emoji = QStringLiteral("\U0001F600");
        const QString emojis = emoji.repeated(25) + QStringLiteral("bkey");
        // "key" starts at unit 51, and 48 units before it is 3, the middle of the second emoji.
        // The cut moves back to 2, which keeps 24 emoji, and the match lands at 51 - 2 + 1 = 50.
        QTest::newRow("surrogate pair kept whole")
            << emojis << "key" << ellipsis + emoji.repeated(24) + QStringLiteral("bkey") << 50 << 3;
    }

    void excerpts()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, excerpt);
        QFETCH(int, matchStart);
        QFETCH(int, matchLength);
        const SearchExcerpt result = buildSearchExcerpt(text, query);
        QCOMPARE(result.text, excerpt);
        QCOMPARE(result.matchStart, matchStart);
        QCOMPARE(result.matchLength, matchLength);
        // Checks that the offsets select the query inside the excerpt as returned, which also
        // guards the expected numbers in the table against mistakes.
        if (matchStart >= 0) QCOMPARE(result.text.mid(matchStart, matchLength).toLower(), query.trimmed().toLower());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included below, where the full
// class is known.
ORVANE_TEST_GUILESS_MAIN(TestMessageSearch)
#include "tst_storage_message_search.moc"
