// The single-instance guard over a per-user local socket: the hand-over to a
// running instance and its acknowledgement, listeners that never acknowledge,
// stale socket files, and a real second process started from this program.
#include "platform/linux/single_instance_service.h"
#include "platform/platform_services.h"
#include "platform/single_instance_channel.h"
#include "support/test_main_or_child.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Set in the environment of a copy of this program that plays the second start.
constexpr char kSecondStartVariable[] = "ORVANE_TEST_SECOND_START";
// The second start's exit status when it went on as the only instance.
constexpr int kRanAsOnlyInstance = 3;

// Every log line of this process, for the assertions on what was logged.
QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&logMutex);
        logLines << message;
    }
    if (previousHandler) previousHandler(type, context, message);
}

bool logged(const QString& line)
{
    QMutexLocker lock(&logMutex);
    return logLines.contains(line);
}

void clearLog()
{
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

// What a client sends, as raw bytes on one connection; answers what came back.
QByteArray sendRaw(const QString& endpoint, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    if (!socket.waitForConnected(1000)) return "not connected";
    QByteArray reply;
    if (!bytes.isEmpty()) {
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        // The running instance answers at once or not at all.
        if (socket.waitForReadyRead(1000)) reply = socket.readAll();
    }
    socket.disconnectFromServer();
    return reply;
}

// A process's own event loop in miniature: a thread whose loop serves a
// listener while the test thread blocks in a second start's probe.
class LoopThread : public QThread
{
public:
    explicit LoopThread(std::function<void()> setUp) : m_setUp(std::move(setUp)) {}
    ~LoopThread() override { end(); }
    // Ends the loop and runs the tear-down. A subclass whose tear-down reads its
    // own members calls this from its destructor, while those members still live.
    void end()
    {
        quit();
        wait();
    }
    void begin()
    {
        start();
        m_ready.acquire();
    }

protected:
    void run() override
    {
        m_setUp();
        m_ready.release();
        exec();
        m_tearDown();
    }
    std::function<void()> m_tearDown = [] {};

private:
    std::function<void()> m_setUp;
    QSemaphore m_ready;
};

// A running first instance on its own thread.
class RunningInstance : public LoopThread
{
public:
    explicit RunningInstance(const QString& endpoint)
        : LoopThread([this, endpoint] {
              m_service = new SingleInstanceService(endpoint);
              m_service->onShowWindow = [this] { ++shows; };
              listening = m_service->tryAcquireSingleInstance() && m_service->isListening();
          })
    {
        m_tearDown = [this] { delete m_service; };
        begin();
    }
    ~RunningInstance() override { end(); }
    std::atomic<int> shows{0};
    bool listening = false;

private:
    SingleInstanceService* m_service = nullptr;
};

// A listener that is not a running instance: it answers every connection's
// first data with reply (nothing when empty), and closes it when asked to.
class ForeignListener : public LoopThread
{
public:
    ForeignListener(const QString& endpoint, QByteArray reply, bool closeAfterData)
        : LoopThread([this, endpoint, reply, closeAfterData] {
              m_server = new QLocalServer();
              listening = m_server->listen(endpoint);
              QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this, reply, closeAfterData] {
                  while (QLocalSocket* client = m_server->nextPendingConnection()) {
                      QObject::connect(client, &QLocalSocket::readyRead, client, [client, reply, closeAfterData] {
                          client->readAll();
                          ++requests;
                          if (!reply.isEmpty()) client->write(reply);
                          client->flush();
                          if (closeAfterData) client->disconnectFromServer();
                      });
                  }
              });
          })
    {
        m_tearDown = [this] { delete m_server; };
        begin();
    }
    ~ForeignListener() override { end(); }
    bool listening = false;
    static inline std::atomic<int> requests{0};

private:
    QLocalServer* m_server = nullptr;
};

