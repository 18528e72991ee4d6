#pragma once

#include "models/server_info.h"
#include "test_server.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

// A clean client state for one test: a private preferences file, every API
// service reset, no address override, and a local test server on ephemeral
// loopback ports whose CA the process trusts.
class ApiTestEnvironment
{
public:
    ApiTestEnvironment();
    ~ApiTestEnvironment();

    // Starts the test server (QVERIFY it).
    bool start(const ovtest::TestServer::Options& options = {});
    ovtest::TestServer& server() { return *m_server; }

    // Saves the server list with one entry and selects it; clears the client's caches.
    void selectServer(const ServerInfo& entry);
    // An entry for the test server's plain HTTP listener.
    ServerInfo httpEntry() const;

    // Runs a task to completion on a nested event loop.
    template <typename T>
    static T wait(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ovtest::TestServer> m_server;
};
