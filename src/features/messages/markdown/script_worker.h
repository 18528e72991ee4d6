#pragma once

#include "features/messages/markdown/script_job.h"

#include <QCache>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QThread;
class ScriptEngineHost;

// Runs the bundled scripts (highlight.js for code, MathJax for TeX) on one
// worker thread that owns one script engine. The bundles are loaded the first
// time a job needs them. Every call is bounded by a time-out: a call that runs
// longer is interrupted, fails, and the engine is built afresh for the next
// job. Answers (failures included) are kept in a bounded least-recently-used
// cache, so the user-interface thread never waits for the engine: it takes the
// cached answer or queues the job and hears finished() later.
class ScriptWorker : public QObject
{
    Q_OBJECT
public:
    using Job = ScriptJob;
    using Result = ScriptResult;

    // Inputs longer than this are refused without running anything.
    static constexpr int kMaxInputLength = kScriptMaxInputLength;
    // The cache holds answers of up to this many characters in all (inputs and answers).
    static constexpr int kCacheCost = 8000000;

    static ScriptWorker& instance();

    // While one lives (on the user-interface thread), notes the key of every
    // job asked for through cached() that had no answer yet: a drawing made
    // meanwhile waits for those answers and is made again once finished(key)
    // announces each. Recorders nest; each notes what was asked while it lives.
    class PendingRecorder
    {
    public:
        PendingRecorder();
        ~PendingRecorder();
        PendingRecorder(const PendingRecorder&) = delete;
        PendingRecorder& operator=(const PendingRecorder&) = delete;
        const QStringList& keys() const { return m_keys; }

    private:
        friend class ScriptWorker;
        PendingRecorder* m_outer = nullptr;
        QStringList m_keys;
    };

    // The key under which a job's answer is cached and announced.
    static QString keyFor(Job job, const QString& input, const QString& option);

    // The cached answer, or nothing yet: the job is then queued (once) and
    // finished(key) follows when its answer is in the cache.
    std::optional<Result> cached(Job job, const QString& input, const QString& option);
    // Runs the job (or takes the cached answer) and waits for it, running the
    // event loop meanwhile. For tests and benchmarks, never for drawing.
    Result run(Job job, const QString& input, const QString& option);

    // How long one call may run before it is interrupted.
    void setCallTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds callTimeout() const { return m_callTimeout; }

    // Forgets every cached answer (tests, benchmarks of a cold start).
    void clearCache();

    ~ScriptWorker() override;

Q_SIGNALS:
    void finished(const QString& key);

private:
    ScriptWorker();
    void shutDown();
    void deliver(const QString& key, const ScriptWorker::Result& result);
    static void notePending(const QString& key);

    QThread* m_thread = nullptr;
    ScriptEngineHost* m_host = nullptr;
    QCache<QString, Result> m_cache{kCacheCost};
    QSet<QString> m_pending;
    std::chrono::milliseconds m_callTimeout{3000};
};
