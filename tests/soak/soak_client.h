#pragma once

// One chat client of the soak run, as its own process: it signs in to the test
// server with the program's own services (session, API client, socket, sync,
// conversation model, message store under its profile folder), opens a
// conversation view for each of its rooms and types messages into them at a
// steady pace, as a user would; a message the client gave up on is sent again
// with the view's own retry. Started by the soak driver with its settings in
// the environment variable kClientVariable; talks back through standard output,
// one line each: "scope <server key>", "db <path>", "ready", "typed <n>", "idle".
// A line "quit" on standard input ends it, after a line "sync <room> ..." for
// each room with the synchronisation's view of it.
//
// Header only: the soak program's single source file includes it.

#include "api/ov_api_client.h"
#include "base/ov_json.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/conversation_screens.h"
#include "models/server_info.h"
#include "models/settings_service.h"
#include "platform/memory_secure_store.h"
#include "session/auth_state.h"
#include "session/secure_credentials.h"
#include "session/session_clock.h"
#include "storage/local_message_store.h"
#include "support/chat_data_fixture.h"
#include "support/signed_in_session.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace soak {

inline constexpr const char* kClientVariable = "ORVANE_SOAK_CLIENT";

// What the driver tells one client process.
struct ClientSettings {
    QString host;        // the server's address
    quint16 apiPort = 0; // its HTTP port
    QString username;
    QString password;
    QStringList rooms;       // "U<peer>" and "G<gid>"
    int firstIndex = 0;      // the number of the first message this process types
    int lastIndex = 0;       // one past the number of its last message
    int intervalMs = 20;     // between two typed messages
    int ackTimeoutMs = 1500; // the views' wait for an acknowledgement before the HTTP send
    quint32 seed = 1;
    // Every sharedEvery-th typed message is followed by one more into sharedRoom (a
    // group of every client) under a client id that every client uses for that
    // number: client ids are the sending time in microseconds, so two senders can
    // pick the same one, and here they do.
    QString sharedRoom;
    int sharedEvery = 0;

    OvJson toJson() const
    {
        OvJson rooms = OvJson::array();
        for (const QString& room : this->rooms)
            rooms.push_back(toStd(room));
        return OvJson{{"host", toStd(host)},
                      {"apiPort", apiPort},
                      {"username", toStd(username)},
                      {"password", toStd(password)},
                      {"rooms", rooms},
                      {"firstIndex", firstIndex},
                      {"lastIndex", lastIndex},
                      {"intervalMs", intervalMs},
                      {"ackTimeoutMs", ackTimeoutMs},
                      {"seed", seed},
                      {"sharedRoom", toStd(sharedRoom)},
                      {"sharedEvery", sharedEvery}};
    }

    static ClientSettings fromJson(const OvJson& json)
    {
        ClientSettings settings;
        settings.host = fromStd(json.at("host").get<std::string>());
        settings.apiPort = json.at("apiPort").get<quint16>();
        settings.username = fromStd(json.at("username").get<std::string>());
        settings.password = fromStd(json.at("password").get<std::string>());
        for (const OvJson& room : json.at("rooms"))
            settings.rooms.append(fromStd(room.get<std::string>()));
        settings.firstIndex = json.at("firstIndex").get<int>();
        settings.lastIndex = json.at("lastIndex").get<int>();
        settings.intervalMs = json.at("intervalMs").get<int>();
        settings.ackTimeoutMs = json.at("ackTimeoutMs").get<int>();
        settings.seed = json.at("seed").get<quint32>();
        settings.sharedRoom = fromStd(json.at("sharedRoom").get<std::string>());
        settings.sharedEvery = json.at("sharedEvery").get<int>();
        return settings;
    }
};

// The text of a typed message: who typed it and its number (unique in the run).
inline QString messageText(const QString& username, int index)
{
    return QStringLiteral("soak %1 #%2").arg(username).arg(index);
}

