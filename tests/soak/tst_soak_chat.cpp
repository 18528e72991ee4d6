// Several chat clients, each its own process with the program's own services,
// send and receive in 20 rooms against the test server while the server drops
// sockets and withholds and refuses acknowledgements at random (seeded), and
// one client is killed (SIGKILL) while it writes and started again on its
// profile. Now and then every client sends into one group under the same client
// id, as two senders who pick the same microsecond would. After every client has
// caught up by its own reconnect and sync, each client's message store must hold
// exactly the server's messages of its rooms, none lost and none doubled, and
// every database passes an integrity check.
//
// The short run is a ctest test. The long run takes its size from the
// environment (see README): ORVANE_SOAK_MESSAGES, ORVANE_SOAK_CLIENTS,
// ORVANE_SOAK_KILLS, ORVANE_SOAK_SEED, ORVANE_SOAK_INTERVAL_MS,
// ORVANE_SOAK_SHARED_EVERY.
#include "support/test_main_or_child.h"

#include "soak/soak_client.h"
#include "storage/sqlite_database.h"
#include "test_data.h"
#include "test_server.h"
#include "ws_server.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using soak::ClientSettings;

// A line of the run's report: straight to standard output, so that neither the
// log's volume nor the test runner's warning limit can hide it.
void report(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The size and the faults of a run.
struct Plan {
    int clients = 4;
    int messages = 600; // typed, over all clients
    int rooms = 20;
    int kills = 2;
    int sharedEvery = 10; // see ClientSettings::sharedEvery
    int intervalMs = 25;
    quint32 seed = 36;
    double failAck = 0.03;
    double withholdAck = 0.03;
    double dropSocket = 0.03;

    static Plan fromEnvironment()
    {
        Plan plan;
        plan.messages = envInt("ORVANE_SOAK_MESSAGES", plan.messages);
        plan.clients = std::max(2, envInt("ORVANE_SOAK_CLIENTS", plan.clients));
        plan.kills = envInt("ORVANE_SOAK_KILLS", plan.kills);
        plan.intervalMs = envInt("ORVANE_SOAK_INTERVAL_MS", plan.intervalMs);
        plan.seed = quint32(envInt("ORVANE_SOAK_SEED", int(plan.seed)));
        // 0 (or less) sends no shared client ids: only those that senders happen to pick.
        bool set = false;
        const int shared = qEnvironmentVariableIntValue("ORVANE_SOAK_SHARED_EVERY", &set);
        if (set) plan.sharedEvery = std::max(0, shared);
        return plan;
    }
};

// One client process and what it said.
struct ClientRun {
    ClientSettings settings;
    qint64 uid = 0;
    QString profile;
    std::unique_ptr<QProcess> process;
    QString scope;
    QString db;
    bool ready = false;
    bool idle = false;
    int lastTyped = -1;
    int starts = 0;
    QByteArray pending;                // an unfinished line of its output
    QHash<QString, QString> syncState; // room -> the client's last "sync" line for it
};

// What one client's store holds against the server, over its rooms.
struct Comparison {
    int serverMessages = 0;
    int lost = 0;      // on the server, not in the store
    int doubled = 0;   // rows beyond the first of one server message
    int foreign = 0;   // rows with a server id the server does not have in that room
    int unsent = 0;    // own rows the server never got (no server id)
    int wrongText = 0; // a row whose text differs from the server's
};

class TestSoakChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesEndEqualToTheServer();

private:
    void startClient(ClientRun& client);
    void onOutput(ClientRun& client);
    void killAndRestart(ClientRun& client);
    // Server messages of a client's room, by server id.
    QMap<qint64, QString> serverMessages(const ClientRun& client, const QString& room) const;
    // Read through the client's own store, as the program opens it.
    Comparison compareThroughStore(const ClientRun& client);
    // Whether the client's file (read beside the running client) has every server message yet.
    bool caughtUp(const ClientRun& client) const;
    // The sync point the client stored for a room ("none" when it has none).
    static QString storedSyncPoint(const ClientRun& client, const QString& room);

    ovtest::TestServer m_server;
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<ClientRun>> m_clients;
    QList<int> m_killPoints; // typed indices of the victim after which it is killed
    int m_kills = 0;
};

