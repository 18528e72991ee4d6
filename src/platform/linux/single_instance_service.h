#pragma once

#include "platform/single_instance_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps one process of the program per user. A process that starts while
// another one runs asks it, over a per-user local socket, to bring its window
// to the front, and ends once the running one acknowledged the request; the
// first process listens for such requests for as long as it lives. A listener
// that takes the request but never acknowledges it (a hung instance, another
// program) does not end the new process: it then runs as the only instance. A
// socket file that nobody listens on any more is taken over. The start-up
// decides this before it starts any service (unless "allowMultipleInstances"
// is true). The process's one service comes from PlatformServices.
class SingleInstanceService final : public QObject, public SingleInstanceChannel
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 500;
    // How long a new process waits for the running one to acknowledge.
    static constexpr int kAcknowledgeTimeoutMs = 2000;
    static constexpr char kShowRequest[] = "show_window";
    // The running instance's answer to a show request, once its window was asked to show.
    static constexpr char kShowAcknowledgement[] = "shown\n";

    // endpoint empty: the per-user default (see defaultEndpoint()). Only tests
    // build a second service.
    explicit SingleInstanceService(QString endpoint = {}, QObject* parent = nullptr);
    ~SingleInstanceService() override;

    // False when another instance acknowledged the request to show its window (the
    // caller ends the process with code 0); true when this process is the primary,
    // whether or not its listener could be started.
    bool tryAcquireSingleInstance() override;

    bool isListening() const override;
    QString endpoint() const { return m_endpoint; }
    // The socket in the user's private runtime folder (XDG_RUNTIME_DIR), so no other
    // user can reach or take it; a user-only socket in the temporary folder without one.
    static QString defaultEndpoint();

    // Closes the listener. Nothing in the program calls it; it lives until the process ends.
    void dispose() override;

private:
    enum class ProbeResult { NoListener, Acknowledged, NotAcknowledged };
    enum class ListenResult { Listening, Failed, TakenByPrimary, HeldByUnresponsivePeer };
    ProbeResult probe();
    ListenResult listen();
    void _onClientConnected(QLocalSocket* client);
    void _notifyShowWindow();

    QString m_endpoint;
    QPointer<QLocalServer> _server;
};
