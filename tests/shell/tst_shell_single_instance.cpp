// The single-instance guard over a per-user local socket.
#include "shell/single_instance_service.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a client sends, as raw bytes on one connection.
void sendRaw(const QString& endpoint, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    QVERIFY(socket.waitForConnected(1000));
    if (!bytes.isEmpty()) {
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(1000));
    }
    socket.disconnectFromServer();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstInstanceListensAndSecondAsksItToShow()
    {
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        SingleInstanceService primary(endpoint);
        int shows = 0;
        primary.onShowWindow = [&] { ++shows; };
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^Orvane single-instance listener started on ")));
        QVERIFY(primary.tryAcquireSingleInstance());
        QVERIFY(primary.isListening());

        SingleInstanceService secondary(endpoint);
        QTest::ignoreMessage(QtInfoMsg, "Another Orvane instance is already running; notifying it to show the window.");
        QVERIFY(!secondary.tryAcquireSingleInstance());
        QVERIFY(!secondary.isListening());
        QTest::ignoreMessage(QtInfoMsg, "Received show-window signal from a second Orvane instance");
        QTRY_COMPARE(shows, 1);

        // Every later request shows again.
        QVERIFY(!SingleInstanceService(endpoint).tryAcquireSingleInstance());
        QTRY_COMPARE(shows, 2);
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
        SingleInstanceService primary(dir.filePath(QStringLiteral("instance")));
        int count = 0;
        primary.onShowWindow = [&] { ++count; };
        QVERIFY(primary.tryAcquireSingleInstance());
        sendRaw(primary.endpoint(), bytes);
        // A plain request afterwards tells when both connections were handled.
        sendRaw(primary.endpoint(), QByteArray("show_window"));
        QTRY_COMPARE(count, shows + 1);
        QTest::qWait(50);
        QCOMPARE(count, shows + 1);
    }

    void requestBeforeTheCallbackIsSetDoesNothing()
    {
        QTemporaryDir dir;
        SingleInstanceService primary(dir.filePath(QStringLiteral("instance")));
        QVERIFY(primary.tryAcquireSingleInstance());
        QVERIFY(!SingleInstanceService(primary.endpoint()).tryAcquireSingleInstance());
        QTest::qWait(50); // handled without a callback
        QVERIFY(primary.isListening());
    }

    // A socket file left by an instance that crashed answers nobody: the next
    // start takes its place instead of running without a listener.
    void staleSocketOfACrashedInstanceIsReplaced()
    {
        QTemporaryDir dir;
        const QString endpoint = dir.filePath(QStringLiteral("instance"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(endpoint);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd); // bound, never listening, file left behind
        QVERIFY(QFile::exists(endpoint));

        SingleInstanceService primary(endpoint);
        QVERIFY(primary.tryAcquireSingleInstance());
        QVERIFY(primary.isListening());
        int shows = 0;
        primary.onShowWindow = [&] { ++shows; };
        QVERIFY(!SingleInstanceService(endpoint).tryAcquireSingleInstance());
        QTRY_COMPARE(shows, 1);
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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_shell_single_instance.moc"
