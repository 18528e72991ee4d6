// Opening message files of every older layout: schema steps, the one-time imports,
// the sync-point migration and the refusal of files newer than the program.
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include "storage/local_message_search_summary.h"
#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace storetest;

namespace {

// Server key in the older layouts. It appears both as a `server_key` value in the shared database
// and as a folder name in the JSON tree. The port is part of it, so `chat.example.com_8443` is a
// different server.
const QString kLegacyKey = QStringLiteral("chat.example.com_443");

// The layout of version 1, without any search table. It also serves as the layout of the old
// shared file. insertRow() fills `messages` by position, so the column order here must stay in
// step with its six bind calls.
const char* const kBaseSchema = "CREATE TABLE messages (server_key TEXT NOT NULL, uid INTEGER NOT NULL,"
                                " room_id TEXT NOT NULL, message_key TEXT NOT NULL, timestamp INTEGER NOT NULL,"
                                " payload TEXT NOT NULL, PRIMARY KEY (server_key, uid, room_id, message_key));"
                                "CREATE INDEX messages_room_time ON messages(server_key, uid, room_id, timestamp);"
                                "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
// Has no INTEGER PRIMARY KEY, so its rows are identified by SQLite's implicit rowid. The full-text
// index refers to them by that number, and the migration from version 4 renumbers it.
const char* const kSearchTable = "CREATE TABLE message_search (server_key TEXT NOT NULL, uid INTEGER NOT NULL,"
                                 " room_id TEXT NOT NULL, message_key TEXT NOT NULL, text TEXT NOT NULL,"
                                 " PRIMARY KEY (server_key, uid, room_id, message_key));";
// The index holds no copy of the text (external content), so it follows `message_search` only
// through these triggers. The 'delete' command must be given the old text, because FTS5 cannot
// look it up once the row has changed. Rows present before the triggers are created are not
// indexed. The trigram tokenizer cannot match queries shorter than three characters.
const char* const kSearchIndex =
    "CREATE VIRTUAL TABLE message_search_fts USING fts5(text, content='message_search',"
    " content_rowid='rowid', tokenize='trigram');"
    "CREATE TRIGGER message_search_ai AFTER INSERT ON message_search BEGIN"
    " INSERT INTO message_search_fts(rowid, text) VALUES (new.rowid, new.text); END;"
    "CREATE TRIGGER message_search_ad AFTER DELETE ON message_search BEGIN"
    " INSERT INTO message_search_fts(message_search_fts, rowid, text) VALUES ('delete', old.rowid, old.text); END;"
    "CREATE TRIGGER message_search_au AFTER UPDATE ON message_search BEGIN"
    " INSERT INTO message_search_fts(message_search_fts, rowid, text) VALUES ('delete', old.rowid, old.text);"
    " INSERT INTO message_search_fts(rowid, text) VALUES (new.rowid, new.text); END;";

QString payloadOf(const ChatMessage& m)
{
    return dumpJson(m.toJson());
}

// `time` fills only the timestamp column and is separate from the time inside the payload. Callers
// that leave it out store kTime there, whatever the payload says. It is a plain INSERT, so a
// second row with the same server, user, room and key is a constraint error.
void insertRow(SqliteDatabase& db, const QString& serverKey, qint64 uid, const QString& room, const QString& key,
               const QString& payload, qint64 time = kTime)
{
    SqliteStatement insert = db.prepare("INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, serverKey).bind(2, uid).bind(3, room).bind(4, key).bind(5, time).bind(6, payload);
    insert.run();
}

// A file as the program left it at `version`, holding "hello world" in G1. From version 2
// on, the search rows were written before the full-text index existed, so the index is
// stale: only a rebuild makes the message findable.
void createFixture(int version, bool withFullTextIndex = true)
{
    // Creates the file where the store will look for the scope of kServer and user 1. It must run
    // before the first store call that opens the file, or the CREATE TABLE statements below would
    // meet existing tables.
    SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
    // WAL mode is recorded in the file header, so asking for it again on a newer file changes no
    // bytes. The other versions start in SQLite's default journal mode, which lets the tests see
    // that the store switched them.
    if (version > LocalMessageStore::kSchemaVersion) db.execute("PRAGMA journal_mode = WAL");
    db.execute(kBaseSchema);
    // The fifth argument gives the message its server number 1, which the sync-point, double-key
    // and quote tests rely on.
    insertRow(db, kServer, 1, QStringLiteral("G1"), QStringLiteral("id:1"),
              payloadOf(message(QStringLiteral("1"), kTime, QStringLiteral("hello world"), std::nullopt, 1)));
    if (version >= 2) {
        db.execute(kSearchTable);
        db.execute("INSERT INTO message_search SELECT server_key, uid, room_id, message_key,"
                   " json_extract(payload, '$.text') FROM messages");
        // From version 9 the search rows carry lower-cased text as well. SQLite demands a non-null
        // default when a NOT NULL column is added to an existing table, hence the empty string,
        // which the UPDATE then replaces.
        if (version >= 9) {
            db.execute("ALTER TABLE message_search ADD COLUMN folded TEXT NOT NULL DEFAULT ''");
            db.execute("UPDATE message_search SET folded = lower(text)");
        }
        // Must come after the insert and the update above. With the triggers already in place,
        // those statements would have fed the index and it would not be stale.
        if (withFullTextIndex) db.execute(kSearchIndex);
        // Uses the store's own summary code, so a version 10 fixture has exactly the blocks that
        // code builds. The rebuild needs the finished search rows and therefore comes last.
        if (version >= 10) {
            LocalMessageSearchSummary::createTable(db);
            LocalMessageSearchSummary::rebuild(db);
        }
    }
    db.execute(QByteArray("PRAGMA user_version = ") + QByteArray::number(version));
}

// Reads through a connection of its own, so it reports what is in the file and not what the store
// believes. A statement that yields no value gives -1, which equals none of the versions expected
// here.
qint64 pragma(const char* sql)
{
    SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
    return db.queryInt(sql).value_or(-1);
}

QString journalMode()
{
    SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
    SqliteStatement query = db.prepare("PRAGMA journal_mode");
    return query.step() ? query.text(0) : QString();
}

// A missing key gives nullopt, which is how the tests tell an import that has not been completed
// from one marked with "1".
std::optional<QString> metadata(const char* key)
{
    SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
    SqliteStatement query = db.prepare("SELECT value FROM metadata WHERE key = ?");
    query.bind(1, QString::fromLatin1(key));
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

// Keeps the order in which the store returns its hits, so callers also check the sorting, newest
// first. As the first store call of a test it also opens the file and thereby runs the migrations.
QStringList hitIds(const QString& query)
{
    QStringList out;
    for (const LocalMessageSearchResult& hit : wait(store().searchAllRooms(query)))
        out.append(hit.message().value().id);
    return out;
}

// Creates missing parent folders and replaces an existing file. QVERIFY returns only from this
// helper: the test is marked as failed, but its caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One legacy file is a JSON array of message objects. The room is not in the array; it comes from
// the file name, as the import test shows with U7.json and G4.json.
QByteArray legacyList(const QList<ChatMessage>& messages)
{
    OvJson list = OvJson::array();
    for (const ChatMessage& m : messages)
        list.push_back(m.toJson());
    return dumpJsonBytes(list);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no file
// carries over. A test writes an old file with plain SQLite or JSON, lets its first store call
// open and migrate it, then checks the outcome through the store and through a second connection.
// Nothing may make the store open the file before the fixture is complete.
class TestMigrations : public QObject
{
    Q_OBJECT

private:
    // Set only between init() and cleanup(); documents() dereferences it without a check.
    std::unique_ptr<HomeFolder> m_home;

    QString documents(const QString& relative) const
    {
        return QDir(m_home->path()).filePath(QStringLiteral("Documents/orvane_messages/") + relative);
    }

    // Opens the scope again as a new process would.
    void reopen()
    {
        // The reset comes first, so the scope has to be configured again. Waiting for the path is
        // what forces the open, and with it any import that is still due.
        store().resetForTests();
        store().configureScope(kServer, 1);
        wait(store().databasePath());
    }

private Q_SLOTS:
    // The home folder must exist before the scope is configured. Configuring does not open the
    // database yet, which leaves the test time to put an old file in its place.
    void init()
    {
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        store().configureScope(kServer, 1);
    }

    void cleanup() { m_home.reset(); }

    // `hits` is the expected answer to "world", a query that goes through the full-text index.
    // Versions 1 to 4 pass a step that fills or rebuilds the index, so the fixture's message is
    // found. From version 5 on no step does so, and the empty list shows that the index was left
    // alone. Version 0 stands for no file at all.
    void openBringsEveryOldVersionToTheCurrentOne_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<bool>("schemaChanged");
        QTest::newRow("new file") << 0 << QStringList() << true;
        QTest::newRow("1: search table created and filled") << 1 << QStringList({"1"}) << true;
        QTest::newRow("2: index rebuilt") << 2 << QStringList({"1"}) << true;
        QTest::newRow("3: index rebuilt") << 3 << QStringList({"1"}) << true;
        QTest::newRow("4: rows renumbered in time order") << 4 << QStringList({"1"}) << true;
        // The server-id index only: the stale full-text index stays stale.
        QTest::newRow("5: rows found by server id") << 5 << QStringList() << true;
        // Rows re-keyed (no schema change), the index of quoted ids, the lower-cased search text.
        QTest::newRow("6: other senders' rows re-keyed") << 6 << QStringList() << true;
        QTest::newRow("7: replies found by quoted id") << 7 << QStringList() << true;
        QTest::newRow("8: lower-cased search text added") << 8 << QStringList() << true;
        QTest::newRow("9: blocks of search rows built") << 9 << QStringList() << true;
        // No step runs.
        QTest::newRow("10: current") << 10 << QStringList() << false;
    }

    void openBringsEveryOldVersionToTheCurrentOne()
    {
        QFETCH(int, version);
        QFETCH(QStringList, hits);
        QFETCH(bool, schemaChanged);
        if (version > 0) createFixture(version);
        // SQLite raises schema_version whenever the schema changes, so comparing it before and
        // after the open tells whether a step altered tables or indexes. A new file uses 0 as its
        // starting value and therefore counts as changed.
        const qint64 schemaBefore = version > 0 ? pragma("PRAGMA schema_version") : 0;

        // The first store call, so the file is opened and migrated here. The checks below depend
        // on that having finished.
        QCOMPARE(hitIds(QStringLiteral("world")), hits);
        // Short queries read the search rows' lower-cased text, filled for every stored row.
        if (version > 0) QCOMPARE(hitIds(QStringLiteral("WO")), QStringList({"1"}));
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
        QCOMPARE(pragma("PRAGMA schema_version") != schemaBefore, schemaChanged);
        QCOMPARE(journalMode(), QStringLiteral("wal"));
        // The integrity check is written as an INSERT and so needs a writable connection. Without
        // a rank value it covers the index's own structure, not its agreement with
        // `message_search`, so the stale indexes of versions 5 to 9 pass as well. The three
        // triggers are those for insert, delete and update.
        if (schemaChanged) {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            db.execute("INSERT INTO message_search_fts(message_search_fts) VALUES('integrity-check')");
            QCOMPARE(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
        }
        // New writes are indexed through the triggers.
        wait(store().saveMessage(QStringLiteral("G2"),
                                 message(QStringLiteral("2"), kTime + 1, QStringLiteral("new world"))));
        // Uses contains() because the older message is also found for versions 1 to 4 but not for
        // the others.
        QVERIFY(hitIds(QStringLiteral("world")).contains(QStringLiteral("2")));
    }

    void previousVersionGetsTheBlocksOfItsSearchRows()
    {
        createFixture(9);
        // Opens the file and so builds the blocks that are read below. With two characters, the
        // query is too short for the trigram index.
        QCOMPARE(hitIds(QStringLiteral("wo")), QStringList({"1"}));
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        SqliteStatement blocks = db.prepare("SELECT lo, bits FROM message_search_blocks");
        QVERIFY(blocks.step());
        // `lo` is a lower bound for the rowids a block covers. It may lie below the first row but
        // not above it, or that row would fall outside its block.
        QVERIFY(blocks.int64(0) <= count(db, "SELECT min(rowid) FROM message_search"));
        // Built from the row's text: its pieces are in, others are not.
        const QByteArray bits = blocks.bytes(1);
        for (const char* piece : {"wo", "h", "o w"})
            QVERIFY(LocalMessageSearchSummary::mayHold(bits, LocalMessageSearchSummary::probe(piece)));
        QVERIFY(!LocalMessageSearchSummary::mayHold(bits, LocalMessageSearchSummary::probe("qz")));
        // One search row needs only one block, so a second would mean that the rebuild had split
        // or repeated it.
        QVERIFY(!blocks.step());
    }

    // The counter is read after the first open has migrated version 2. If a step ran again on
    // reopening, creating or dropping anything would raise it, even if the final layout looked the
    // same.
    void secondOpenRunsNoSchemaStep()
    {
        createFixture(2);
        wait(store().databasePath());
        const qint64 schema = pragma("PRAGMA schema_version");
        reopen();
        QCOMPARE(pragma("PRAGMA schema_version"), schema);
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
        QCOMPARE(hitIds(QStringLiteral("hello")), QStringList({"1"}));
    }

    // The three entry points report the refusal differently: saving only logs it, loading logs it
    // and returns an empty list, and searching hands the error to its caller. The raw bytes are
    // taken before the first attempt and compared after the last.
    void newerFileIsLeftUntouched()
    {
        createFixture(LocalMessageStore::kSchemaVersion + 1);
        const QString path = HomeFolder::databaseFile(kServer, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        const QRegularExpression newer(
            QStringLiteral("version %1, newer than this program supports").arg(LocalMessageStore::kSchemaVersion + 1));
        // Must be registered before the call that logs. Qt Test also fails the test if the
        // announced message does not arrive, so these lines check the logging and do not merely
        // silence it.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^LocalMessageStore saveMessage error")));
        wait(store().saveMessage(QStringLiteral("G1"), message(QStringLiteral("9"), kTime, QStringLiteral("x"))));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore loadMessages error")));
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G1"))).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("isolate search failed")));
        const std::optional<std::string> searchFailure = failure(store().searchAllRooms(QStringLiteral("hello")));
        QVERIFY(searchFailure);
        QVERIFY(newer.match(QString::fromStdString(*searchFailure)).hasMatch());
        // Still 0 after three refused attempts: a file that is turned away does not count as
        // opened.
        QCOMPARE(store().openCountForTests(), 0);

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion + 1));
    }

    // The old shared file lies beside the per-user file and mixes users and servers. Rows 1 and 2
    // belong to user 1 under the two accepted server keys; row 3 has another user and row 4
    // another server. The inner block ends the setup connection before the store opens anything.
    void sharedFileImportTakesOnlyThisUsersRows()
    {
        {
            const QString oldPath =
                QFileInfo(HomeFolder::databaseFile(kServer, 1)).dir().filePath(QStringLiteral("messages.sqlite3"));
            SqliteDatabase old(oldPath, SqliteDatabase::Mode::readWriteCreate);
            old.execute(kBaseSchema);
            const auto row = [&](const QString& server, qint64 uid, const QString& id, const QString& text) {
                insertRow(old, server, uid, QStringLiteral("G1"), QStringLiteral("id:") + id,
                          payloadOf(message(id, kTime + id.toInt(), text)));
            };
            row(kServer, 1, QStringLiteral("1"), QStringLiteral("under the server key"));
            row(kLegacyKey, 1, QStringLiteral("2"), QStringLiteral("under the legacy key"));
            row(kServer, 2, QStringLiteral("3"), QStringLiteral("another user"));
            row(QStringLiteral("https://other.example"), 1, QStringLiteral("4"), QStringLiteral("another server"));
            // A deleted message that still carries its words. It must arrive in the room as
            // message 5, but without the words.
            insertRow(old, kServer, 1, QStringLiteral("G1"), QStringLiteral("id:5"),
                      jsonText("{'id':'5','text':'recalled words','isDeleted':true,'timestamp':1}"));
        }

        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1", "2", "5"}));
        QCOMPARE(metadata("shared_database_imported"), std::optional<QString>(QStringLiteral("1")));
        // Filled into the search after the import.
        QCOMPARE(hitIds(QStringLiteral("legacy key")), QStringList({"2"}));
        // "another" occurs in the texts of rows 3 and 4 alone, so a hit would mean that a foreign
        // row was imported.
        QVERIFY(hitIds(QStringLiteral("another")).isEmpty());
        QVERIFY(hitIds(QStringLiteral("recalled")).isEmpty());
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        // Looks in the stored payload itself, since an empty search result would not show whether
        // the recalled words were still on disk.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM messages WHERE instr(payload, 'recalled words') > 0"), 0);
    }

    // The shared file has no `messages` table, so copying from it fails. The failure is logged and
    // the open still succeeds. Because the marker is not written, reopen() tries again, which the
    // second expected log message proves. The schema steps are kept in spite of the failed import.
    void failedSharedImportRunsAgainAtTheNextOpen()
    {
        {
            const QString oldPath =
                QFileInfo(HomeFolder::databaseFile(kServer, 1)).dir().filePath(QStringLiteral("messages.sqlite3"));
            SqliteDatabase old(oldPath, SqliteDatabase::Mode::readWriteCreate);
            old.execute("CREATE TABLE unrelated (x)");
        }
        const QRegularExpression failed(QStringLiteral("^LocalMessageStore shared database import failed"));
        QTest::ignoreMessage(QtCriticalMsg, failed);
        wait(store().databasePath());
        QCOMPARE(metadata("shared_database_imported"), std::nullopt);
        QTest::ignoreMessage(QtCriticalMsg, failed);
        reopen();
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
    }

    // A file is taken if it lies under the user's server key and numeric user folder, directly or
    // in a subfolder such as `archive`. The rejected files 3 to 8 are all named U7.json, so any
    // one of them taken by mistake would show up in the load of room U7. The text file must be
    // skipped without failing the import.
    void legacyJsonImportTakesOnlyThisUsersFiles()
    {
        const auto file = [&](const QString& relative, const QString& id) {
            writeFile(documents(relative),
                      legacyList({message(id, kTime + id.toInt(), QStringLiteral("legacy ") + id)}));
        };
        file(kLegacyKey + QStringLiteral("/1/U7.json"), QStringLiteral("1"));
        file(kLegacyKey + QStringLiteral("/1/archive/G4.json"), QStringLiteral("2"));
        file(QStringLiteral("other.example_443/1/U7.json"), QStringLiteral("3"));
        file(QStringLiteral("chat.example.com_8443/1/U7.json"), QStringLiteral("4"));
        file(kLegacyKey + QStringLiteral("/abc/U7.json"), QStringLiteral("5"));
        file(kLegacyKey + QStringLiteral("/2/U7.json"), QStringLiteral("6"));
        file(QStringLiteral("U7.json"), QStringLiteral("7"));
        file(kLegacyKey + QStringLiteral("/U7.json"), QStringLiteral("8"));
        writeFile(documents(kLegacyKey + QStringLiteral("/1/notes.txt")), "not a message file");

        QTest::ignoreMessage(QtInfoMsg, "Imported legacy JSON messages into SQLite");
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("U7")))), QStringList({"1"}));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G4")))), QStringList({"2"}));
        QCOMPARE(metadata("legacy_json_imported"), std::optional<QString>(QStringLiteral("1")));
        // Newest first: message 2 has the time kTime + 2 and message 1 has kTime + 1. It also
        // shows that imported rows reach the search.
        QCOMPARE(hitIds(QStringLiteral("legacy")), QStringList({"2", "1"}));
    }

    void brokenLegacyFileKeepsEarlierRowsAndRetries()
    {
        writeFile(documents(kLegacyKey + QStringLiteral("/1/A1.json")),
                  legacyList({message(QStringLiteral("1"), kTime, QStringLiteral("kept"))}));
        // An array cut off in the middle, so parsing fails. By name it follows A1.json, whose row
        // must survive although the import as a whole does not complete.
        writeFile(documents(kLegacyKey + QStringLiteral("/1/Z9.json")), "[{\"id\": ");
        const QRegularExpression failed(QStringLiteral("^LocalMessageStore legacy import failed"));
        QTest::ignoreMessage(QtCriticalMsg, failed);
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("A1")))), QStringList({"1"}));
        QCOMPARE(metadata("legacy_json_imported"), std::nullopt);
        // The second failure shows that the missing marker caused a new attempt. The marker must
        // stay missing for as long as the broken file is there.
        QTest::ignoreMessage(QtCriticalMsg, failed);
        reopen();
        QCOMPARE(metadata("legacy_json_imported"), std::nullopt);
    }

    // The sync point of a room is the highest usable `mid` among this user's rows. G1 holds 1 from
    // the fixture, 3 and 9.7, and the fraction is cut off, giving 9. The 100 belongs to user 2 and
    // is ignored.
    void syncPointsDerivedOncePerFile()
    {
        createFixture(1);
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            const auto row = [&](qint64 uid, const QString& room, const QString& key, const QString& payload) {
                insertRow(db, kServer, uid, room, key, payload);
            };
            row(1, QStringLiteral("G1"), QStringLiteral("id:9"), jsonText("{'mid': 9.7}"));
            row(1, QStringLiteral("G1"), QStringLiteral("id:3"), jsonText("{'mid': 3}"));
            row(2, QStringLiteral("G1"), QStringLiteral("id:100"), jsonText("{'mid': 100}"));
            // None of the three U2 rows is usable: a negative number, a number written as a
            // string, and a payload that is not JSON. The room gets no sync point at all, so the
            // log speaks of one room.
            row(1, QStringLiteral("U2"), QStringLiteral("id:a"), jsonText("{'mid': -4}"));
            row(1, QStringLiteral("U2"), QStringLiteral("id:b"), jsonText("{'mid': '12'}"));
            row(1, QStringLiteral("U2"), QStringLiteral("id:c"), QStringLiteral("not json"));
        }
        QTest::ignoreMessage(QtInfoMsg, "LocalMessageStore: migrated 1 room sync points");
        QCOMPARE(wait(store().getRoomSyncMid(QStringLiteral("G1"))), std::optional<qint64>(9));
        QCOMPARE(wait(store().getRoomSyncMid(QStringLiteral("U2"))), std::nullopt);
        QCOMPARE(metadata("sync_points_migrated"), std::optional<QString>(QStringLiteral("1")));
        // Malformed rows get an empty search text instead of failing the fill.
        QCOMPARE(hitIds(QStringLiteral("hello")), QStringList({"1"}));
    }

    // Earlier versions could store one server message under both of its keys.
    void doubleKeyedMessageIsKeptOnce()
    {
        createFixture(5);
        ChatMessage own = message(QStringLiteral("1"), kTime, QStringLiteral("hello world"), QStringLiteral("c1"), 1);
        own.isMe = true;
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            insertRow(db, kServer, 1, QStringLiteral("G1"), QStringLiteral("client:c1"), payloadOf(own));
            // Has to be written by hand, because the triggers watch `message_search` and not
            // `messages`. They do exist by now, so this row enters the full-text index too.
            db.execute("INSERT INTO message_search(server_key, uid, room_id, message_key, text)"
                       " SELECT server_key, uid, room_id, message_key, 'hello world' FROM messages"
                       " WHERE message_key = 'client:c1'");
            // The same server id in another room, and a row that does not decode, stay.
            insertRow(db, kServer, 1, QStringLiteral("G2"), QStringLiteral("id:1"),
                      payloadOf(message(QStringLiteral("1"), kTime, QStringLiteral("elsewhere"), std::nullopt, 1)));
            insertRow(db, kServer, 1, QStringLiteral("G1"), QStringLiteral("id:x"), QStringLiteral("not json"));
        }
        const QList<ChatMessage> loaded = wait(store().loadAllMessages(QStringLiteral("G1")));
        QCOMPARE(ids(loaded), QStringList({"1"}));
        QCOMPARE(loaded.at(0).clientMid, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(wait(store().loadAllMessages(QStringLiteral("G2"))).size(), 1);
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        // The two rows are `client:c1` and the undecodable `id:x`. Loading skips the latter, which
        // is why the list above has one message while the table has two rows.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM messages WHERE room_id = 'G1'"), 2);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM message_search WHERE room_id = 'G1' AND message_key = 'id:1'"), 0);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM message_search WHERE message_key = 'client:c1'"), 1);
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
    }

    // Other senders' messages stored under their client ids (which two senders can
    // share) move to their own ids with their search rows; the user's own stay.
    void otherSendersRowsMoveToTheirIds()
    {
        createFixture(6);
        const QString room = QStringLiteral("G3");
        // Uses `id` both as the message id and as the server number, so "58" gives a message whose
        // own key is `id:58`.
        const auto others = [](const char* id, const char* text, const char* clientMid) {
            ChatMessage m = message(QString::fromLatin1(id), kTime, QString::fromLatin1(text),
                                    QString::fromLatin1(clientMid), QString::fromLatin1(id).toLongLong());
            m.isMe = false;
            return m;
        };
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            insertRow(
                db, kServer, 1, room, QStringLiteral("client:c1"),
                payloadOf(message(QStringLiteral("2"), kTime, QStringLiteral("own words"), QStringLiteral("c1"), 2)));
            // The row that must move: it ends up as `id:58`, and `client:c9` disappears from both
            // tables.
            insertRow(db, kServer, 1, room, QStringLiteral("client:c9"), payloadOf(others("58", "other words", "c9")));
            // Its own id's key is taken already: it stays.
            insertRow(db, kServer, 1, room, QStringLiteral("client:c8"), payloadOf(others("59", "clash", "c8")));
            insertRow(db, kServer, 1, room, QStringLiteral("id:59"),
                      payloadOf(message(QStringLiteral("59"), kTime, QStringLiteral("clash"), std::nullopt, 59)));
            // Limited to G3 because the fixture's G1 row already has its search row, and a second
            // one would break the primary key.
            db.execute("INSERT INTO message_search(server_key, uid, room_id, message_key, text)"
                       " SELECT server_key, uid, room_id, message_key, json_extract(payload, '$.text') FROM messages"
                       " WHERE room_id = 'G3'");
        }
        // All four rows are still loaded. The clash leaves both copies of message 59 in place, so
        // nothing is lost by re-keying.
        QCOMPARE(wait(store().loadAllMessages(room)).size(), 4);
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        // A table name cannot be bound as a parameter, so %1 is filled in as text. The inner
        // SELECT sorts the keys to give one comparable string for both tables.
        const char* keys = "SELECT group_concat(message_key, ' ') FROM (SELECT message_key FROM %1"
                           " WHERE room_id = 'G3' ORDER BY message_key)";
        for (const char* table : {"messages", "message_search"}) {
            const QByteArray sql = QString::fromLatin1(keys).arg(QString::fromLatin1(table)).toUtf8();
            SqliteStatement query = db.prepare(sql.constData());
            QVERIFY(query.step());
            QCOMPARE(query.text(0), QStringLiteral("client:c1 client:c8 id:58 id:59"));
        }
        // A hit needs a search row whose key matches a message, so this fails if only one of the
        // two tables was re-keyed.
        QCOMPARE(hitIds(QStringLiteral("other words")), QStringList({"58"}));
        QCOMPARE(hitIds(QStringLiteral("own words")), QStringList({"2"}));
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
    }

    // An older file gets the index of quoted ids over the rows it holds, a row that
    // does not decode included; a recall then finds the replies through it.
    void olderFileFindsRepliesByQuotedId()
    {
        createFixture(7);
        ChatMessage reply = message(QStringLiteral("2"), kTime + 1, QStringLiteral("about that"), std::nullopt, 2);
        QuotedMessagePreview quote;
        quote.mid = 1;
        quote.content = QStringLiteral("hello world");
        reply.quotePreview = quote;
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            insertRow(db, kServer, 1, QStringLiteral("G1"), QStringLiteral("id:2"), payloadOf(reply), kTime + 1);
            // The payload contains the word quotePreview but is not valid JSON. Building the index
            // over quoted ids must not fail on it, and the row must still be there at the end.
            insertRow(db, kServer, 1, QStringLiteral("G1"), QStringLiteral("id:x"),
                      QStringLiteral("{\"quotePreview\": not json"));
        }
        // Handles both kinds of row: the recalled message becomes a tombstone, and a reply keeps
        // its own text but has its quote marked as recalled. The quote is dereferenced unchecked,
        // so the store must pass only message 1 and rows that quote it.
        const auto recall = [](const ChatMessage& stored) -> std::optional<ChatMessage> {
            if (stored.mid == 1) return stored.asTombstone();
            return stored.copyWith({.quotePreview = stored.quotePreview->asRecalled()});
        };
        // The first store call, so the index is built here and then used. The result 2 counts the
        // message itself and its one reply.
        QCOMPARE(wait(store().rewriteMessagesOfMid(QStringLiteral("G1"), 1, recall)), 2);
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
        const QList<ChatMessage> loaded = wait(store().loadAllMessages(QStringLiteral("G1")));
        QCOMPARE(ids(loaded), QStringList({"1", "2"}));
        QVERIFY(loaded.at(0).isDeleted);
        QVERIFY(loaded.at(1).quotePreview->isDeleted);
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages_room_quote'"), 1);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM messages WHERE message_key = 'id:x'"), 1);
    }

    // Each of the four words matches 261 or 264 of the 600 rows, more than the 200 that the
    // comparison query returns. Which rows survive the cut therefore depends on the order, not
    // only on the matching.
    void renumberingKeepsTheSearchResults_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("3 characters, more than the limit") << QStringLiteral("sun");
        QTest::newRow("5 characters") << QStringLiteral("river");
        QTest::newRow("CJK") << QStringLiteral("会议室");
        QTest::newRow("10 characters") << QStringLiteral("everything");
    }

    // Compares the search after renumbering with a reference taken from the file before the store
    // touches it. The reference must be read first, because opening the store changes the rowids.
    void renumberingKeepsTheSearchResults()
    {
        QFETCH(QString, query);
        // Version 4: search rowids in the order the rows came, which is not their time
        // order (history pages are older than what was stored before them).
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            db.execute(kBaseSchema);
            db.execute(kSearchTable);
            db.execute(kSearchIndex);
            const QStringList words{QStringLiteral("sun"), QStringLiteral("river"), QStringLiteral("会议室"),
                                    QStringLiteral("everything")};
            // One transaction for all 1200 inserts avoids a commit to disk for each statement.
            // Unlike in createFixture(), the triggers exist already, so the index is filled as the
            // rows arrive.
            SqliteTransaction transaction(db);
            for (int n = 0; n < 600; ++n) {
                // 7919 shares no factor with 600, so every number from 0 to 599 comes up exactly
                // once. The first are 0, 119 and 238, which makes insertion order, and so the old
                // rowids, differ from time order.
                const int i = (n * 7919) % 600; // a fixed shuffle
                const QString room = QStringLiteral("G%1").arg(i % 3);
                const QString id = QString::number(i);
                const QString text = words.at(i % 4) + QLatin1Char(' ') + words.at((i / 4) % 4);
                // Rows 9, 10 and 11 all get kTime + 3 but lie in rooms G0, G1 and G2. Their order
                // is decided by key as text, descending: `id:9`, `id:11`, `id:10`.
                const qint64 time = kTime + i / 3; // three to a millisecond
                insertRow(db, kServer, 1, room, QStringLiteral("id:") + id, payloadOf(message(id, time, text)), time);
                SqliteStatement search = db.prepare("INSERT INTO message_search VALUES (?, 1, ?, ?, ?)");
                search.bind(1, kServer).bind(2, room).bind(3, QStringLiteral("id:") + id).bind(4, text);
                search.run();
            }
            transaction.commit();
            db.execute("PRAGMA user_version = 4");
        }
        // What the old query gave: every match joined and sorted (ties by key and room).
        QStringList before;
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
            SqliteStatement old = db.prepare("SELECT m.message_key FROM message_search_fts f\n"
                                             "JOIN message_search s ON s.rowid = f.rowid\n"
                                             "JOIN messages m ON m.server_key = s.server_key AND m.uid = s.uid\n"
                                             "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
                                             "WHERE message_search_fts MATCH ? AND s.server_key = ? AND s.uid = 1\n"
                                             "ORDER BY m.timestamp DESC, m.message_key DESC, m.room_id DESC LIMIT 200");
            // The double quotes turn the query into one FTS5 phrase, so it is matched as
            // consecutive text and not read as query syntax.
            old.bind(1, QLatin1Char('"') + query + QLatin1Char('"')).bind(2, kServer);
            while (old.step())
                before.append(old.text(0).mid(3));
        }
        // Without this, two empty lists would compare equal and the test would prove nothing.
        QVERIFY(!before.isEmpty());

        QCOMPARE(hitIds(query), before);
        QCOMPARE(pragma("PRAGMA user_version"), qint64(LocalMessageStore::kSchemaVersion));
        SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM message_search"), 600);
        // Rowid order is (time, key, room) order.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM (SELECT s.rowid AS r, m.timestamp AS t,\n"
                           " lag(m.timestamp) OVER (ORDER BY s.rowid) AS pt,\n"
                           " m.message_key AS k, lag(m.message_key) OVER (ORDER BY s.rowid) AS pk\n"
                           " FROM message_search s JOIN messages m USING (server_key, uid, room_id, message_key))\n"
                           " WHERE (r >> 20) != t OR pt > t OR (pt = t AND pk >= k)"),
                 0);
    }

    void fileWithoutFullTextIndexSearchesBySubstring()
    {
        // As written where SQLite lacked FTS5: the search table without its index.
        createFixture(4, false);
        // Opens and migrates the file first, then writes, so the results below cover both a
        // migrated row and a new one.
        wait(store().saveMessage(QStringLiteral("U2"),
                                 message(QStringLiteral("2"), kTime + 1, QStringLiteral("World news"))));
        // "world" finds "World news", so the substring search ignores case as well. Message 2 is
        // the newer one and comes first.
        QCOMPARE(hitIds(QStringLiteral("world")), QStringList({"2", "1"}));
        QCOMPARE(hitIds(QStringLiteral("wo")), QStringList({"2", "1"}));
        // The quotation mark is searched for literally. No stored text contains it, so the result
        // is empty and not a syntax error.
        QCOMPARE(hitIds(QStringLiteral("\"world")), QStringList());
    }
};

// The Q_OBJECT class is declared in this source file and not in a header, so its moc output has to
// be included after it.
ORVANE_TEST_GUILESS_MAIN(TestMigrations)
#include "tst_storage_migrations.moc"
