/*
 * Keeps one instance per user by means of a local socket. tryAcquireSingleInstance() first probes
 * the endpoint; an instance that answers is sent the show request and the caller is told to stand
 * down. When nobody answers, listen() binds the endpoint, and from then on incoming clients go
 * through _onClientConnected(), which runs onShowWindow when the request arrives. probe() blocks
 * the calling thread while it waits, whereas the listening side works through signals and needs a
 * running event loop.
 */
#include "shell/single_instance_service.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "SingleInstanceService")

SingleInstanceService& SingleInstanceService::instance()
{
    // Created on first use and not deleted, so the destructor does not run for this object at
    // exit; call dispose() to close the socket earlier.
    static SingleInstanceService* service = new SingleInstanceService();
    return *service;
}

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
    // The temp directory is shared between users, so the user id keeps their endpoints apart: uid
    // 1000 gets orvane-client-1000.instance.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("orvane-client-%1.instance").arg(::getuid()));
}

bool SingleInstanceService::isListening() const
{
    return _server && _server->isListening();
}

// Connects to a running instance; when one answers, sends the show request.
bool SingleInstanceService::probe()
{
    QLocalSocket socket;
    socket.connectToServer(m_endpoint, QIODevice::WriteOnly);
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
        return false;
    }
    // The length leaves out the terminating zero of the request string.
    socket.write(kShowRequest, qsizetype(sizeof(kShowRequest) - 1));
    socket.flush();
    // The socket is a local variable, so the bytes have to leave before it is closed and destroyed
    // at the end of this function.
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

SingleInstanceService::ListenResult SingleInstanceService::listen()
{
    auto* server = new QLocalServer(this);
    // Limits access to the socket to the user who runs this process.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool ok = server->listen(m_endpoint);
    if (!ok && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Either an instance that started at the same moment got here first, or
        // the socket file of an instance that ended without closing it is left.
        // Only a socket that nobody answers on may be replaced.
        if (probe()) {
            delete server;
            return ListenResult::TakenByPrimary;
        }
        // On Unix the leftover file keeps the name occupied, so binding fails until it is removed.
        // The second attempt can still fail and then ends in the branch below.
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
        // One signal may stand for several waiting connections, so the queue is emptied.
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
    // ListenResult::Failed falls through to true: without a listener the program still starts,
    // only without the guard.
    if (probe() || listen() == ListenResult::TakenByPrimary) {
        qCInfo(lcSingleInstance) << "Another Orvane instance is already running; notifying it to show the window.";
        return false;
    }
    return true;
}

void SingleInstanceService::_onClientConnected(QLocalSocket* client)
{
    // A pending connection starts as a child of the server; under this parent it survives the
    // deletion of the server in dispose().
    client->setParent(this);
    connect(client, &QLocalSocket::readyRead, client, [this, client] {
        // Each chunk on its own, malformed UTF-8 replaced.
        const QByteArray chunk = client->readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(chunk);
        if (text.contains(QLatin1String(kShowRequest))) {
            qCInfo(lcSingleInstance) << "Received show-window signal from a second Orvane instance";
            _notifyShowWindow();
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
        // Deleting the server clears the guarded pointer, so a second dispose(), such as the one
        // from the destructor, does nothing.
        delete _server.data();
    }
}
