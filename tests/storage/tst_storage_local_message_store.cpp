// LocalMessageStore reads, writes, sync state and snapshots on real files.
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace storetest;

namespace {

// Milliseconds since 1970. The tests add small offsets to it where the order of messages matters
// and repeat it where timestamps must be equal.
const qint64 kBaseTime = 1'700'000'000'000;
// Compared as a whole with the text of the thrown error, so a change of wording in the store has
// to be made here too.
const QString kScopeError = QStringLiteral("LocalMessageStore scope is not configured");

// A stored row's column, read through the test's own connection.
QString storedText(SqliteDatabase& db, const char* sql, const QString& key)
{
    SqliteStatement statement = db.prepare(sql);
    statement.bind(1, key);
    // A missing row gives a text of its own because an empty column reads as an empty string.
    // Tests that expect an empty text therefore also prove that the row is there.
    return statement.step() ? statement.text(0) : QStringLiteral("<no row>");
}

// Makes the insert of one chosen key fail while others succeed. ABORT undoes the failing statement
// but leaves the transaction open, so rows inserted earlier in it disappear only if the store
// rolls back. The trigger is part of the database file and so applies to the store's connection as
// well. The key is pasted into the SQL text and must not contain a quote.
void addFailingKey(SqliteDatabase& db, const char* key)
{
    db.execute(QByteArray("CREATE TRIGGER fail_on_key BEFORE INSERT ON messages WHEN new.message_key = '") + key +
               "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
}

// Every row of a table as "room key" -> its third column, read through the test's own connection.
QMap<QString, QString> rowsOf(SqliteDatabase& db, const char* sql)
{
    // The map is sorted by its key, so results built from it come in a fixed order whatever order
    // SQLite returns the rows in.
    QMap<QString, QString> rows;
    SqliteStatement statement = db.prepare(sql);
    while (statement.step())
        rows.insert(statement.text(0) + QLatin1Char(' ') + statement.text(1), statement.text(2));
    return rows;
}

// The keys whose values differ between two snapshots of a table (or are in one only).
QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    // The first pass finds changed and added keys, the second those that are gone. Each pass runs
    // in key order, so callers can compare the list with a fixed one; removed keys come last.
    QStringList keys;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key(), QStringLiteral("<none>")) != it.value()) keys << it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) keys << it.key();
    }
    return keys;
}

} // namespace

class TestLocalMessageStore : public QObject
{
    Q_OBJECT

private:
    // Made by init and dropped by cleanup around every test and data row, so rows and triggers of
    // one test do not reach the next.
    std::unique_ptr<HomeFolder> m_home;

private Q_SLOTS:
    // Sets the scope to user 1 without waiting for the database. The file is opened by the first
    // operation that needs it, and the tests that count opens depend on nothing being opened here.
    void init()
    {
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        store().configureScope(kServer, 1);
    }

    void cleanup() { m_home.reset(); }