void TestSoakChat::startClient(ClientRun& client)
{
    client.process = std::make_unique<QProcess>();
    client.ready = false;
    client.idle = false;
    client.pending.clear();
    ++client.starts;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), client.profile);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(
        QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("*.debug=false;*.info=false;MessageSyncService.info=true;ChatWsService.info=true"));
    environment.insert(QString::fromLatin1(soak::kClientVariable), dumpJson(client.settings.toJson()));
    client.process->setProcessEnvironment(environment);
    client.process->setProgram(QCoreApplication::applicationFilePath());
    client.process->setArguments(test_registry::childArguments());
    client.process->setProcessChannelMode(QProcess::SeparateChannels);
    const QString errors = QDir(client.profile).filePath(QStringLiteral("client-%1.log").arg(client.starts));
    client.process->setStandardErrorFile(errors);
    ClientRun* run = &client;
    connect(client.process.get(), &QProcess::readyReadStandardOutput, this, [this, run] { onOutput(*run); });
    client.process->start();
}

void TestSoakChat::onOutput(ClientRun& client)
{
    client.pending += client.process->readAllStandardOutput();
    qsizetype end = 0;
    while ((end = client.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(client.pending.left(end));
        client.pending.remove(0, end + 1);
        if (line.startsWith(QLatin1String("scope "))) {
            client.scope = line.mid(6);
        } else if (line.startsWith(QLatin1String("db "))) {
            client.db = line.mid(3);
        } else if (line == QLatin1String("ready")) {
            client.ready = true;
        } else if (line.startsWith(QLatin1String("sync "))) {
            const QString rest = line.mid(5);
            client.syncState.insert(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
        } else if (line == QLatin1String("idle")) {
            client.idle = true;
        } else if (line.startsWith(QLatin1String("typed "))) {
            client.lastTyped = line.mid(6).toInt();
            client.idle = false;
            // The victim dies in the middle of its work: right after a message was typed.
            if (&client == m_clients.front().get() && !m_killPoints.isEmpty() &&
                client.lastTyped >= m_killPoints.first()) {
                m_killPoints.removeFirst();
                ClientRun* run = &client;
                QTimer::singleShot(0, this, [this, run] { killAndRestart(*run); });
                return;
            }
        }
    }
}

void TestSoakChat::killAndRestart(ClientRun& client)
{
    disconnect(client.process.get(), nullptr, this, nullptr);
    ::kill(pid_t(client.process->processId()), SIGKILL);
    client.process->waitForFinished(10000);
    ++m_kills;
    client.settings.firstIndex = client.lastTyped + 1;
    startClient(client);
}

QMap<qint64, QString> TestSoakChat::serverMessages(const ClientRun& client, const QString& room) const
{
    QMap<qint64, QString> out;
    const QString key = ovtest::TestData::conversationKey(client.uid, room);
    for (const ovtest::TestMessage& message : const_cast<ovtest::TestServer&>(m_server).data().messages(key))
        out.insert(message.mid, message.content);
    return out;
}

bool TestSoakChat::caughtUp(const ClientRun& client) const
{
    if (client.db.isEmpty()) return false;
    try {
        SqliteDatabase db(client.db, SqliteDatabase::Mode::readOnly);
        db.execute("PRAGMA busy_timeout = 10000");
        for (const QString& room : client.settings.rooms) {
            QSet<qint64> stored;
            SqliteStatement rows =
                db.prepare("SELECT json_extract(payload, '$.mid') FROM messages WHERE room_id = ? AND "
                           "json_extract(payload, '$.mid') IS NOT NULL");
            rows.bind(1, room);
            while (rows.step())
                stored.insert(rows.int64(0));
            for (qint64 mid : serverMessages(client, room).keys()) {
                if (!stored.contains(mid)) return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QString TestSoakChat::storedSyncPoint(const ClientRun& client, const QString& room)
{
    try {
        SqliteDatabase db(client.db, SqliteDatabase::Mode::readOnly);
        SqliteStatement point = db.prepare("SELECT value FROM metadata WHERE key = ?");
        point.bind(1, QStringLiteral("sync_seq:") + room);
        return point.step() ? point.text(0) : QStringLiteral("none");
    } catch (const std::exception& error) {
        return QStringLiteral("unreadable (%1)").arg(QString::fromUtf8(error.what()));
    }
}

Comparison TestSoakChat::compareThroughStore(const ClientRun& client)
{
    Comparison result;
    LocalMessageStore& store = LocalMessageStore::instance();
    qputenv("HOME", client.profile.toUtf8());
    store.resetForTests();
    store.configureScope(client.scope, client.uid);
    const std::optional<QString> path = QCoro::waitFor(store.databasePath());
    if (path != client.db) qWarning() << "the store opened" << path.value_or(QString()) << "not" << client.db;
    for (const QString& room : client.settings.rooms) {
        const QMap<qint64, QString> server = serverMessages(client, room);
        result.serverMessages += int(server.size());
        QMap<qint64, int> rows;
        for (const ChatMessage& message : QCoro::waitFor(store.loadAllMessages(room))) {
            if (!message.mid) {
                ++result.unsent;
                continue;
            }
            if (!server.contains(*message.mid)) {
                ++result.foreign;
                continue;
            }
            if (++rows[*message.mid] > 1) ++result.doubled;
            if (message.text != server.value(*message.mid)) ++result.wrongText;
        }
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            if (rows.contains(it.key())) continue;
            ++result.lost;
            const ovtest::TestMessage* lost = m_server.data().message(it.key());
            report(QStringLiteral("soak: %1 lost in %2 seq %3 (mid %4, sender %5, client id %6, \"%7\"); "
                                  "its sync point %8; its sync state: %9")
                       .arg(client.settings.username, room)
                       .arg(lost ? lost->seq : -1)
                       .arg(it.key())
                       .arg(lost ? lost->senderUid : -1)
                       .arg(lost ? lost->clientMid : QString(), it.value(), storedSyncPoint(client, room),
                            client.syncState.value(room, QStringLiteral("not reported"))));
        }
    }
    store.resetForTests();
    return result;
}

void TestSoakChat::storesEndEqualToTheServer()
{
    const Plan plan = Plan::fromEnvironment();
    QVERIFY(m_home.isValid());
    // The profiles and the clients' logs stay for a look unless the run passes.
    m_home.setAutoRemove(false);
    report(QStringLiteral("soak: client profiles and logs in ") + m_home.path());
    QStandardPaths::setTestModeEnabled(true); // as in the clients: their files are found where they put them
    QElapsedTimer clock;
    clock.start();

    // --- the server: users, rooms, one first message in each private room ----
    QVERIFY(m_server.start({0, 0, false}));
    std::mt19937 random(plan.seed);
    QList<qint64> uids;
    for (int i = 0; i < plan.clients; ++i) {
        const qint64 uid = m_server.addUser(QStringLiteral("soak%1").arg(i), QStringLiteral("soak-password-%1").arg(i));
        QVERIFY(uid > 0);
        uids << uid;
    }
    QMap<qint64, QStringList> roomsOf;
    int rooms = 0;
    for (int a = 0; a < plan.clients && rooms < plan.rooms; ++a) {
        for (int b = a + 1; b < plan.clients && rooms < plan.rooms; ++b) {
            roomsOf[uids[a]] << QStringLiteral("U%1").arg(uids[b]);
            roomsOf[uids[b]] << QStringLiteral("U%1").arg(uids[a]);
            ovtest::TestMessage first;
            first.room = QStringLiteral("U%1").arg(uids[b]);
            first.senderUid = uids[a];
            first.content = QStringLiteral("hello from %1").arg(a);
            QVERIFY(m_server.data().addMessage(first) > 0);
            ++rooms;
        }
    }
    const int firstGroupRoom = rooms;
    QString sharedRoom;
    for (; rooms < plan.rooms; ++rooms) {
        ovtest::TestGroup group;
        group.groupname = QStringLiteral("soak room %1").arg(rooms);
        // The first group has every client: their shared client ids meet there.
        const bool everyone = group.groupname.endsWith(QStringLiteral(" %1").arg(firstGroupRoom));
        for (qint64 uid : std::as_const(uids)) {
            if (everyone || group.members.size() < 2 || random() % 3 != 0) group.members << uid;
        }
        std::shuffle(group.members.begin(), group.members.end(), random);
        group.ownerUid = group.members.first();
        const qint64 gid = m_server.data().addGroup(group);
        QVERIFY(gid > 0);
        if (sharedRoom.isEmpty()) sharedRoom = QStringLiteral("G%1").arg(gid);
        for (qint64 uid : std::as_const(group.members))
            roomsOf[uid] << QStringLiteral("G%1").arg(gid);
    }
    ovtest::WsServer::Chaos chaos;
    chaos.seed = plan.seed;
    chaos.failAck = plan.failAck;
    chaos.withholdAck = plan.withholdAck;
    chaos.dropSocket = plan.dropSocket;
    m_server.ws().setChaos(chaos);

    // --- the clients ---------------------------------------------------------
    const int quota = (plan.messages + plan.clients - 1) / plan.clients;
    for (int i = 0; i < plan.clients; ++i) {
        auto client = std::make_unique<ClientRun>();
        client->uid = uids[i];
        client->profile = m_home.filePath(QStringLiteral("client%1").arg(i));
        QVERIFY(QDir().mkpath(client->profile));
        client->settings.host = QStringLiteral("127.0.0.1");
        client->settings.apiPort = m_server.httpPort();
        client->settings.username = QStringLiteral("soak%1").arg(i);
        client->settings.password = QStringLiteral("soak-password-%1").arg(i);
        client->settings.rooms = roomsOf.value(uids[i]);
        client->settings.firstIndex = 0;
        client->settings.lastIndex = quota;
        client->settings.intervalMs = plan.intervalMs;
        client->settings.seed = plan.seed + quint32(i);
        client->settings.sharedRoom = sharedRoom;
        client->settings.sharedEvery = plan.sharedEvery;
        m_clients.push_back(std::move(client));
    }
    for (int k = 1; k <= plan.kills; ++k)
        m_killPoints << quota * k / (plan.kills + 1);
    for (const auto& client : m_clients)
        startClient(*client);

    const auto everyClient = [&](const std::function<bool(const ClientRun&)>& test) {
        return std::all_of(m_clients.cbegin(), m_clients.cend(), [&](const auto& c) { return test(*c); });
    };
    const auto describe = [&] {
        QStringList out;
        for (const auto& c : m_clients)
            out << QStringLiteral("%1: typed %2 ready %3 idle %4 running %5")
                       .arg(c->settings.username)
                       .arg(c->lastTyped)
                       .arg(c->ready)
                       .arg(c->idle)
                       .arg(c->process->state() == QProcess::Running);
        return out.join(QStringLiteral("; ")).toUtf8();
    };
    const int typingBudgetMs = 120000 + quota * plan.intervalMs * 20;
    QVERIFY2(QTest::qWaitFor([&] { return everyClient([&](const ClientRun& c) { return c.lastTyped >= quota - 1; }); },
                             typingBudgetMs),
             describe().constData());
    QVERIFY2(QTest::qWaitFor([&] { return everyClient([](const ClientRun& c) { return c.idle; }); }, 180000),
             describe().constData());

    // --- catching up: the faults end, every socket drops once more, and each
    // client reconnects and synchronises by itself --------------------------
    const ovtest::WsServer::ChaosCounts faults = m_server.ws().chaosCounts();
    m_server.ws().setChaos(std::nullopt);
    m_server.ws().dropConnections();
    // On a time-out the comparison below still runs: it says what is missing where.
    const bool caught =
        QTest::qWaitFor([&] { return everyClient([&](const ClientRun& c) { return caughtUp(c); }); }, 180000);
    for (const auto& client : m_clients) {
        client->process->write("quit\n");
        client->process->closeWriteChannel();
    }
    for (const auto& client : m_clients) {
        const bool finished = client->process->waitForFinished(30000);
        onOutput(*client); // its last lines, the sync states among them
        const QByteArray ended =
            QStringLiteral("%1 (start %2) did not end cleanly: %3, exit %4 (its log: %5)")
                .arg(client->settings.username)
                .arg(client->starts)
                .arg(!finished                                              ? QStringLiteral("still running")
                     : client->process->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                            : QStringLiteral("ended"))
                .arg(client->process->exitCode())
                .arg(QDir(client->profile).filePath(QStringLiteral("client-%1.log").arg(client->starts)))
                .toUtf8();
        QVERIFY2(finished && client->process->exitStatus() == QProcess::NormalExit && client->process->exitCode() == 0,
                 ended.constData());
    }

    // --- the comparison ---------------------------------------------------------
    // The server keeps one message per client id, over both of its doors.
    QSet<QPair<qint64, QString>> clientIds;
    int serverDoubled = 0;
    QHash<QString, QSet<qint64>> sendersOfClientId;
    int serverTotal = 0;
    QSet<QString> counted;
    for (const auto& client : m_clients) {
        for (const QString& room : client->settings.rooms) {
            const QString key = ovtest::TestData::conversationKey(client->uid, room);
            if (counted.contains(key)) continue;
            counted.insert(key);
            for (const ovtest::TestMessage& message : m_server.data().messages(key)) {
                ++serverTotal;
                if (message.clientMid.isEmpty()) continue;
                const QPair<qint64, QString> id{message.senderUid, message.clientMid};
                if (clientIds.contains(id)) ++serverDoubled;
                clientIds.insert(id);
                sendersOfClientId[message.clientMid].insert(message.senderUid);
            }
        }
    }
    QCOMPARE(serverDoubled, 0);
    const auto sharedIds = std::count_if(sendersOfClientId.cbegin(), sendersOfClientId.cend(),
                                         [](const QSet<qint64>& senders) { return senders.size() > 1; });
    QCOMPARE(m_kills, plan.kills);

    int lost = 0;
    int doubled = 0;
    int wrongText = 0;
    for (const auto& client : m_clients) {
        const Comparison c = compareThroughStore(*client);
        report(QStringLiteral("soak: %1 (uid %2, %3 rooms, %4 starts): server %5, lost %6, doubled %7, "
                              "foreign %8, unsent %9, wrong text %10")
                   .arg(client->settings.username)
                   .arg(client->uid)
                   .arg(client->settings.rooms.size())
                   .arg(client->starts)
                   .arg(c.serverMessages)
                   .arg(c.lost)
                   .arg(c.doubled)
                   .arg(c.foreign)
                   .arg(c.unsent)
                   .arg(c.wrongText));
        lost += c.lost;
        doubled += c.doubled + c.foreign;
        wrongText += c.wrongText;
        SqliteDatabase db(client->db, SqliteDatabase::Mode::readOnly);
        SqliteStatement check = db.prepare("PRAGMA integrity_check");
        QVERIFY(check.step());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
    }
    report(QStringLiteral("soak: %1 messages on the server (%2 typed), %3 clients, %4 rooms, "
                          "%5 socket drops (+1 for all at the end), %6 withheld and %7 failed acks, "
                          "%8 kills, %9 client ids shared by senders, %10 lost, %11 doubled, integrity ok, %12 s")
               .arg(serverTotal)
               .arg(quota * plan.clients)
               .arg(plan.clients)
               .arg(counted.size())
               .arg(faults.drops)
               .arg(faults.withheldAcks)
               .arg(faults.failedAcks)
               .arg(m_kills)
               .arg(sharedIds)
               .arg(lost)
               .arg(doubled)
               .arg(clock.elapsed() / 1000));
    QCOMPARE(lost, 0);
    QCOMPARE(doubled, 0);
    QCOMPARE(wrongText, 0);
    QVERIFY(caught);
    QVERIFY(serverTotal >= quota * plan.clients * 9 / 10);
    m_home.setAutoRemove(true);
}

} // namespace

ORVANE_TEST_MAIN_OR_CHILD(QApplication, TestSoakChat, soak::kClientVariable, soak::runClient)

#include "tst_soak_chat.moc"
