#pragma once

#include "features/messages/markdown/script_job.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ScriptRuntime;

// The worker-thread side of ScriptWorker: owns the script runtime (opened from
// its library on first use), loads the bundles on first use and runs one job at a time under a watchdog that
// interrupts a call running past its time-out (from its own thread, as the
// worker thread is busy in the script then).
class ScriptEngineHost : public QObject
{
    Q_OBJECT
public:
    ScriptEngineHost();
    ~ScriptEngineHost() override;

    // Thread-safe.
    void setCallTimeout(std::chrono::milliseconds timeout) { m_callTimeoutMs = int(timeout.count()); }
    // Thread-safe: interrupts the running call, if any (shutting down).
    void interruptNow();

    // Runs one job on the host's thread and answers with done().
    void process(const QString& key, ScriptJob job, const QString& input, const QString& option);

Q_SIGNALS:
    void done(const QString& key, const ScriptResult& result);

private:
    ScriptResult runJob(ScriptJob job, const QString& input, const QString& option);
    bool ensureLoaded(ScriptJob job, QString* error);
    void dropEngine();

    void arm(std::chrono::milliseconds budget);
    // True when the watchdog interrupted the call since arm().
    bool disarm();
    void watch();

    std::unique_ptr<ScriptRuntime> m_runtime;
    bool m_highlightLoaded = false;
    bool m_typesetLoaded = false;
    std::atomic<int> m_callTimeoutMs{3000};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    ScriptRuntime* m_watched = nullptr;
    bool m_fired = false;
    bool m_stop = false;
    bool m_shuttingDown = false;
    std::thread m_watchdog;
};
