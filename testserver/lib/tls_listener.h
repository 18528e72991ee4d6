#pragma once

#include <QHash>
#include <QSslConfiguration>
#include <QTcpServer>

class QSocketNotifier;
class QSslSocket;
class QTimer;

namespace ovtest {

// The TLS listener. Every accepted connection first waits until its
// ClientHello has arrived; the bytes are peeked from the descriptor (not
// consumed) to read the SNI host name, then the descriptor is handed to a
// QSslSocket that runs the server side of the handshake.
class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int MaxHelloBytes = 64 * 1024;
    static constexpr int HelloTimeoutMs = 10000;

    explicit TlsListener(QObject* parent = nullptr);
    ~TlsListener() override;

    void setServerConfiguration(const QSslConfiguration& configuration) { m_configuration = configuration; }
    // Closes the connections still waiting for their ClientHello.
    void abortPending();

Q_SIGNALS:
    // A whole ClientHello arrived; serverName is its SNI host name, empty when none was sent.
    void clientHelloRead(const QString& serverName);
    // A new TLS connection with the handshake started; the receiver takes ownership.
    void tlsConnection(QSslSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Pending {
        QSocketNotifier* notifier = nullptr;
        QTimer* retry = nullptr;
        qint64 startedMs = 0;
    };
    void peek(qintptr descriptor);
    void release(qintptr descriptor);
    void abandon(qintptr descriptor);
    void handOver(qintptr descriptor);

    QSslConfiguration m_configuration;
    QHash<qintptr, Pending> m_pending;
};

} // namespace ovtest
