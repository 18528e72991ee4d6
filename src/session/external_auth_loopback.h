#pragma once

#include "session/shared_pending.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class SessionClock;
class SessionTimer;

// The local listener that receives the external sign-in ticket: HTTP on
// 127.0.0.1 only, the first free port of 53683 to 53687, path "/auth/callback".
// Only a callback carrying the expected state completes the wait; other
// callbacks get a page saying so, other paths 404. Once the wait has ended the
// listener stops listening and answers nothing more.
class ExternalAuthLoopback : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kFirstPort = 53683;
    static constexpr quint16 kLastPort = 53687;
    static constexpr std::chrono::seconds kWaitTimeout{180};
    static const QString kCallbackPath; // "/auth/callback"

    ~ExternalAuthLoopback() override;

    // A listening instance, or null when every port is taken.
    static std::unique_ptr<ExternalAuthLoopback> start(SessionClock* clock = nullptr);

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/auth/callback"
    QString redirectUri() const;
    // The ticket of the first callback with this state; null on time-out or a
    // callback without a ticket.
    QCoro::Task<std::optional<QString>> waitForTicket(QString expectedState);
    // Stops the listener at once, dropping open connections.
    void close();
    bool isListening() const;

    static QString _closingPage(const QString& message);

private:
    ExternalAuthLoopback(QTcpServer* server, quint16 port, SessionClock* clock);
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& head);
    void _respond(QTcpSocket* socket, const QString& message, int status = 200);
    void finishWait(std::optional<QString> ticket);

    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    SessionClock* m_clock = nullptr;
    std::optional<QString> m_expectedState;
    std::optional<SharedPending<std::optional<QString>>> m_wait;
    std::unique_ptr<SessionTimer> m_timeout;
    bool m_finished = false;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_early; // requests that came before the wait began
};
