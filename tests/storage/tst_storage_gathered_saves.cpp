// Gathered saves: saves of one message over several turns in one transaction,
// written when the window passes, on a read, with a list save, at the size bound,
// at quitting and at sign-out; reads that see them before they are written, scope
// changes that send each save to the file of its own user, one failing save that
// takes none of the others with it, and sync points stored in the transaction of
// the room's messages, never ahead of them.
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

#include <memory>

using namespace storetest;

namespace {

qint64 storedCount(qint64 uid)
{
    SqliteDatabase db(HomeFolder::databaseFile(kServer, uid), SqliteDatabase::Mode::readOnly);
    return count(db, "SELECT COUNT(*) FROM messages");
}

ChatMessage numbered(int i)
{
    return message(QString::number(i), kTime + i, QStringLiteral("burst %1").arg(i));
}

// The room's stored messages and sync point as a second connection sees them.
QString storedRoom(const QString& roomId)
{
    SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readOnly);
    SqliteStatement messages = db.prepare("SELECT COUNT(*) FROM messages WHERE room_id = ?");
    messages.bind(1, roomId);
    messages.step();
    SqliteStatement point = db.prepare("SELECT value FROM metadata WHERE key = ?");
    point.bind(1, QStringLiteral("sync_seq:") + roomId);
    const QString seq = point.step() ? point.text(0) : QStringLiteral("none");
    return QStringLiteral("%1 messages, sync point %2").arg(messages.int64(0)).arg(seq);
}

constexpr std::chrono::hours kNeverByTime{1};
constexpr std::chrono::seconds kSoon{2};

} // namespace

