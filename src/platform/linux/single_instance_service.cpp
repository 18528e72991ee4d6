#include "platform/linux/single_instance_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "SingleInstanceService")

SingleInstanceService::SingleInstanceService(QString endpoint, QObject* parent)
    : QObject(parent), m_endpoint(endpoint.isEmpty() ? defaultEndpoint() : std::move(endpoint))
{}

SingleInstanceService::~SingleInstanceService()
{
    dispose();
}

QString SingleInstanceService::defaultEndpoint()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return QDir(runtime).filePath(QStringLiteral("orvane-client.instance"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("orvane-client-%1.instance").arg(::getuid()));
}

bool SingleInstanceService::isListening() const
{
    return _server && _server->isListening();
}

// Connects to a running instance; when one answers, sends the show request and
// waits for its acknowledgement.
SingleInstanceService::ProbeResult SingleInstanceService::probe()
{
    QLocalSocket socket;
    socket.connectToServer(m_endpoint);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
        case QLocalSocket::SocketTimeoutError:
        case QLocalSocket::PeerClosedError:
            break; // nobody listens: the normal case of a first instance
        default:
            qCWarning(lcSingleInstance).noquote() << "Single instance probe failed: " + socket.errorString();
        }
        return ProbeResult::NoListener;
    }
    socket.write(kShowRequest, qsizetype(sizeof(kShowRequest) - 1));
    socket.flush();

    // Only the whole acknowledgement counts; an echo of the request, other
    // bytes or a closed connection do not.
    const QByteArray expected(kShowAcknowledgement);
    QByteArray reply;
    const QDeadlineTimer deadline(kAcknowledgeTimeoutMs);
    while (reply.size() < expected.size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        reply += socket.read(expected.size() - reply.size());
    }
    reply += socket.read(expected.size() - reply.size());
    socket.abort();
    return reply == expected ? ProbeResult::Acknowledged : ProbeResult::NotAcknowledged;
}

// Called once nobody answered on the endpoint.
SingleInstanceService::ListenResult SingleInstanceService::listen()
{
    // A socket file that nobody answered on was left by an instance that ended
    // without closing it; the new listener replaces it.
    if (QFileInfo::exists(m_endpoint))
        qCInfo(lcSingleInstance).noquote()
            << QStringLiteral("Taking over the stale single-instance socket %1.").arg(m_endpoint);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool ok = server->listen(m_endpoint);
    if (!ok && server->serverError() == QAbstractSocket::AddressInUseError) {
        // An instance that started at the same moment got here first, or the
        // stale file could not be replaced in one step. Only a socket that
        // nobody listens on may be removed.
        switch (probe()) {
        case ProbeResult::Acknowledged:
            delete server;
            return ListenResult::TakenByPrimary;
        case ProbeResult::NotAcknowledged:
            delete server;
            return ListenResult::HeldByUnresponsivePeer;
        case ProbeResult::NoListener:
            break;
        }
        QLocalServer::removeServer(m_endpoint);
        ok = server->listen(m_endpoint);
    }
    if (!ok) {
        qCCritical(lcSingleInstance).noquote()
            << QStringLiteral("Failed to bind single-instance listener on %1 (possibly taken by another application, "
                              "single-instance guarantee is degraded): %2")
                   .arg(m_endpoint, server->errorString());
        delete server;
        return ListenResult::Failed;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* client = server->nextPendingConnection())
            _onClientConnected(client);
    });
    _server = server;
    qCInfo(lcSingleInstance).noquote()
        << QStringLiteral("Orvane single-instance listener started on %1.").arg(m_endpoint);
    return ListenResult::Listening;
}

bool SingleInstanceService::tryAcquireSingleInstance()
{
    if (isListening()) return true;
    ProbeResult found = probe();
    if (found == ProbeResult::NoListener) {
        switch (listen()) {
        case ListenResult::Listening:
        case ListenResult::Failed:
            return true;
        case ListenResult::TakenByPrimary:
            found = ProbeResult::Acknowledged;
            break;
        case ListenResult::HeldByUnresponsivePeer:
            found = ProbeResult::NotAcknowledged;
            break;
        }
    }
    if (found == ProbeResult::Acknowledged) {
        qCInfo(lcSingleInstance) << "Another Orvane instance is already running; notifying it to show the window.";
        return false;
    }
    // Something holds the socket but did not answer: a hung instance or another
    // program. Its socket is left alone; this process goes on without a listener.
    qCWarning(lcSingleInstance).noquote()
        << QStringLiteral("The listener on %1 did not acknowledge the show request; running as the only instance "
                          "(single-instance guarantee is degraded).")
               .arg(m_endpoint);
    return true;
}

void SingleInstanceService::_onClientConnected(QLocalSocket* client)
{
    client->setParent(this);
    connect(client, &QLocalSocket::readyRead, client, [this, client] {
        // Each chunk on its own, malformed UTF-8 replaced.
        const QByteArray chunk = client->readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(chunk);
        if (text.contains(QLatin1String(kShowRequest))) {
            qCInfo(lcSingleInstance) << "Received show-window signal from a second Orvane instance";
            _notifyShowWindow();
            // Lets the new process end: its request was handled here.
            client->write(kShowAcknowledgement, qsizetype(sizeof(kShowAcknowledgement) - 1));
            client->flush();
        }
    });
    connect(client, &QLocalSocket::errorOccurred, client, [client](QLocalSocket::LocalSocketError error) {
        if (error == QLocalSocket::PeerClosedError) return; // the normal end of a request
        qCWarning(lcSingleInstance).noquote() << "Single instance client error: " + client->errorString();
        client->abort();
    });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
}

void SingleInstanceService::_notifyShowWindow()
{
    if (onShowWindow) onShowWindow();
}

void SingleInstanceService::dispose()
{
    if (_server) {
        _server->close();
        delete _server.data();
    }
}
