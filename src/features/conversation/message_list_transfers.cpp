/*
 * Shows the progress of file transfers on the message rows and starts downloads and saves from
 * them. Changes of the task manager lead to a refresh, which matches tasks to rows and writes the
 * result into the delegate's per-row state; a row is repainted only when that state changed.
 * Downloads and saves in progress are tracked by stable key, so that a file is not fetched twice
 * at once and the row can still be found after others moved. Separately, an attachment's missing
 * details and its cached copy are looked up in a coroutine that writes to the same row state.
 */
#include "features/conversation/message_list_transfers.h"

#include "api/ov_api_client.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/media/attachment_download_actions.h"
#include "features/messages/media/attachment_rules.h"
#include "storage/file_cache_service.h"
#include "storage/task_manager.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMessageListTransfers, "MessageListTransfers")

namespace {

bool isTransferTaskRunning(const FileTask& task)
{
    return task.status == FileTaskStatus::preparing || task.status == FileTaskStatus::transferring;
}

} // namespace

MessageListTransfers::MessageListTransfers(QAbstractItemView* view, MessageListHost& host)
    : QObject(view), m_view(view), m_host(host)
{
    // Single shot: the timer runs only after a change that altered nothing but progress, and
    // limits such refreshes to one per second.
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(1000);
    connect(&m_throttle, &QTimer::timeout, this, &MessageListTransfers::refresh);
    connect(&TaskManager::instance(), &TaskManager::changed, this, &MessageListTransfers::onTransfersChanged);
}

// The row must be valid. The download is entered under its key before it starts and removed by the
// completion callback; in between, refresh() links it to its task and updates the progress.
void MessageListTransfers::startDownload(int row)
{
    const MessageListModel* model = m_host.listModel();
    const ChatMessage& message = model->messageAt(row);
    const QString key = model->keyAt(row);
    if (m_downloads.contains(key) || m_saving.contains(key)) return;
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    const MessageBubble* bubble = m_host.rowPainter().bubble(message, context, m_host.listDelegate()->rowWidth());
    if (!bubble) return;
    const FileAttachment attachment = bubble->attachment();
    Download download;
    // The ids of all present tasks are noted, so an older task for a file of the same name is not
    // mistaken for this download.
    for (const FileTask& task : TaskManager::instance().tasks())
        download.knownTasks.insert(task.id);
    // refresh() compares this name with the task's file name until the task is known by its id.
    download.fileName = safeAttachmentBaseName(attachment.fileName);
    download.fileSize = attachment.fileSize;
    m_downloads.insert(key, download);
    setRowDownloading(key, true);
    // Completion may come after this object is gone, so the callback checks the pointer before
    // touching the maps.
    QPointer<MessageListTransfers> self(this);
    MessageBubbleView::startAttachmentDownload(m_view, attachment, message.media ? message.media->path : QString(),
                                               [self, key] {
                                                   if (!self) return;
                                                   self->m_downloads.remove(key);
                                                   self->setRowDownloading(key, false);
                                               });
}

void MessageListTransfers::showDownloadOptions(const QString& key)
{
    // Nothing while the file is downloading or being saved.
    if (m_downloads.contains(key) || m_saving.contains(key)) return;
    QPointer<MessageListTransfers> self(this);
    showAttachmentDownloadOptions(
        m_view,
        [self, key] {
            if (!self) return;
            // The row is looked up when the choice is made, because the list may have changed
            // while the options were open.
            if (const int row = self->m_host.listModel()->rowOfKey(key); row >= 0) self->startDownload(row);
        },
        [self, key] {
            if (self) self->saveToLocal(key);
        });
}

