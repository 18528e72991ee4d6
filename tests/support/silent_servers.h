#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace ovtest {

// A server on 127.0.0.1 that takes every connection, reads what comes and
// never answers: the client only learns of it from its own time limits.
class MuteServer : public QObject
{
public:
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_received += socket->readAll(); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_sockets.size()); }
    // Every byte the clients sent, in arrival order.
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_received;
};

// A port on 127.0.0.1 that listens but never accepts: its queue of pending
// connections is full (filled by connections of its own), so the kernel drops
// every new connection attempt and the client's connect never completes.
class DeafListener
{
public:
    DeafListener() = default;
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;
    ~DeafListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }

    bool start()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        if (::listen(m_fd, 0) != 0) return false;
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
        m_port = ntohs(address.sin_port);
        // Connect until one attempt hangs: from then on the queue is full.
        for (int i = 0; i < 16; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            if (filler < 0) return false;
            m_fillers.push_back(filler);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
            if (errno != EINPROGRESS) return false;
            pollfd wait{filler, POLLOUT, 0};
            if (::poll(&wait, 1, 300) == 0) return true; // this one hangs
        }
        return false;
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace ovtest