// A socket file as an instance that crashed leaves it: bound, nobody listening.
bool leaveStaleSocket(const QString& endpoint)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(endpoint);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFile::exists(endpoint);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After the test library's own handler is in place; lines still reach it.
    void initTestCase() { previousHandler = qInstallMessageHandler(recordMessage); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init() { clearLog(); }

    void firstInstanceListensAndSecondHandsOver()
    {
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        RunningInstance primary(endpoint);
        QVERIFY(primary.listening);
        QTRY_VERIFY(logged(QStringLiteral("Orvane single-instance listener started on %1.").arg(endpoint)));

        SingleInstanceService secondary(endpoint);
        QVERIFY(!secondary.tryAcquireSingleInstance());
        QVERIFY(!secondary.isListening());
        // The hand-over ended only after the running instance had shown its window.
        QCOMPARE(primary.shows.load(), 1);
        QVERIFY(logged(QStringLiteral("Received show-window signal from a second Orvane instance")));
        QVERIFY(logged(QStringLiteral("Another Orvane instance is already running; notifying it to show the window.")));

        // Every later start shows again.
        QVERIFY(!SingleInstanceService(endpoint).tryAcquireSingleInstance());
        QCOMPARE(primary.shows.load(), 2);
    }

    void requestsOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("shows");
        QTest::newRow("exact") << QByteArray("show_window") << 1;
        QTest::newRow("between other characters") << QByteArray("xx show_window yy") << 1;
        QTest::newRow("beside malformed UTF-8") << QByteArray("\xff\xfeshow_window") << 1;
        QTest::newRow("connect and close without data") << QByteArray() << 0;
        QTest::newRow("something else") << QByteArray("show_windo") << 0;
    }
    void requestsOnTheWire()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, shows);
        QTemporaryDir dir;
        RunningInstance primary(dir.filePath(QStringLiteral("instance")));
        QVERIFY(primary.listening);
        const QByteArray reply = sendRaw(dir.filePath(QStringLiteral("instance")), bytes);
        // Only a show request is acknowledged.
        QCOMPARE(reply, shows ? QByteArray(SingleInstanceService::kShowAcknowledgement) : QByteArray());
        QCOMPARE(primary.shows.load(), shows);
    }

    void requestBeforeTheCallbackIsSetIsStillAcknowledged()
    {
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        SingleInstanceService* service = nullptr;
        LoopThread primary([&] {
            service = new SingleInstanceService(endpoint);
            service->tryAcquireSingleInstance();
        });
        primary.begin();
        QVERIFY(!SingleInstanceService(endpoint).tryAcquireSingleInstance());
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    }

    // A listener that takes the request but does not acknowledge it does not
    // make a new start end: it goes on, as the only instance, and leaves the
    // other listener's socket alone.
    void listenerWithoutAcknowledgementDoesNotEndTheNewStart_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closeAfterData");
        QTest::newRow("silent") << QByteArray() << false;
        QTest::newRow("closes at once") << QByteArray() << true;
        QTest::newRow("echoes the request") << QByteArray("show_window") << false;
        QTest::newRow("part of the answer, then closes") << QByteArray("sho") << true;
        QTest::newRow("something else") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << true;
    }
    void listenerWithoutAcknowledgementDoesNotEndTheNewStart()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, closeAfterData);
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        ForeignListener::requests = 0;
        ForeignListener other(endpoint, reply, closeAfterData);
        QVERIFY(other.listening);

        SingleInstanceService second(endpoint);
        QVERIFY(second.tryAcquireSingleInstance());
        QVERIFY(!second.isListening());
        QVERIFY(ForeignListener::requests >= 1);
        QVERIFY(
            !logged(QStringLiteral("Another Orvane instance is already running; notifying it to show the window.")));
        QVERIFY(logged(QStringLiteral("The listener on %1 did not acknowledge the show request; running as the only "
                                      "instance (single-instance guarantee is degraded).")
                           .arg(endpoint)));
        QVERIFY(QFile::exists(endpoint)); // not taken over
    }

    // A socket file left by an instance that crashed answers nobody: the next
    // start takes its place instead of running without a listener, and later
    // starts hand over to it.
    void staleSocketOfACrashedInstanceIsTakenOver()
    {
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        QVERIFY(leaveStaleSocket(endpoint));

        RunningInstance primary(endpoint);
        QVERIFY(primary.listening);
        QTRY_VERIFY(logged(QStringLiteral("Taking over the stale single-instance socket %1.").arg(endpoint)));
        QVERIFY(!SingleInstanceService(endpoint).tryAcquireSingleInstance());
        QCOMPARE(primary.shows.load(), 1);
    }

    void unusableEndpointStillRunsAsPrimary()
    {
        QTemporaryDir dir;
        SingleInstanceService primary(dir.filePath(QStringLiteral("no/such/folder/instance")));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Failed to bind single-instance listener")));
        QVERIFY(primary.tryAcquireSingleInstance());
        QVERIFY(!primary.isListening());
    }

    void defaultEndpointIsPrivateToTheUser()
    {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty()) QSKIP("no runtime folder");
        QVERIFY(SingleInstanceService::defaultEndpoint().startsWith(runtime + QLatin1Char('/')));
    }

    // A real second start of the program, as a process of its own.
    void secondProcessHandsOverAndExitsZero();
    void secondProcessRunsOnWhenTheListenerNeverAcknowledges();

