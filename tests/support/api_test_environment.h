#pragma once

#include "models/api_error.h"
#include "models/server_info.h"
#include "test_server.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

// Runs a request that answers with an ApiResult to its end on a nested event loop (QCoro::waitFor wants a value it can
// make empty first, which a result is not).
template <typename T>
QCoro::Task<void> keepResultIn(QCoro::Task<ApiResult<T>> task, std::optional<ApiResult<T>>* out)
{
    ApiResult<T> result = co_await std::move(task);
    out->emplace(std::move(result));
}

template <typename T>
ApiResult<T> waitForResult(QCoro::Task<ApiResult<T>>&& task)
{
    std::optional<ApiResult<T>> out;
    QCoro::waitFor(keepResultIn(std::move(task), &out));
    return std::move(*out);
}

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
    template <typename T>
    static ApiResult<T> wait(QCoro::Task<ApiResult<T>>&& task)
    {
        return waitForResult(std::move(task));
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
