/*
 * Puts a message handler in front of the one already installed. Each message is added to a bounded
 * history under g_mutex and then passed on to the previous handler. Viewers copy the history under
 * the same lock and can poll an atomic revision to see whether it changed.
 */
#include "base/app_log.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <deque>

namespace {
QMutex g_mutex;
std::deque<AppLogRecord> g_history;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;
std::atomic<quint64> g_revision{0};

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_history.push_back({QDateTime::currentDateTimeUtc(), type,
                             QString::fromUtf8(context.category ? context.category : "default"), message});
        // Drops the oldest records; the 2001st message pushes out the first.
        while (g_history.size() > static_cast<size_t>(AppLog::kHistoryLimit))
            g_history.pop_front();
        g_revision.fetch_add(1, std::memory_order_relaxed);
    }
    // Called outside the lock, so the previous handler may itself read the history without a
    // deadlock.
    if (g_previous) g_previous(type, context, message);
}
} // namespace

void AppLog::install()
{
    QMutexLocker lock(&g_mutex);
    if (g_installed) return;
    g_installed = true;
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{type} %{category}: %{message}"));
    // The lock is still held here, so a message arriving from another thread waits until
    // g_previous is set.
    g_previous = qInstallMessageHandler(handler);
}

QList<AppLogRecord> AppLog::history()
{
    QMutexLocker lock(&g_mutex);
    return QList<AppLogRecord>(g_history.begin(), g_history.end());
}

void AppLog::clearHistory()
{
    QMutexLocker lock(&g_mutex);
    g_history.clear();
    g_revision.fetch_add(1, std::memory_order_relaxed);
}

quint64 AppLog::revision()
{
    return g_revision.load(std::memory_order_relaxed);
}

QString AppLog::levelName(QtMsgType level)
{
    switch (level) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("error");
    }
    return QStringLiteral("debug");
}