void MessageListTransfers::saveToLocal(const QString& key)
{
    const MessageListModel* model = m_host.listModel();
    const int row = model->rowOfKey(key);
    // Checked again here, as a transfer may have begun or the row gone since the options were
    // shown.
    if (row < 0 || m_downloads.contains(key) || m_saving.contains(key)) return;
    const ChatMessage& message = model->messageAt(row);
    const MessageBubble* bubble =
        m_host.rowPainter().bubble(message, m_host.listDelegate()->contextAt(row), m_host.listDelegate()->rowWidth());
    if (!bubble) return;
    const QString path = message.media ? message.media->path : QString();
    // Only a web address is handed on as the source; a local path or a bare name is replaced by an
    // empty string.
    const bool remote = path.startsWith(u"http://") || path.startsWith(u"https://");
    m_saving.insert(key);
    setRowDownloading(key, true);
    QPointer<MessageListTransfers> self(this);
    saveAttachmentToLocal(m_view, bubble->attachment(), remote ? path : QString(), [self, key] {
        if (!self) return;
        self->m_saving.remove(key);
        self->setRowDownloading(key, false);
    });
}

void MessageListTransfers::setRowDownloading(const QString& key, bool downloading)
{
    MessageListDelegate* delegate = m_host.listDelegate();
    MessageListDelegate::RowState state = delegate->rowState(key);
    state.attachment.downloading = downloading;
    // Starts and ends without a progress value; for downloads, refresh() fills it in once a task
    // is found.
    state.attachment.downloadProgress.reset();
    if (delegate->setRowState(key, state)) m_host.repaintRow(key, false);
}

// Compares each task's id and status with those of the last refresh. A task that came, went or
// changed its status is shown at once, while mere progress waits for the timer.
void MessageListTransfers::onTransfersChanged()
{
    QStringList states;
    for (const FileTask& task : TaskManager::instance().tasks())
        states << task.id + u':' + QString::number(int(task.status));
    if (states != m_states) {
        // This refresh also covers whatever the waiting one would have shown.
        m_throttle.stop();
        refresh();
        return;
    }
    // A running timer is not restarted, otherwise steady progress signals would put the refresh
    // off again and again.
    if (!m_throttle.isActive()) m_throttle.start();
}

void MessageListTransfers::refresh()
{
    // Recorded on every refresh, including those from the timer, so the next change is compared
    // with what the rows show.
    m_states.clear();
    for (const FileTask& task : TaskManager::instance().tasks())
        m_states << task.id + u':' + QString::number(int(task.status));
    MessageListModel* model = m_host.listModel();
    MessageListDelegate* delegate = m_host.listDelegate();
    const QList<FileTask>& tasks = TaskManager::instance().tasks();

    // Uploads: the first task of the row's client id.
    QHash<QString, FileTask> uploads;
    for (const FileTask& task : tasks) {
        if (task.type != FileTaskType::upload || !task.clientMid || uploads.contains(*task.clientMid)) continue;
        // The client id is looked up as a row key; tasks whose message has no row in this list are
        // passed over.
        if (model->rowOfKey(*task.clientMid) >= 0) uploads.insert(*task.clientMid, task);
    }
    // Starts from the rows that had an upload last time, so one whose task is gone is cleared:
    // with A before and B now, A loses its task, B gets one, and only B is remembered.
    QSet<QString> keys = m_uploadKeys;
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it)
        keys.insert(it.key());
    for (const QString& key : std::as_const(keys)) {
        MessageListDelegate::RowState state = delegate->rowState(key);
        state.uploadTask = uploads.contains(key) ? std::optional(uploads.value(key)) : std::nullopt;
        if (delegate->setRowState(key, state)) m_host.repaintRow(key, false);
    }
    m_uploadKeys = QSet<QString>(uploads.keyBegin(), uploads.keyEnd());

    // Downloads started from a file card: the new download task of that file.
    for (auto it = m_downloads.begin(); it != m_downloads.end(); ++it) {
        Download& download = *it;
        std::optional<FileTask> found;
        for (const FileTask& task : tasks) {
            if (task.type != FileTaskType::download) continue;
            // Once linked, a download follows its task by id. Before that it takes the first
            // download task that was not there at the start and has the same file name.
            if (download.taskId ? task.id == *download.taskId
                                : !download.knownTasks.contains(task.id) && task.fileName == download.fileName) {
                found = task;
                break;
            }
        }
        // The task may not exist yet; the entry then waits for a later refresh.
        if (!found) continue;
        download.taskId = found->id;
        std::optional<double> progress = found->progress();
        // Without a progress from the task, the attachment's size serves as the total: 250 of 1000
        // bytes gives 0.25. The clamp keeps it at 1 when more bytes arrive than the message
        // announced.
        if (!progress && download.fileSize && *download.fileSize > 0)
            progress = std::clamp(double(found->bytesTransferred) / double(*download.fileSize), 0.0, 1.0);
        MessageListDelegate::RowState state = delegate->rowState(it.key());
        state.attachment.downloading = isTransferTaskRunning(*found);
        // A task that is no longer running loses its progress here, but the entry stays until the
        // completion callback removes it.
        state.attachment.downloadProgress = state.attachment.downloading ? progress : std::nullopt;
        if (delegate->setRowState(it.key(), state)) m_host.repaintRow(it.key(), false);
    }
}