    // The server key has scheme and host in lower case, loses a default port and one trailing
    // slash, and keeps the path. The legacy key is host and port without the path, with the port
    // written out even when it is the default.
    void scopeKeys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("serverKey");
        QTest::addColumn<QString>("legacyKey");
        QTest::newRow("case and trailing slash") << "HTTPS://Chat.Example.COM/"
                                                 << "https://chat.example.com"
                                                 << "chat.example.com_443";
        // Port 443 goes because it is the default of https. The path stays in the server key,
        // without its last slash, and is absent from the legacy key.
        QTest::newRow("default https port") << "https://chat.example.com:443/api/"
                                            << "https://chat.example.com/api"
                                            << "chat.example.com_443";
        QTest::newRow("default http port") << "http://10.0.0.2:80"
                                           << "http://10.0.0.2"
                                           << "10.0.0.2_80";
        QTest::newRow("explicit port") << "http://Host.local:8080/"
                                       << "http://host.local:8080"
                                       << "host.local_8080";
        // Of two trailing slashes one remains, so this address and the one without slashes have
        // different server keys.
        QTest::newRow("one slash removed") << "https://a.example//"
                                           << "https://a.example/"
                                           << "a.example_443";
    }

    void scopeKeys()
    {
        QFETCH(QString, address);
        QFETCH(QString, serverKey);
        QFETCH(QString, legacyKey);
        QCOMPARE(LocalMessageStore::normalizeServerKey(address), serverKey);
        // The legacy key is made from the normalised key, not from the address as typed, so
        // normalising comes first.
        QCOMPARE(LocalMessageStore::legacyServerKey(serverKey), legacyKey);
    }

    void equivalentAddressesShareOneFileAndOneOpen()
    {
        const std::optional<QString> first = wait(store().databasePath());
        QVERIFY(first);
        QCOMPARE(*first, HomeFolder::databaseFile(kServer, 1));
        // Clearing the scope and setting the same one again, spelled differently, must lead back
        // to the file that is already open: the open count is still 1 after a save.
        store().clearScope();
        store().setScope(QStringLiteral("HTTPS://CHAT.example.com/"), 1);
        QCOMPARE(wait(store().databasePath()), first);
        wait(store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("1"), kBaseTime, QStringLiteral("a"))));
        QCOMPARE(store().openCountForTests(), 1);

        // Another user on the same server has a file of their own, which costs a second open.
        store().configureScope(kServer, 2);
        QVERIFY(wait(store().databasePath()) != first);
        QCOMPARE(store().openCountForTests(), 2);
    }

    // Without a scope each operation reports the same error through its task, reads as well as
    // writes. failure returns that text, or nothing when the task ends normally.
    void withoutScopeOperationsFail()
    {
        store().clearScope();
        const QString room = QStringLiteral("G1");
        const ChatMessage m = message(QStringLiteral("1"), kBaseTime, QStringLiteral("a"));
        const std::string expected = kScopeError.toStdString();
        QCOMPARE(failure(store().saveMessage(room, m)), expected);
        // An empty list is refused as well: saveMessages checks the scope even when there is
        // nothing to save, unlike appendMessages below.
        QCOMPARE(failure(store().saveMessages(room, {})), expected);
        QCOMPARE(failure(store().loadMessages(room)), expected);
        QCOMPARE(failure(store().findMessageByMid(room, 1)), expected);
        QCOMPARE(failure(store().deleteRoom(room)), expected);
        QCOMPARE(failure(store().getRoomSyncSeq(room)), expected);
        QCOMPARE(failure(store().exportSnapshot()), expected);
        QCOMPARE(failure(store().searchAllRooms(QStringLiteral("abc"))), expected);
        // An empty append is no work at all, signed in or not.
        QCOMPARE(failure(store().appendMessages(room, {})), std::nullopt);
        // The refused calls must not have opened a database on the way to their error.
        QCOMPARE(store().openCountForTests(), 0);
    }

    void savedMessagesComeBackOldestFirst()
    {
        ChatMessage mine = message(QStringLiteral("2"), kBaseTime + 10, QStringLiteral("second"));
        mine.senderUid = 1; // the scope's user
        mine.senderName = QStringLiteral("Me");
        const ChatMessage theirs = message(QStringLiteral("1"), kBaseTime, QStringLiteral("first"));
        // The newer message is put first in the list, so the order read back cannot come from the
        // order of saving.
        wait(store().saveMessages(QStringLiteral("U7"), {mine, theirs}));

        const QList<ChatMessage> loaded = wait(store().loadAllMessages(QStringLiteral("U7")));
        QCOMPARE(ids(loaded), QStringList({"1", "2"}));
        QCOMPARE(loaded.at(0).text, QStringLiteral("first"));
        QCOMPARE(loaded.at(0).timestamp, theirs.timestamp);
        // The message whose sender is the scope's user comes back as the user's own, the other one
        // does not.
        QVERIFY(!loaded.at(0).isMe);
        QVERIFY(loaded.at(1).isMe);
        QCOMPARE(loaded.at(1).senderName, std::optional<QString>(QStringLiteral("Me")));
        // A room without messages gives an empty list, not an error.
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("U8"))).isEmpty());
    }

    void keysetPagingWithEqualTimestamps()
    {
        // 120 messages, seven per millisecond: only the key orders those.
        QList<ChatMessage> all;
        for (int i = 0; i < 120; ++i) {
            // Dividing by 7 gives m000 to m006 the same millisecond, m007 to m013 the next, and so
            // on. The numbers are padded to three digits because keys are compared as text, where
            // "m10" would sort before "m2".
            all.append(message(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), kBaseTime + (i / 7),
                               QStringLiteral("text %1").arg(i)));
        }
        QList<ChatMessage> shuffled = all;
        // Saved in reverse, so that paging cannot pass by returning rows in the order they were
        // inserted.
        std::reverse(shuffled.begin(), shuffled.end());
        wait(store().saveMessages(QStringLiteral("G1"), shuffled));

        // Without a cursor the newest 50 are returned, oldest first: m070 to m119.
        const QList<ChatMessage> first = wait(store().loadMessages(QStringLiteral("G1"), std::nullopt, 50));
        QCOMPARE(ids(first), ids(all.mid(70, 50)));
        // The cursor is the oldest message of the page before and is not returned again. This page
        // starts at m020, which shares its millisecond with m014 to m019, so a cursor on the
        // timestamp alone would lose or repeat messages at the next step.
        const QList<ChatMessage> second = wait(store().loadMessages(QStringLiteral("G1"), first.first(), 50));
        QCOMPARE(ids(second), ids(all.mid(20, 50)));
        const QList<ChatMessage> third = wait(store().loadMessages(QStringLiteral("G1"), second.first(), 50));
        QCOMPARE(ids(third), ids(all.mid(0, 20)));
        // With the oldest message of the room as cursor nothing is left, and the empty page marks
        // the end.
        QVERIFY(wait(store().loadMessages(QStringLiteral("G1"), third.first(), 50)).isEmpty());
    }

    void equalTimestampsOrderByKeyText()
    {
        // "id:42" sorts after "client:c17", so it is the newer of the two.
        const ChatMessage server = message(QStringLiteral("42"), kBaseTime, QStringLiteral("s"), std::nullopt, 42);
        // This message has a client id and is stored under "client:c17", the other under "id:42".
        // Their timestamps are equal, so the text of the keys decides.
        const ChatMessage local =
            message(QStringLiteral("local"), kBaseTime, QStringLiteral("l"), QStringLiteral("c17"));
        wait(store().saveMessages(QStringLiteral("G1"), {server, local}));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"local", "42"}));
        // The limit counts from the newest end, so one row means the last in order, not the first.
        QCOMPARE(ids(wait(store().loadMessages(QStringLiteral("G1"), std::nullopt, 1))), QStringList({"42"}));
        // The cursor's own row is left out although an older row has the same timestamp.
        QCOMPARE(ids(wait(store().loadMessages(QStringLiteral("G1"), server, 5))), QStringList({"local"}));
    }

    void unchangedResaveWritesNothing()
    {
        QList<ChatMessage> page;
        for (int i = 0; i < 3; ++i)
            page.append(message(QString::number(i), kBaseTime + i, QStringLiteral("hello %1").arg(i)));
        wait(store().saveMessages(QStringLiteral("G1"), page));
        // Taken after the first save. The counter covers row changes in the database, so it also
        // shows a needless rewrite of a search entry.
        const qint64 before = store().totalChangesForTests();
        wait(store().saveMessages(QStringLiteral("G1"), page));
        // The single save has to skip an unchanged message just as the list save does.
        wait(store().saveMessage(QStringLiteral("G1"), page.at(1)));
        QCOMPARE(store().totalChangesForTests(), before);

        // The counterpart: same key and time but another text. Skipping must depend on the
        // content, or edits would be lost.
        page[1].text = QStringLiteral("edited");
        wait(store().saveMessage(QStringLiteral("G1"), page.at(1)));
        QVERIFY(store().totalChangesForTests() > before);
        QCOMPARE(wait(store().loadAllMessages(QStringLiteral("G1"))).at(1).text, QStringLiteral("edited"));
    }

    void acknowledgementKeepsOneRow()
    {
        ChatMessage pending = message(QStringLiteral("tmp-1"), kBaseTime, QStringLiteral("hi"), QStringLiteral("c1"));
        pending.status = MessageStatus::pending;
        wait(store().saveMessage(QStringLiteral("U7"), pending));
        // The acknowledged copy takes a server id but keeps the client id c1. Its key is therefore
        // still "client:c1", and saving it updates the pending row instead of adding a second one.
        const ChatMessage acked =
            pending.copyWith({.id = QStringLiteral("42"), .mid = 42, .status = MessageStatus::sent, .roomSeq = 3});
        wait(store().saveMessage(QStringLiteral("U7"), acked));

        const QList<ChatMessage> loaded = wait(store().loadAllMessages(QStringLiteral("U7")));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).mid, std::optional<qint64>(42));
        QCOMPARE(loaded.at(0).status, MessageStatus::sent);
        // Still under its "client:" key, so a lookup by server id does not see it.
        QVERIFY(!wait(store().findMessageByMid(QStringLiteral("U7"), 42)));

        // Without a client id the message is stored under "id:43", which is the key a lookup by
        // server id can find.
        const ChatMessage received =
            message(QStringLiteral("43"), kBaseTime + 1, QStringLiteral("yo"), std::nullopt, 43);
        wait(store().saveMessage(QStringLiteral("U7"), received));
        const std::optional<ChatMessage> found = wait(store().findMessageByMid(QStringLiteral("U7"), 43));
        QVERIFY(found);
        QCOMPARE(found->text, QStringLiteral("yo"));
        // The lookup is bound to its room: the same server id in another room finds nothing.
        QVERIFY(!wait(store().findMessageByMid(QStringLiteral("U8"), 43)));
    }

    // One server message reaches the store as the sender's own copy (with its client
    // id) and as the server's copy (a live push or a record without that id), in
    // either order: it stays one row, under the "client:" key.
    void oneRowWhicheverCopyComesFirst_data()
    {
        QTest::addColumn<bool>("ownFirst");
        QTest::newRow("own copy, then the server's without client id") << true;
        QTest::newRow("server's copy without client id, then own copy") << false;
    }

    void oneRowWhicheverCopyComesFirst()
    {
        QFETCH(bool, ownFirst);
        const QString room = QStringLiteral("G3");
        const ChatMessage own =
            message(QStringLiteral("42"), kBaseTime, QStringLiteral("hi"), QStringLiteral("c1"), 42);
        // The server's copy differs in its time and has a room sequence number, by which the check
        // below can tell whose fields were stored last.
        ChatMessage server = message(QStringLiteral("42"), kBaseTime + 5, QStringLiteral("hi"), std::nullopt, 42);
        server.roomSeq = 9;
        // The same server id in another room is another row.
        wait(store().saveMessage(QStringLiteral("G4"), server));
        wait(store().saveMessage(room, ownFirst ? own : server));
        wait(store().saveMessage(room, ownFirst ? server : own));

        const QList<ChatMessage> loaded = wait(store().loadAllMessages(room));
        QCOMPARE(loaded.size(), 1);
        // Holds in both orders. When the server's copy comes second it has no client id, yet the
        // stored message must keep c1.
        QCOMPARE(loaded.at(0).clientMid, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(loaded.at(0).mid, std::optional<qint64>(42));
        // The later copy's fields are what is stored.
        QCOMPARE(loaded.at(0).roomSeq, ownFirst ? std::optional<qint64>(9) : std::nullopt);
        QCOMPARE(wait(store().loadAllMessages(QStringLiteral("G4"))).size(), 1);
        auto db = openOwnConnection();
        QVERIFY(db);
        // group_concat joins the keys of all the room's rows, so a leftover "id:42" would show up
        // beside "client:c1". One comparison thus checks both the number of rows and the key.
        QCOMPARE(storedText(*db, "SELECT group_concat(message_key) FROM messages WHERE room_id = ?", room),
                 QStringLiteral("client:c1"));
        // The search table must follow the change of key as well, or the message would be found
        // twice.
        QCOMPARE(storedText(*db, "SELECT group_concat(message_key) FROM message_search WHERE room_id = ?", room),
                 QStringLiteral("client:c1"));
    }

    // A client id is the sending time in microseconds, so two senders can pick the
    // same one: other senders' messages are rows of their own, beside the user's.
    void sendersSharingAClientIdAreRowsOfTheirOwn()
    {
        const QString room = QStringLiteral("G5");
        ChatMessage first = message(QStringLiteral("57"), kBaseTime, QStringLiteral("a"), QStringLiteral("c5"), 57);
        ChatMessage second = message(QStringLiteral("58"), kBaseTime, QStringLiteral("b"), QStringLiteral("c5"), 58);
        first.isMe = second.isMe = false;
        // Two different senders with the same client id c5 and the same time. Neither is the user,
        // so the client id must not serve as their key.
        second.senderUid = 8;
        wait(store().saveMessages(room, {first, second}));
        wait(store().saveMessage(
            room, message(QStringLiteral("c5"), kBaseTime + 1, QStringLiteral("mine"), QStringLiteral("c5"))));

        // 57 and 58 share a millisecond and are ordered by their "id:" keys. The user's message is
        // one millisecond later and comes last.
        QCOMPARE(ids(wait(store().loadAllMessages(room))), QStringList({"57", "58", "c5"}));
        // Both are found by server id although they have a client id, which shows that they are
        // stored under "id:" keys.
        QVERIFY(wait(store().findMessageByMid(room, 57)));
        QVERIFY(wait(store().findMessageByMid(room, 58)));
    }

    void recalledMessageIsStoredWithoutText()
    {
        const ChatMessage original = message(QStringLiteral("5"), kBaseTime, QStringLiteral("secret plan"));
        wait(store().saveMessage(QStringLiteral("G1"), original));
        // A recalled real-time packet may still carry its text in memory.
        ChatMessage recalled = original.asTombstone();
        recalled.text = QStringLiteral("secret plan");
        // The copy is marked as recalled but has its text put back, so the store has to drop the
        // text itself when saving, from the message row and from the search entry.
        wait(store().saveMessages(QStringLiteral("G1"), {recalled}));

        auto db = openOwnConnection();
        QVERIFY(db);
        const QString payload =
            storedText(*db, "SELECT json_extract(payload, '$.text') FROM messages WHERE message_key = ?", "id:5");
        // An empty result here means a row without text; a missing row would read as "<no row>"
        // and fail.
        QCOMPARE(payload, QString());
        QCOMPARE(storedText(*db, "SELECT text FROM message_search WHERE message_key = ?", "id:5"), QString());
        const QList<ChatMessage> loaded = wait(store().loadAllMessages(QStringLiteral("G1")));
        QCOMPARE(loaded.size(), 1);
        QVERIFY(loaded.at(0).isDeleted);
        QVERIFY(loaded.at(0).text.isEmpty());
    }

    // A recall rewrites the stored rows of that one server message and of the replies
    // quoting it, under whichever key the message is stored; every other row, and
    // every other search entry, stays as it was.
    void recallRewritesOnlyTheMessageAndItsQuotes_data()
    {
        // The key depends on whether the target has a client id, but the recall names the message
        // by its server id in both rows.
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("targetKey");
        QTest::newRow("another sender's message") << false << "id:10";
        QTest::newRow("the user's own message, under its client id") << true << "client:c10";
    }

    void recallRewritesOnlyTheMessageAndItsQuotes()
    {
        QFETCH(bool, own);
        QFETCH(QString, targetKey);
        const QString room = QStringLiteral("G1");
        const ChatMessage target = message(QStringLiteral("10"), kBaseTime, QStringLiteral("secret plan"),
                                           own ? std::optional<QString>(QStringLiteral("c10")) : std::nullopt, 10);
        QuotedMessagePreview quote;
        quote.mid = 10;
        quote.senderUid = 7;
        quote.content = QStringLiteral("secret plan");
        ChatMessage reply =
            message(QStringLiteral("11"), kBaseTime + 1, QStringLiteral("about that"), std::nullopt, 11);
        reply.quotePreview = quote;
        reply.quoteMid = 10;
        // The first reply already holds its own copy, so the preview can be changed for the
        // second. That one quotes message 9 with the same words, which leaves the server id as the
        // only way to tell the quotes apart.
        quote.mid = 9;
        ChatMessage otherReply =
            message(QStringLiteral("12"), kBaseTime + 2, QStringLiteral("secret plan too"), std::nullopt, 12);
        otherReply.quotePreview = quote;
        otherReply.quoteMid = 9;
        wait(store().saveMessages(room, {target, reply, otherReply}));
        // The same server id in another room is another message.
        wait(store().saveMessage(QStringLiteral("G2"), message(QStringLiteral("10"), kBaseTime,
                                                               QStringLiteral("secret plan"), std::nullopt, 10)));

        auto db = openOwnConnection();
        QVERIFY(db);
        const char* messagesSql = "SELECT room_id, message_key, timestamp || ' ' || payload FROM messages";
        // The rowid is part of the value, so an entry that was deleted and inserted again counts
        // as changed even if its text is the same.
        const char* searchSql = "SELECT room_id, message_key, rowid || ' ' || text FROM message_search";
        const QMap<QString, QString> messagesBefore = rowsOf(*db, messagesSql);
        const QMap<QString, QString> searchBefore = rowsOf(*db, searchSql);
        // Three messages in G1 and the one in G2 with the same server id.
        QCOMPARE(messagesBefore.size(), 4);

        const QDateTime recalledAt = QDateTime::fromMSecsSinceEpoch(kBaseTime + 50, Qt::UTC);
        // Called with stored messages and returns the new version, or nothing to leave the row as
        // it is. The message itself becomes a tombstone; a reply keeps its own text and has just
        // its quote emptied.
        const auto recall = [&](const ChatMessage& stored) -> std::optional<ChatMessage> {
            if (stored.mid == 10) return stored.asTombstone(recalledAt, 7);
            if (stored.quotePreview && stored.quotePreview->mid == 10)
                return stored.copyWith({.quotePreview = stored.quotePreview->asRecalled()});
            return std::nullopt;
        };
        // The result is the number of rewritten rows: the message and the one reply that quotes
        // it.
        QCOMPARE(wait(store().rewriteMessagesOfMid(room, 10, recall)), 2);

        // Both possible target keys, "G1 client:c10" and "G1 id:10", sort before "G1 id:11", so
        // the same expected order fits both data rows.
        QCOMPARE(changedKeys(messagesBefore, rowsOf(*db, messagesSql)),
                 QStringList({QStringLiteral("G1 ") + targetKey, QStringLiteral("G1 id:11")}));
        // The reply's own text is still found; the recalled text only in the other room.
        QCOMPARE(changedKeys(searchBefore, rowsOf(*db, searchSql)), QStringList({QStringLiteral("G1 ") + targetKey}));
        QStringList found;
        for (const LocalMessageSearchResult& hit : wait(store().searchAllRooms(QStringLiteral("secret plan"))))
            found << hit.roomId + QLatin1Char(' ') + QString::number(hit.message().value().mid.value_or(-1));
        // Sorted because the order of the search results is not what is tested here.
        found.sort();
        QCOMPARE(found, QStringList({"G1 12", "G2 10"}));

        // Nothing to change: nothing written.
        const qint64 changes = store().totalChangesForTests();
        // A rewrite function that declines every row and a server id that no message has or quotes
        // must both return 0 and leave the change counter alone.
        QCOMPARE(wait(store().rewriteMessagesOfMid(room, 10, [](const ChatMessage&) { return std::nullopt; })), 0);
        QCOMPARE(wait(store().rewriteMessagesOfMid(room, 99, recall)), 0);
        QCOMPARE(store().totalChangesForTests(), changes);

        // The room read again from a reopened file.
        db.reset();
        store().resetForTests();
        store().configureScope(kServer, 1);
        const QList<ChatMessage> loaded = wait(store().loadAllMessages(room));
        QCOMPARE(ids(loaded), QStringList({"10", "11", "12"}));
        QVERIFY(loaded.at(0).isDeleted);
        QVERIFY(loaded.at(0).text.isEmpty());
        QCOMPARE(loaded.at(0).deletedAt, std::optional<QDateTime>(recalledAt));
        // The tombstone keeps its client id. Without it a later copy of the user's message would
        // not match the stored one by key.
        QCOMPARE(loaded.at(0).clientMid, own ? std::optional<QString>(QStringLiteral("c10")) : std::nullopt);
        QVERIFY(loaded.at(1).quotePreview->isDeleted);
        QVERIFY(loaded.at(1).quotePreview->content.isEmpty());
        QCOMPARE(loaded.at(1).text, QStringLiteral("about that"));
        // The quote of message 9 keeps its words, although they equal the recalled text.
        QCOMPARE(loaded.at(2).quotePreview->content, QStringLiteral("secret plan"));
        QVERIFY(!wait(store().loadAllMessages(QStringLiteral("G2"))).at(0).isDeleted);
    }

    void deletesRemoveRowsAndKeepMetadata()
    {
        const ChatMessage a = message(QStringLiteral("1"), kBaseTime, QStringLiteral("alpha"));
        const ChatMessage b = message(QStringLiteral("2"), kBaseTime + 1, QStringLiteral("beta"));
        wait(store().saveMessages(QStringLiteral("G1"), {a, b}));
        wait(store().saveMessage(QStringLiteral("U2"),
                                 message(QStringLiteral("3"), kBaseTime, QStringLiteral("gamma"))));
        // The sync point and the enabled flag are set before anything is deleted, so that the end
        // of the test can show that they survive.
        wait(store().saveRoomSyncPoint(QStringLiteral("G1"), 9));
        wait(store().setRoomSyncEnabled(QStringLiteral("G1")));
        auto db = openOwnConnection();
        QVERIFY(db);

        wait(store().deleteMessage(QStringLiteral("G1"), a));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"2"}));
        // Three messages were saved and one deleted, so the search entries of "beta" and "gamma"
        // remain.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM message_search"), 2);

        wait(store().deleteRoom(QStringLiteral("G1")));
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G1"))).isEmpty());
        // Deleting G1 leaves the messages of the other room in place.
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("U2")))), QStringList({"3"}));

        // Empties the messages and the search entries, but not the sync state, which is kept in
        // the metadata table.
        wait(store().clearDatabase());
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM messages"), 0);
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM message_search"), 0);
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G1"))), std::optional<qint64>(9));
        QCOMPARE(wait(store().loadSyncEnabledRooms()), QSet<QString>({QStringLiteral("G1")}));
    }

    void syncBookkeeping()
    {
        // A room that was never synchronised has no value, which is different from a sync point of
        // 0.
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G5"))), std::nullopt);
        QCOMPARE(wait(store().getRoomSyncMid(QStringLiteral("G5"))), std::nullopt);
        wait(store().saveRoomSyncPoint(QStringLiteral("G5"), 15));
        // A second point for the room replaces the first.
        wait(store().saveRoomSyncPoint(QStringLiteral("G5"), 16));
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G5"))), std::optional<qint64>(16));

        auto db = openOwnConnection();
        QVERIFY(db);
        // Written past the store, under the key it uses for the room's sync point. A value that is
        // not a number reads as no sync point instead of an error.
        db->execute("INSERT INTO metadata(key, value) VALUES ('sync_seq:U3', 'abc')");
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("U3"))), std::nullopt);

        wait(store().setRoomSyncEnabled(QStringLiteral("G5")));
        wait(store().setRoomSyncEnabled(QStringLiteral("U3")));
        // Enabling a room again changes nothing: the set still holds the two rooms.
        wait(store().setRoomSyncEnabled(QStringLiteral("U3")));
        QCOMPARE(wait(store().loadSyncEnabledRooms()), QSet<QString>({QStringLiteral("G5"), QStringLiteral("U3")}));
    }

    void storageFacts()
    {
        QList<ChatMessage> big;
        for (int i = 0; i < 3; ++i)
            big.append(message(QString::number(i), kBaseTime + i, QString(200, QLatin1Char('x'))));
        wait(store().saveMessages(QStringLiteral("G1"), big));
        wait(store().saveMessage(QStringLiteral("U2"), message(QStringLiteral("9"), kBaseTime, QStringLiteral("hi"))));

        const QList<RoomStorageStats> stats = wait(store().roomStats());
        QCOMPARE(stats.size(), 2);
        // G1 comes first; it has more messages and more bytes than U2.
        QCOMPARE(stats.at(0).roomId, QStringLiteral("G1"));
        QCOMPARE(stats.at(0).messages, 3);
        QCOMPARE(stats.at(1).roomId, QStringLiteral("U2"));
        QCOMPARE(stats.at(1).messages, 1);
        auto db = openOwnConnection();
        QVERIFY(db);
        // The bytes of a room are the summed lengths of its payloads, so the search entries and
        // the file's own overhead are not included.
        QCOMPARE(stats.at(0).bytes, count(*db, "SELECT SUM(LENGTH(payload)) FROM messages WHERE room_id = 'G1'"));

        const std::optional<QString> path = wait(store().databasePath());
        QVERIFY(path);
        QVERIFY(wait(store().databaseSize()) > 0);
        db.reset();
        QVERIFY(QFile::remove(*path));
        // A file that is gone counts as size 0 and is not an error.
        QCOMPARE(wait(store().databaseSize()), 0);
    }

    void failedBatchIsRolledBackAndLogged()
    {
        auto db = openOwnConnection();
        QVERIFY(db);
        // The refused message is the second of the batch, so the first has already been inserted
        // when the failure comes.
        addFailingKey(*db, "id:boom");
        const QList<ChatMessage> batch{message(QStringLiteral("1"), kBaseTime, QStringLiteral("ok")),
                                       message(QStringLiteral("boom"), kBaseTime + 1, QStringLiteral("fails"))};
        // QTest fails the test if an expected message does not appear, so this line also checks
        // that the error is logged.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore saveMessages error")));
        // The task ends without an error: the log is the only sign of a failed save, and callers
        // cannot learn of it from the task.
        QCOMPARE(failure(store().saveMessages(QStringLiteral("G1"), batch)), std::nullopt);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore appendMessages error")));
        QCOMPARE(failure(store().appendMessages(QStringLiteral("G1"), batch)), std::nullopt);
        // Neither batch has left its good message behind, which shows that the whole transaction
        // was rolled back both times.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM messages"), 0);
    }

    void malformedPayloadsAreSkipped()
    {
        wait(store().saveMessages(QStringLiteral("G1"),
                                  {message(QStringLiteral("1"), kBaseTime, QStringLiteral("a")),
                                   message(QStringLiteral("3"), kBaseTime + 2, QStringLiteral("c"))}));
        auto db = openOwnConnection();
        QVERIFY(db);
        // Writes straight into the table to get payloads that a saved message would not produce.
        // The values follow the column order: server, user, room, key, timestamp, payload.
        SqliteStatement insert = db->prepare("INSERT INTO messages VALUES (?, 1, 'G1', ?, ?, ?)");
        insert.bind(1, kServer).bind(2, QStringLiteral("id:2")).bind(3, kBaseTime + 1).bind(4, QStringLiteral("{oops"));
        insert.run();
        insert.bind(1, kServer).bind(2, QStringLiteral("id:4")).bind(3, kBaseTime + 3);
        // Valid JSON, but the text is a number, so the payload fails later than "{oops": not in
        // parsing but when a message is made from it.
        insert.bind(4, jsonText("{'text': 5}"));
        insert.run();

        // One expectation covers one log line, so it is set twice, once for each bad row.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore loadMessages: skip malformed")));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore loadMessages: skip malformed")));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1", "3"}));

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore exportSnapshot: skip malformed")));
        const OvJson snapshot = wait(store().exportSnapshot());
        // The export needs a payload that parses as JSON but does not build a message from it. It
        // therefore skips just "{oops", and id:1, id:3 and id:4 remain.
        QCOMPARE(snapshot["messages"].size(), size_t(3)); // {"text": 5} is still an object
        QCOMPARE(snapshot["messages"][0]["messageKey"].get<std::string>(), "id:1");
        QCOMPARE(snapshot["messages"][2]["messageKey"].get<std::string>(), "id:4");
    }

    void exportSnapshotShape()
    {
        const ChatMessage later = message(QStringLiteral("2"), kBaseTime + 5, QStringLiteral("later"));
        const ChatMessage earlier = message(QStringLiteral("1"), kBaseTime, QStringLiteral("earlier"));
        // The later message is saved first, yet the earlier one leads the exported list.
        wait(store().saveMessage(QStringLiteral("U7"), later));
        wait(store().saveMessage(QStringLiteral("G1"), earlier));
        const OvJson snapshot = wait(store().exportSnapshot());
        QCOMPARE(snapshot["server"].get<std::string>(), toStd(kServer));
        QCOMPARE(snapshot["uid"].get<qint64>(), 1);
        const OvJson& rows = snapshot["messages"];
        QCOMPARE(rows.size(), size_t(2));
        // Compares the whole entry as text, so a missing or additional field fails too. The
        // payload is the message's own JSON as an object, not as a string.
        QCOMPARE(
            dumpJson(rows[0]),
            dumpJson(OvJson{
                {"roomId", "G1"}, {"messageKey", "id:1"}, {"timestamp", kBaseTime}, {"payload", earlier.toJson()}}));
        QCOMPARE(rows[1]["roomId"].get<std::string>(), "U7");
    }

    void importSnapshot_data()
    {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<int>("written");
        QTest::addColumn<QStringList>("rows"); // "room/key@timestamp", by key
        const QString payload = jsonText("{'id':'1','text':'hi','timestamp':1000}");
        // A snapshot of the wrong shape counts as one without messages: the import writes nothing
        // and reports 0 instead of failing.
        QTest::newRow("messages not a list") << jsonText("{'messages': 5}") << 0 << QStringList();
        QTest::newRow("no messages") << jsonText("{}") << 0 << QStringList();
        QTest::newRow("a list at the top") << jsonText("[{'roomId':'G1'}]") << 0 << QStringList();
        // In turn: not an object, no key, a payload that is text, no room, and one complete
        // element. The incomplete ones are passed over without stopping the import, so the result
        // is 1.
        QTest::newRow("elements skipped")
            << jsonText("{'messages': [7, {'roomId':'G1','payload':%1},"
                        "{'roomId':'G1','messageKey':'id:2','payload':'text'},"
                        "{'messageKey':'id:3','payload':%1},"
                        "{'roomId':'G1','messageKey':'id:1','timestamp':1000,'payload':%1}]}")
                   .arg(payload)
            << 1 << QStringList({"G1/id:1@1000"});
        // A text is read as a number if all of it is one, so '123' gives 123 and '12a' gives 0. A
        // fraction is cut, 1.9 to 1, and a missing or boolean value gives 0. None of these makes
        // the message be skipped, and the 1000 inside the payload does not step in.
        QTest::newRow("timestamps") << jsonText("{'messages': ["
                                                "{'roomId':'G1','messageKey':'id:1','timestamp':'123','payload':%1},"
                                                "{'roomId':'G1','messageKey':'id:2','timestamp':'12a','payload':%1},"
                                                "{'roomId':'G1','messageKey':'id:3','timestamp':1.9,'payload':%1},"
                                                "{'roomId':'G1','messageKey':'id:4','payload':%1},"
                                                "{'roomId':'G1','messageKey':'id:5','timestamp':true,'payload':%1}]}")
                                           .arg(payload)
                                    << 5
                                    << QStringList({"G1/id:1@123", "G1/id:2@0", "G1/id:3@1", "G1/id:4@0", "G1/id:5@0"});
        // The rows go to the server and user of the store's scope, whatever the snapshot says
        // about its origin.
        QTest::newRow("the snapshot's own scope is not used")
            << jsonText("{'server':'https://other.example','uid':99,'messages': ["
                        "{'roomId':'U7','messageKey':'client:c1','timestamp':5,'payload':%1}]}")
                   .arg(payload)
            << 1 << QStringList({"U7/client:c1@5"});
    }

    void importSnapshot()
    {
        QFETCH(QString, snapshot);
        QFETCH(int, written);
        QFETCH(QStringList, rows);
        const std::optional<OvJson> json = parseJson(snapshot);
        QVERIFY(json);
        QCOMPARE(wait(store().importSnapshot(*json)), written);

        auto db = openOwnConnection();
        QVERIFY(db);
        // Restricted to the store's own scope and sorted by key, the order in which the data rows
        // list their results.
        SqliteStatement query = db->prepare("SELECT room_id, message_key, timestamp FROM messages "
                                            "WHERE server_key = ? AND uid = 1 ORDER BY message_key");
        query.bind(1, kServer);
        QStringList stored;
        while (query.step())
            stored.append(query.text(0) + QLatin1Char('/') + query.text(1) + QLatin1Char('@') +
                          QString::number(query.int64(2)));
        QCOMPARE(stored, rows);
        // Counts without the scope filter, so a row written for another server or user would make
        // the numbers differ.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM messages"), rows.size());
        // Each imported message gets a search entry as well, so it can be found without being
        // saved again.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM message_search"), rows.size());
    }

    void importSnapshotIsAllOrNothing()
    {
        auto db = openOwnConnection();
        QVERIFY(db);
        addFailingKey(*db, "id:boom");
        const std::optional<OvJson> snapshot =
            parseJson(jsonText("{'messages': ["
                               "{'roomId':'G1','messageKey':'id:1','timestamp':1,'payload':{'text':'a'}},"
                               "{'roomId':'G1','messageKey':'id:boom','timestamp':2,'payload':{'text':'b'}}]}"));
        QVERIFY(snapshot);
        // Unlike a failed saveMessages, a failed import is reported to its caller.
        QVERIFY(failure(store().importSnapshot(*snapshot)));
        // The first element was valid, but nothing of the import may stay when a later one fails.
        QCOMPARE(count(*db, "SELECT COUNT(*) FROM messages"), 0);
    }

    // An import takes payloads as they are in the snapshot, so a recalled message may arrive with
    // its text. The text has to be dropped on this path as it is when saving.
    void importedRecalledPayloadKeepsNoText()
    {
        const std::optional<OvJson> snapshot = parseJson(jsonText(
            "{'messages': ["
            "{'roomId':'G1','messageKey':'id:1','timestamp':1,'payload':{'text':'secret','isDeleted':true}}]}"));
        QVERIFY(snapshot);
        QCOMPARE(wait(store().importSnapshot(*snapshot)), 1);
        auto db = openOwnConnection();
        QVERIFY(db);
        QCOMPARE(storedText(*db, "SELECT json_extract(payload, '$.text') FROM messages WHERE message_key = ?", "id:1"),
                 QString());
        QCOMPARE(storedText(*db, "SELECT text FROM message_search WHERE message_key = ?", "id:1"), QString());
    }
};

// The generated .moc file is included after this because the class with Q_OBJECT is defined in a
// source file, not in a header.
ORVANE_TEST_GUILESS_MAIN(TestLocalMessageStore)
#include "tst_storage_local_message_store.moc"
