#pragma once

#include "models/api_error.h"
#include "models/server_info.h"
#include "test_server.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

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
    // Selects the server under a host name that resolves nowhere ("<name>.orvane.test",
    // port 9): only the address override (mixed mode, ".orvane.test") reaches the
    // test server. False when the override was refused.
    bool selectServerThroughOverride(const QString& name);

    // Runs a task to completion on a nested event loop.
    template <typename T>
    static T wait(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }

    // The same for a request that gives its failure as a value (QCoro::waitFor
    // needs a default value, which a result has not).
    template <typename T>
    static ApiResult<T> wait(QCoro::Task<ApiResult<T>>&& task)
    {
        std::optional<ApiResult<T>> out;
        auto run = [&out](QCoro::Task<ApiResult<T>> inner) -> QCoro::Task<void> {
            ApiResult<T> result = co_await std::move(inner);
            out.emplace(std::move(result));
        };
        QCoro::waitFor(run(std::move(task)));
        return std::move(*out);
    }

    // Runs a task to completion; true when it threw an exception of type E.
    // (QCoro::waitFor does not carry exceptions out of the task.)
    template <typename E = std::exception, typename T>
    static bool throws(QCoro::Task<T>&& task)
    {
        auto run = [](QCoro::Task<T> inner) -> QCoro::Task<bool> {
            try {
                co_await std::move(inner);
            } catch (const E&) {
                co_return true;
            }
            co_return false;
        };
        return QCoro::waitFor(run(std::move(task)));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ovtest::TestServer> m_server;
};
