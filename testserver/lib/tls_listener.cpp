/*
 * Holds each accepted connection back until its ClientHello can be read, then passes it on as a
 * server-side QSslSocket. peek() looks at the bytes without consuming them, reports the server
 * name, and either waits, gives up or calls handOver(). Until then m_pending tracks the raw
 * descriptor, which this class owns and must close itself.
 */
#include "tls_listener.h"

#include "client_hello.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTlsListener, "TlsListener")

namespace ovtest {

TlsListener::TlsListener(QObject* parent) : QTcpServer(parent) {}

TlsListener::~TlsListener()
{
    abortPending();
}

// Replaces the QTcpServer default, so nothing enters its own pending queue; connections come out
// through tlsConnection instead.
void TlsListener::incomingConnection(qintptr descriptor)
{
    Pending pending;
    pending.startedMs = QDateTime::currentMSecsSinceEpoch();
    pending.notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(pending.notifier, &QSocketNotifier::activated, this, [this, descriptor] { peek(descriptor); });
    pending.retry = new QTimer(this);
    pending.retry->setSingleShot(true);
    pending.retry->setInterval(10);
    connect(pending.retry, &QTimer::timeout, this, [this, descriptor] { peek(descriptor); });
    m_pending.insert(descriptor, pending);
}

void TlsListener::peek(qintptr descriptor)
{
    const auto it = m_pending.constFind(descriptor);
    if (it == m_pending.constEnd()) return;
    QByteArray buffer(MaxHelloBytes, Qt::Uninitialized);
    // MSG_PEEK leaves the bytes in the socket, because the TLS handshake has to read the same
    // hello again.
    const ssize_t received = ::recv(static_cast<int>(descriptor), buffer.data(), static_cast<size_t>(buffer.size()),
                                    MSG_PEEK | MSG_DONTWAIT);
    if (received == 0) {
        abandon(descriptor); // closed before saying anything
        return;
    }
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) abandon(descriptor);
        return;
    }
    buffer.truncate(received);
    const ClientHello hello = ClientHello::parse(buffer);
    // A full buffer ends the waiting even if the hello is still incomplete, as peeking again could
    // not show more.
    if (hello.status == ClientHello::Status::Incomplete && received < MaxHelloBytes) {
        if (QDateTime::currentMSecsSinceEpoch() - it->startedMs > HelloTimeoutMs) {
            qCWarning(lcTlsListener) << "TlsListener gave up waiting for a ClientHello";
            abandon(descriptor);
            return;
        }
        // The bytes stay queued, so the notifier would fire at once again: poll instead.
        it->notifier->setEnabled(false);
        it->retry->start();
        return;
    }
    if (hello.status == ClientHello::Status::Complete) Q_EMIT clientHelloRead(hello.serverName);
    handOver(descriptor); // an invalid hello fails in the TLS handshake itself
}

void TlsListener::release(qintptr descriptor)
{
    const Pending pending = m_pending.take(descriptor);
    if (pending.notifier) {
        pending.notifier->setEnabled(false);
        delete pending.notifier;
    }
    delete pending.retry;
}

// The watchers go first, since the system may give a closed descriptor's number to a new
// connection.
void TlsListener::abandon(qintptr descriptor)
{
    release(descriptor);
    ::close(static_cast<int>(descriptor));
}

void TlsListener::handOver(qintptr descriptor)
{
    release(descriptor);
    auto* socket = new QSslSocket;
    socket->setSslConfiguration(m_configuration);
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(lcTlsListener) << "TlsListener could not take over a connection:" << socket->errorString();
        // The socket did not take the descriptor, so it is still ours to close.
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    // Emitted before the handshake so the receiver can connect to the socket first. The socket has
    // no parent: the receiver takes it over, but must not delete it during the signal.
    Q_EMIT tlsConnection(socket);
    socket->startServerEncryption();
}

void TlsListener::abortPending()
{
    // A copy of the keys, because abandon() removes entries from m_pending.
    const QList<qintptr> descriptors = m_pending.keys();
    for (qintptr descriptor : descriptors)
        abandon(descriptor);
}

} // namespace ovtest