// The client id every client sends its shared message number `index` under.
inline QString sharedClientMid(int index)
{
    return QStringLiteral("c%1").arg(1'700'000'000'000'000LL + index);
}

class Client : public QObject
{
public:
    explicit Client(ClientSettings settings) : m_settings(std::move(settings)), m_random(m_settings.seed) {}

    // Signs in and opens the rooms; false (and a line on standard error) when that fails.
    bool start()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString profile = QDir::homePath();
        SettingsService::instance().resetForTests(QDir(profile).filePath(QStringLiteral("preferences.json")));
        SettingsService::instance().init();
        ServerInfo entry;
        entry.displayName = QStringLiteral("Soak server");
        entry.address = m_settings.host;
        entry.apiPort = QString::number(m_settings.apiPort);
        entry.tcpPort = QStringLiteral("21474");
        SettingsService::instance().setStringList(QStringLiteral("serversV2"), {dumpJson(entry.toJson())});
        SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), 0);
        OvApiClient::instance().transport().invalidateCache();
        // A machine without a secret service: the password is typed in at every start.
        SecureCredentials::instance().resetForTests(std::make_unique<MemorySecureStore>());
        ChatMessageSender::setAckTimeout(std::chrono::milliseconds(m_settings.ackTimeoutMs));

        QCoro::waitFor(AuthState::instance().init());
        const std::optional<QString> error =
            QCoro::waitFor(AuthState::instance().login(m_settings.username, m_settings.password));
        if (error || !AuthState::instance().isSignedIn()) {
            std::fprintf(stderr, "soak client: sign-in failed: %s\n", qPrintable(error.value_or(QStringLiteral("?"))));
            return false;
        }
        const std::optional<LocalMessageScope> scope = LocalMessageStore::instance().currentScope();
        const std::optional<QString> path = QCoro::waitFor(LocalMessageStore::instance().databasePath());
        if (!scope || !path) {
            std::fprintf(stderr, "soak client: no message store\n");
            return false;
        }
        say("scope " + scope->serverKey);
        say("db " + *path);
        SessionFoundation foundation = testSessionFoundation(SessionClock::system());
        foundation.connectivity = &m_connectivity;
        testSessions().begin(foundation);
        QCoro::waitFor(ChatDataService::instance().init());
        QCoro::waitFor(testSessions().ws()->connect()); // the client reconnects by itself when this fails

        registerConversationScreens(testSessions());
        for (const QString& room : std::as_const(m_settings.rooms)) {
            auto screen = std::make_unique<ChatDetailScreen>(room, chatDetailServices(testSessions()));
            screen->resize(360, 420);
            screen->show();
            m_screens.push_back(std::move(screen));
        }
        const bool loaded = QTest::qWaitFor(
            [&] {
                return std::all_of(m_screens.cbegin(), m_screens.cend(),
                                   [](const auto& screen) { return screen->controller()->newestPageLoaded(); });
            },
            60000);
        if (!loaded) {
            std::fprintf(stderr, "soak client: a conversation did not open\n");
            return false;
        }

        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readCommand(); });
        m_typing.setInterval(m_settings.intervalMs);
        connect(&m_typing, &QTimer::timeout, this, [this] { typeNext(); });
        m_watch.setInterval(250);
        connect(&m_watch, &QTimer::timeout, this, [this] { watch(); });
        m_next = m_settings.firstIndex;
        say(QStringLiteral("ready"));
        m_typing.start();
        m_watch.start();
        return true;
    }

    ~Client() override
    {
        m_screens.clear();
        testSessions().end(); // says goodbye to the server
    }

