/*
 * Answers script jobs from a cache and hands new ones to a ScriptEngineHost on a second thread.
 * cached() files the key in m_pending and queues the job; the host's done() comes back as a queued
 * call to deliver(), which stores an answer and emits finished(). The cache and the pending set
 * are thus kept on the worker object's side and need no lock. shutDown() ends the host first and
 * then its thread.
 */
#include "features/messages/markdown/script_worker.h"

#include "features/messages/markdown/script_engine_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace {

ScriptWorker* g_instance = nullptr;
ScriptWorker::PendingRecorder* g_recorder = nullptr; // the innermost one living

// Runs while the application object is destroyed: the worker thread must end
// before the rest of Qt goes away.
void stopScriptWorker()
{
    if (g_instance) delete g_instance;
    g_instance = nullptr;
}

} // namespace

ScriptWorker& ScriptWorker::instance()
{
    if (!g_instance) {
        Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
        g_instance = new ScriptWorker;
        qAddPostRoutine(stopScriptWorker);
    }
    return *g_instance;
}

// Recorders form a stack through m_outer, so they have to be destroyed in the reverse order of
// their making.
ScriptWorker::PendingRecorder::PendingRecorder() : m_outer(g_recorder)
{
    g_recorder = this;
}

ScriptWorker::PendingRecorder::~PendingRecorder()
{
    g_recorder = m_outer;
}

void ScriptWorker::notePending(const QString& key)
{
    for (PendingRecorder* recorder = g_recorder; recorder; recorder = recorder->m_outer) {
        if (!recorder->m_keys.contains(key)) recorder->m_keys.append(key);
    }
}

ScriptWorker::ScriptWorker()
{
    qRegisterMetaType<ScriptWorker::Result>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("ScriptWorker"));
    m_host = new ScriptEngineHost;
    m_host->setCallTimeout(m_callTimeout);
    m_host->moveToThread(m_thread);
    connect(m_host, &ScriptEngineHost::done, this, &ScriptWorker::deliver, Qt::QueuedConnection);
    m_thread->start();
}

ScriptWorker::~ScriptWorker()
{
    shutDown();
}

void ScriptWorker::shutDown()
{
    if (!m_thread) return;
    // A direct call, since a queued one would wait behind the very script it should stop.
    m_host->interruptNow();
    // The host (and its engine) is destroyed on its own thread, after any job already queued.
    ScriptEngineHost* host = m_host;
    QMetaObject::invokeMethod(
        host, [host] { delete host; }, Qt::BlockingQueuedConnection);
    m_host = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

QString ScriptWorker::keyFor(Job job, const QString& input, const QString& option)
{
    // The input comes last, so a separator inside it cannot be mistaken for the end of a field.
    // Typesetting x^2 with the option "display" gives 1, display and x^2 with separators between
    // them.
    return QString::number(int(job)) + u'\x1f' + option + u'\x1f' + input;
}

std::optional<ScriptWorker::Result> ScriptWorker::cached(Job job, const QString& input, const QString& option)
{
    const QString key = keyFor(job, input, option);
    if (const Result* hit = m_cache.object(key)) return *hit;
    if (input.size() > kMaxInputLength) return Result{false, {}, QStringLiteral("input too long")};
    if (!m_host) return Result{false, {}, QStringLiteral("script worker stopped")};
    // A second request for a job under way queues nothing, but is noted for the recorders all the
    // same.
    if (!m_pending.contains(key)) {
        m_pending.insert(key);
        ScriptEngineHost* host = m_host;
        QMetaObject::invokeMethod(
            host, [host, key, job, input, option] { host->process(key, job, input, option); }, Qt::QueuedConnection);
    }
    notePending(key);
    return std::nullopt;
}

ScriptWorker::Result ScriptWorker::run(Job job, const QString& input, const QString& option)
{
    if (std::optional<Result> ready = cached(job, input, option)) return *ready;
    const QString key = keyFor(job, input, option);
    std::optional<Result> answer;
    QEventLoop loop;
    const QMetaObject::Connection connection = connect(this, &ScriptWorker::finished, &loop, [&](const QString& done) {
        if (done != key) return;
        if (const Result* hit = m_cache.object(key)) answer = *hit;
        loop.quit();
    });
    // The answer may already have landed while an outer event loop ran.
    if (const Result* hit = m_cache.object(key)) answer = *hit;
    // Entered just while the answer is still due; with the key no longer pending, nothing would
    // end the loop.
    if (!answer && m_pending.contains(key)) loop.exec();
    disconnect(connection);
    if (!answer) return Result{false, {}, QStringLiteral("answer not kept")};
    return *answer;
}

void ScriptWorker::setCallTimeout(std::chrono::milliseconds timeout)
{
    m_callTimeout = timeout;
    if (m_host) m_host->setCallTimeout(timeout);
}

void ScriptWorker::clearCache()
{
    m_cache.clear();
}

void ScriptWorker::deliver(const QString& key, const ScriptWorker::Result& result)
{
    // The key leaves m_pending and the answer enters the cache before finished() goes out, because
    // listeners such as run() look it up from within the signal.
    m_pending.remove(key);
    // Counted in characters: a key of 13 and a value of 4000 without an error cost 4014.
    qsizetype cost = key.size() + result.value.size() + result.error.size() + 1;
    // An answer too large to keep counts as a failure, so that the views that
    // asked find an answer (and do not ask again and again).
    if (cost > kCacheCost) {
        // Filed at cost 1, as the cache drops at once an entry that costs more than its limit.
        m_cache.insert(key, new Result{false, {}, QStringLiteral("answer too large")}, 1);
    } else {
        m_cache.insert(key, new Result(result), cost);
    }
    Q_EMIT finished(key);
}