void MessageListTransfers::resolveAttachment(const QString& key)
{
    const int row = m_host.listModel()->rowOfKey(key);
    if (row < 0) return;
    const ChatMessage& message = m_host.listModel()->messageAt(row);
    const MessageBubble* bubble =
        m_host.rowPainter().bubble(message, m_host.listDelegate()->contextAt(row), m_host.listDelegate()->rowWidth());
    if (!bubble) return;
    // Copied, since the lookups below finish later, when the message and its bubble may have
    // changed or gone.
    const FileAttachment attachment = bubble->attachment();
    const QString path = message.media ? message.media->path : QString();
    // An own file not uploaded yet has a local path (or pasted data's name) and
    // no hash: nothing about it is asked of the server.
    if (message.isMe && message.media && !message.media->fileHash &&
        (QDir::isAbsolutePath(path) || path.startsWith(u"clipboard_")))
        return;
    // An empty url makes the coroutine ask the server for one by the file's hash.
    const QString url = path.startsWith(u"http://") || path.startsWith(u"https://") ? path : QString();
    // The server fills in what the message did not carry; a cached copy lets
    // the card preview without a download.
    [](QPointer<MessageListTransfers> self, QString key, FileAttachment attachment, QString url) -> QCoro::Task<void> {
        // A failure in any step ends the whole lookup with a warning. Details already merged into
        // the row stay, but if fetching them throws, the cache is not checked.
        try {
            if (!attachment.fileHash.isEmpty() && attachmentNeedsMetadata(attachment)) {
                const std::optional<FileAttachment> fetched =
                    co_await OvApiClient::instance().files().getFileMetadata(attachment.fileHash);
                // This object may have been destroyed during the wait, so the pointer is tested
                // before each use that follows one.
                if (!self) co_return;
                if (fetched) {
                    // The state is read after the wait, not before, so changes made meanwhile,
                    // such as download progress, are not overwritten.
                    MessageListDelegate::RowState state = self->m_host.listDelegate()->rowState(key);
                    state.attachment.enriched = mergeFetchedMetadata(attachment, *fetched);
                    if (self->m_host.listDelegate()->setRowState(key, state)) self->m_host.repaintRow(key, true);
                }
            }
            // Needed even for the cache check, because cached files are looked up by url.
            if (url.isEmpty()) url = co_await OvApiClient::instance().files().getFileUrl(attachment.fileHash);
            const std::optional<QString> cached = co_await FileCacheService::instance().getFileFromCache(url);
            if (!self || !cached) co_return;
            MessageListDelegate::RowState state = self->m_host.listDelegate()->rowState(key);
            state.attachment.hasCachedCopy = true;
            if (self->m_host.listDelegate()->setRowState(key, state)) self->m_host.repaintRow(key, true);
        } catch (const std::exception& error) {
            qCWarning(lcMessageListTransfers) << "check local cache failed" << error.what();
        }
    }(this, key, attachment, url);
}