private:
    static void say(const QString& line)
    {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    }

    void readCommand()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // "quit", or the driver went away.
        if (n <= 0 || QByteArray(buffer, int(n)).contains("quit")) {
            m_stdin->setEnabled(false);
            reportSyncState();
            QCoreApplication::quit();
        }
    }

    // The synchronisation's view of each room, one line a room, so that the
    // driver can say how a client came to miss a message.
    void reportSyncState() const
    {
        const MessageSyncService* running = testSessions().messageSync();
        if (!running) return;
        const MessageSyncService& sync = *running;
        const auto list = [](const QList<qint64>& seqs) -> QString {
            QStringList parts;
            for (qint64 seq : seqs)
                parts << QString::number(seq);
            return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
        };
        for (const QString& room : m_settings.rooms) {
            const std::optional<qint64> last = sync.lastSeqOf(room);
            say(QStringLiteral("sync %1 last %2 queued %3 forgotten %4 retries %5%6")
                    .arg(room, last ? QString::number(*last) : QStringLiteral("none"),
                         list(sync.queuedMissingFor(room)), list(sync.forgottenFor(room)))
                    .arg(sync.retryCountFor(room))
                    .arg(sync.isSyncingFor(room) ? QStringLiteral(" syncing") : QString()));
        }
    }

    void typeNext()
    {
        if (m_next >= m_settings.lastIndex) {
            m_typing.stop();
            return;
        }
        std::uniform_int_distribution<int> pick(0, int(m_screens.size()) - 1);
        ChatDetailScreen& screen = *m_screens.at(size_t(pick(m_random)));
        screen.setComposerText(messageText(m_settings.username, m_next));
        screen.sendMessage();
        // The optimistic row is in the model as soon as the send starts.
        for (const ChatMessage& message :
             ChatDataService::instance().history().getMessages(screen.controller()->roomId())) {
            if (message.isMe && message.clientMid && message.text == messageText(m_settings.username, m_next))
                m_typed.insert(*message.clientMid);
        }
        if (m_settings.sharedEvery > 0 && m_next % m_settings.sharedEvery == 0 && m_settings.sharedRoom.size() > 1) {
            testSessions().ws()->sendGroupTextMessage(
                m_settings.sharedRoom.mid(1).toLongLong(),
                QStringLiteral("soak %1 shared #%2").arg(m_settings.username).arg(m_next), sharedClientMid(m_next), -1);
        }
        say(QStringLiteral("typed %1").arg(m_next));
        ++m_next;
    }

    // Failed messages are sent again (the retry a user taps); once everything
    // typed is confirmed the driver hears "idle".
    void watch()
    {
        bool settled = m_next >= m_settings.lastIndex;
        for (const auto& screen : m_screens) {
            if (!screen->failedMessages().isEmpty()) {
                settled = false;
                if (!m_retrying.contains(screen.get())) retry(screen.get());
            }
            for (const ChatMessage& message :
                 ChatDataService::instance().history().getMessages(screen->controller()->roomId())) {
                if (!message.clientMid || !m_typed.contains(*message.clientMid)) continue;
                if (message.status != MessageStatus::sent && message.status != MessageStatus::delivered)
                    settled = false;
            }
        }
        if (settled && !m_saidIdle) say(QStringLiteral("idle"));
        m_saidIdle = settled;
    }

    QCoro::Task<> retry(ChatDetailScreen* screen)
    {
        QPointer<ChatDetailScreen> guard(screen);
        m_retrying.insert(screen);
        co_await screen->controller()->retryAll(screen->failedMessages());
        if (guard) m_retrying.remove(screen);
    }

    ClientSettings m_settings;
    std::mt19937 m_random;
    chatdata::SteadyConnectivity m_connectivity;
    std::vector<std::unique_ptr<ChatDetailScreen>> m_screens;
    QSet<QString> m_typed; // client ids of the messages typed by this process
    QSet<ChatDetailScreen*> m_retrying;
    QSocketNotifier* m_stdin = nullptr;
    QTimer m_typing;
    QTimer m_watch;
    int m_next = 0;
    bool m_saidIdle = false;
};

// The main function of a client process: its settings come from the environment.
inline int runClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::optional<OvJson> json = parseJson(qEnvironmentVariable(kClientVariable));
    if (!json || !json->is_object()) {
        std::fprintf(stderr, "soak client: no settings\n");
        return 2;
    }
    Client client(ClientSettings::fromJson(*json));
    if (!client.start()) return 1;
    return app.exec();
}

} // namespace soak
