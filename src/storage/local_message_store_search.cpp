// Local full-text search through the store: earlier saves are written first, the
// search itself runs on the search thread (LocalMessageSearch), and its hits are
// dropped when the scope changes meanwhile.
#include "storage/local_message_store.h"

#include "storage/local_message_search.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcLocalMessageStore)

QCoro::Task<QList<LocalMessageSearchResult>> LocalMessageStore::searchAllRooms(QString query)
{
    const LocalMessageScope scope = _requireScope();
    const quint64 generation = m_scopeGeneration;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) co_return QList<LocalMessageSearchResult>{};

    QList<LocalMessageSearchResult> hits;
    std::optional<QString> workerError;
    try {
        _flushPending(); // earlier saves are found
        // The file exists and is migrated before the worker opens it.
        const QString path = _db(scope).path();
        LocalMessageSearch::Outcome outcome =
            co_await LocalMessageSearch::onSearchThread(path, scope.serverKey, scope.uid, trimmed);
        hits = std::move(outcome.first);
        workerError = std::move(outcome.second);
    } catch (const std::exception& error) {
        workerError = QString::fromUtf8(error.what());
    }
    // Signed out or switched while the worker ran: the hits belong to another scope.
    if (generation != m_scopeGeneration) co_return QList<LocalMessageSearchResult>{};
    if (!workerError) co_return hits;

    qCWarning(lcLocalMessageStore).noquote()
        << "LocalMessageStore: isolate search failed, falling back:" << *workerError;
    co_return LocalMessageSearch::search(_db(scope), scope.serverKey, scope.uid, trimmed, [](const SqliteError& error) {
        qCWarning(lcLocalMessageStore).noquote()
            << "LocalMessageStore: FTS search failed, falling back:" << error.what();
    });
}