private:
    // The per-user endpoint that a process with this runtime folder uses.
    static QString endpointIn(const QTemporaryDir& runtime);
    static QProcess* startSecond(const QTemporaryDir& runtime, QObject* parent);
};

QString TestSingleInstance::endpointIn(const QTemporaryDir& runtime)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString endpoint = SingleInstanceService::defaultEndpoint();
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    return endpoint;
}

QProcess* TestSingleInstance::startSecond(const QTemporaryDir& runtime, QObject* parent)
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    // Its own runtime folder: parallel runs never meet on one socket.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process->setProcessEnvironment(environment);
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(test_registry::childArguments());
    process->start();
    return process;
}

void TestSingleInstance::secondProcessHandsOverAndExitsZero()
{
    QTemporaryDir runtime;
    SingleInstanceService primary(endpointIn(runtime));
    int shows = 0;
    primary.onShowWindow = [&] { ++shows; };
    QVERIFY(primary.tryAcquireSingleInstance());
    QVERIFY(primary.isListening());

    QProcess* second = startSecond(runtime, this);
    QVERIFY(second->waitForStarted(10000));
    // The loop of this, the first, process answers while the second one waits.
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
    const QByteArray output = second->readAllStandardError();
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QVERIFY2(second->exitCode() == 0, output.constData());
    QCOMPARE(shows, 1);
    QVERIFY(logged(QStringLiteral("Received show-window signal from a second Orvane instance")));
    QVERIFY(output.contains("Another Orvane instance is already running; notifying it to show the window."));
    delete second;
}

void TestSingleInstance::secondProcessRunsOnWhenTheListenerNeverAcknowledges()
{
    QTemporaryDir runtime;
    const QString endpoint = endpointIn(runtime);
    QLocalServer other; // accepts, reads, never answers
    QVERIFY(other.listen(endpoint));
    QByteArray received;
    connect(&other, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* client = other.nextPendingConnection())
            connect(client, &QLocalSocket::readyRead, client, [&received, client] { received += client->readAll(); });
    });

    QProcess* second = startSecond(runtime, this);
    QVERIFY(second->waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
    const QByteArray output = second->readAllStandardError();
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QVERIFY2(second->exitCode() == kRanAsOnlyInstance, output.constData());
    QCOMPARE(received, QByteArray("show_window"));
    QVERIFY(output.contains("did not acknowledge the show request; running as the only instance"));
    QVERIFY(!output.contains("Another Orvane instance is already running"));
    QVERIFY(other.isListening()); // its socket left alone
    delete second;
}

// The second start: the guard's decision, as the start-up takes it, and the
// exit status it leads to.
static int runSecondStart(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!PlatformServices::current().singleInstanceChannel().tryAcquireSingleInstance()) return 0;
    return kRanAsOnlyInstance;
}

ORVANE_TEST_MAIN_OR_CHILD(QCoreApplication, TestSingleInstance, kSecondStartVariable, runSecondStart)

#include "tst_shell_single_instance.moc"