class TestGatheredSaves : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFolder> m_home;

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<HomeFolder>();
        QVERIFY(m_home->isValid());
        store().configureScope(kServer, 1);
        wait(store().databasePath());
    }

    void cleanup() { m_home.reset(); }

    void liveSavesAreGatheredOverTurns_data()
    {
        QTest::addColumn<QString>("writtenBy");
        QTest::addColumn<int>("written");
        // Saved through gatherMessage (no task to wait for) instead of saveMessage.
        QTest::addColumn<bool>("gathered");
        QTest::newRow("the window passing") << "window" << 3 << false;
        QTest::newRow("a read") << "read" << 3 << false;
        QTest::newRow("a list save") << "list" << 5 << false;
        QTest::newRow("the size bound") << "bound" << LocalMessageStore::kGatherLimit << false;
        QTest::newRow("quitting") << "quit" << 3 << false;
        QTest::newRow("sign-out") << "signOut" << 3 << false;
        QTest::newRow("gathered, the window passing") << "window" << 3 << true;
        QTest::newRow("gathered, a read") << "read" << 3 << true;
        QTest::newRow("gathered, the size bound") << "bound" << LocalMessageStore::kGatherLimit << true;
        QTest::newRow("gathered, quitting") << "quit" << 3 << true;
        QTest::newRow("gathered, sign-out") << "signOut" << 3 << true;
    }

    void liveSavesAreGatheredOverTurns()
    {
        QFETCH(QString, writtenBy);
        QFETCH(int, written);
        QFETCH(bool, gathered);
        const auto save = [&](int i) {
            if (gathered) {
                QVERIFY(store().gatherMessage(QStringLiteral("G1"), numbered(i)));
            } else {
                store().saveMessage(QStringLiteral("G1"), numbered(i));
            }
        };
        // Long enough that the turns below end well within it.
        store().setGatherWindowForTests(writtenBy == QLatin1String("window") ? kSoon : kNeverByTime);
        const int before = store().gatheredWritesForTests();
        // One message in each turn, as a socket hands them over.
        for (int i = 1; i <= 3; ++i) {
            save(i);
            QCoreApplication::processEvents();
        }
        QCOMPARE(storedCount(1), 0);

        if (writtenBy == QLatin1String("window")) {
            QTRY_COMPARE(storedCount(1), 3);
        } else if (writtenBy == QLatin1String("read")) {
            QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1", "2", "3"}));
        } else if (writtenBy == QLatin1String("list")) {
            store().saveMessages(QStringLiteral("G2"), {numbered(4), numbered(5)});
            QCoreApplication::processEvents();
        } else if (writtenBy == QLatin1String("bound")) {
            for (int i = 4; i <= LocalMessageStore::kGatherLimit; ++i)
                save(i);
            QCOMPARE(storedCount(1), 0);
            QCoreApplication::processEvents();
        } else if (writtenBy == QLatin1String("quit")) {
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        } else {
            store().clearScope();
        }
        QCOMPARE(storedCount(1), written);
        QCOMPARE(store().gatheredWritesForTests(), before + 1);
    }

    // A message the user sent that the server has not acknowledged yet is not
    // repaired by a sync: it is written at the end of its turn, not a window later.
    void unacknowledgedOwnMessageIsWrittenAtTheEndOfItsTurn()
    {
        store().setGatherWindowForTests(kNeverByTime);
        ChatMessage sending = numbered(1);
        sending.status = MessageStatus::pending;
        store().saveMessage(QStringLiteral("G1"), sending);
        QCOMPARE(storedCount(1), 0);
        QCoreApplication::processEvents();
        QCOMPARE(storedCount(1), 1);
    }

    // Without a scope a gathered message is refused, and nothing waits to be written
    // into the next scope.
    void gatheringWithoutScopeSavesNothing()
    {
        store().clearScope();
        ChatMessage sending = numbered(1);
        sending.status = MessageStatus::pending;
        QVERIFY(!store().gatherMessage(QStringLiteral("G1"), sending));
        QVERIFY(!store().gatherMessage(QStringLiteral("G1"), numbered(2)));
        store().configureScope(kServer, 1);
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G1"))).isEmpty());
        // An own message not acknowledged yet is written at the end of its turn, as with saveMessage.
        store().setGatherWindowForTests(kNeverByTime);
        QVERIFY(store().gatherMessage(QStringLiteral("G1"), sending));
        QCOMPARE(storedCount(1), 0);
        QCoreApplication::processEvents();
        QCOMPARE(storedCount(1), 1);
    }

    void burstOfOneTurnIsOneTransaction()
    {
        const int before = store().gatheredWritesForTests();
        QCoro::Task<> last;
        for (int i = 0; i < 300; ++i)
            last = store().saveMessage(QStringLiteral("G%1").arg(i % 4), numbered(i));
        store().saveMessages(QStringLiteral("G9"), {numbered(1000), numbered(1001)});
        // Nothing is written before the turn ends.
        QCOMPARE(storedCount(1), 0);
        wait(std::move(last));
        QCOMPARE(store().gatheredWritesForTests(), before + 1);
        QCOMPARE(storedCount(1), 302);
        QCOMPARE(wait(store().searchAllRooms(QStringLiteral("burst"))).size(), 200);
    }

    void readsSeeSavesOfTheSameTurn()
    {
        store().saveMessage(QStringLiteral("G1"), numbered(1));
        store().saveMessages(QStringLiteral("G1"), {numbered(2), numbered(3)});
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1", "2", "3"}));
        store().saveMessage(QStringLiteral("G1"), numbered(4));
        QVERIFY(wait(store().findMessageByMid(QStringLiteral("G1"), 4)).has_value());
        QCOMPARE(wait(store().searchAllRooms(QStringLiteral("burst 4"))).size(), 1);
        // A delete after a save of the same turn comes after it.
        store().saveMessage(QStringLiteral("G2"), numbered(5));
        wait(store().deleteRoom(QStringLiteral("G2")));
        QCoreApplication::processEvents();
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G2"))).isEmpty());
    }

    void scopeChangeSendsPendingSavesToTheirOwnUser_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("another user") << false;
        QTest::newRow("sign-out") << true;
    }

    void scopeChangeSendsPendingSavesToTheirOwnUser()
    {
        QFETCH(bool, signOut);
        store().saveMessage(QStringLiteral("G1"), numbered(1));
        store().saveMessages(QStringLiteral("G1"), {numbered(2), numbered(3)});
        if (signOut) {
            store().clearScope();
        } else {
            store().configureScope(kServer, 2);
            wait(store().saveMessage(QStringLiteral("G1"), numbered(9)));
        }
        QCoreApplication::processEvents();
        QCOMPARE(storedCount(1), 3);
        if (!signOut) {
            QCOMPARE(storedCount(2), 1);
            QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"9"}));
        }
    }

    void failedSaveTakesNoOtherSaveWithIt()
    {
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            db.execute("CREATE TRIGGER fail_on_key BEFORE INSERT ON messages WHEN new.message_key = 'id:66'"
                       " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        }
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore saveMessages error")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^LocalMessageStore saveMessage error")));
        store().saveMessage(QStringLiteral("G1"), numbered(1));
        store().saveMessages(QStringLiteral("G2"), {numbered(65), numbered(66)});
        store().saveMessage(QStringLiteral("G3"), numbered(66));
        wait(store().saveMessages(QStringLiteral("G1"), {numbered(2), numbered(3)}));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"1", "2", "3"}));
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G2"))).isEmpty());
        QVERIFY(wait(store().loadAllMessages(QStringLiteral("G3"))).isEmpty());
    }

    void syncPointWaitsForTheRoomsMessages()
    {
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            db.execute("CREATE TRIGGER fail_on_key BEFORE INSERT ON messages WHEN new.message_key = 'id:12'"
                       " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        }
        wait(store().saveRoomSyncPoint(QStringLiteral("G1"), 10));
        // A page of the room that is not stored: its sync point stays.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^LocalMessageStore appendMessages error")));
        store().appendMessages(QStringLiteral("G1"), {numbered(11), numbered(12)});
        store().saveMessage(QStringLiteral("G2"), numbered(13));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sync point not advanced")));
        wait(store().saveRoomSyncPoint(QStringLiteral("G1"), 12));
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G1"))), std::optional<qint64>(10));
        // Another room is not held back.
        wait(store().saveRoomSyncPoint(QStringLiteral("G2"), 13));
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G2"))), std::optional<qint64>(13));
        // The next sync stores the page again; then its point is stored.
        {
            SqliteDatabase db(HomeFolder::databaseFile(kServer, 1), SqliteDatabase::Mode::readWriteCreate);
            db.execute("DROP TRIGGER fail_on_key");
        }
        store().appendMessages(QStringLiteral("G1"), {numbered(11), numbered(12)});
        wait(store().saveRoomSyncPoint(QStringLiteral("G1"), 12));
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G1"))), std::optional<qint64>(12));
        QCOMPARE(ids(wait(store().loadAllMessages(QStringLiteral("G1")))), QStringList({"11", "12"}));
    }

    void syncPointIsStoredWithItsMessages()
    {
        store().setGatherWindowForTests(kNeverByTime);
        // A synchronised page and its point: one transaction.
        store().appendMessages(QStringLiteral("G1"), {numbered(1), numbered(2)});
        store().saveRoomSyncPoint(QStringLiteral("G1"), 2);
        QCOMPARE(storedRoom(QStringLiteral("G1")), QStringLiteral("0 messages, sync point none"));
        QCoreApplication::processEvents();
        QCOMPARE(storedRoom(QStringLiteral("G1")), QStringLiteral("2 messages, sync point 2"));
        // A live message and the point after it wait for the same batch.
        QCoro::Task<> liveSave = store().saveMessage(QStringLiteral("G1"), numbered(3));
        QCoreApplication::processEvents();
        store().saveRoomSyncPoint(QStringLiteral("G1"), 3);
        QCoreApplication::processEvents();
        QCOMPARE(storedRoom(QStringLiteral("G1")), QStringLiteral("2 messages, sync point 2"));
        QCOMPARE(wait(store().getRoomSyncSeq(QStringLiteral("G1"))), std::optional<qint64>(3));
        QCOMPARE(storedRoom(QStringLiteral("G1")), QStringLiteral("3 messages, sync point 3"));
        // The save's own task ends too, on a later turn.
        wait(std::move(liveSave));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestGatheredSaves)
#include "tst_storage_gathered_saves.moc"
