/*
 * Offers a file attachment for download or for saving into the Downloads folder, and reports the
 * outcome in a snackbar. Saving resolves the address if it is not given, fetches the file through
 * the cache, copies it on a pool thread and returns the result to the user-interface thread. Texts
 * are looked up before the work starts, so the end of a save does not depend on the widget that
 * began it.
 */
#include "features/messages/media/attachment_download_actions.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/message_theme.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcAttachmentDownloads, "AttachmentDownloads")

DownloadNotices DownloadNotices::of(const QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // The marker is passed in as if it were the path, so the translated sentence keeps it in the
    // right place: "Saved to {path}" later becomes "Saved to /tmp/a.pdf".
    return {l10n.attachmentSavedTo(QStringLiteral("{path}")), l10n.attachmentDownloadStarted(),
            l10n.attachmentDownloadFailed()};
}

void DownloadNotices::announce(const FileDownloadResult& result) const
{
    // Success without a path is announced as a started download. A status other than succeeded or
    // failed shows nothing.
    if (result.status == FileDownloadStatus::succeeded) {
        QString text = started;
        // Works on a copy, since replace() changes the string in place and the template must
        // remain.
        if (result.savedPath) text = QString(saved).replace(QStringLiteral("{path}"), *result.savedPath);
        OrvaneSnackbarService::instance().show(text);
    } else if (result.status == FileDownloadStatus::failed) {
        announceFailure();
    }
}

void DownloadNotices::announceFailure() const
{
    OrvaneSnackbarService::instance().show(failed);
}

SheetScaffold* showAttachmentDownloadOptions(QWidget* context, std::function<void()> onDownload,
                                             std::function<void()> onSaveToLocal)
{
    if (!context) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    auto* sheet = new SheetScaffold(QString(), 0.5, context);
    // The rows take the colours the sheet itself is drawn in.
    const MessageTheme theme = MessageTheme::of(sheet);
    sheet->setObjectName(QStringLiteral("attachment-download-options"));
    auto* body = new QWidget(sheet);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The click handlers hold the sheet weakly, as it can be deleted before they run.
    QPointer<SheetScaffold> guard(sheet);
    // Builds one row as a flat button with its icon and labels laid out inside. Capturing by
    // reference is fine for this helper because it is used only before the function returns.
    const auto addRow = [&](const QString& name, BubbleGlyph glyph, const QString& title,
                            const std::optional<QString>& subtitle, std::function<void()> action) {
        auto* row = new QPushButton(body);
        row->setObjectName(name);
        row->setFlat(true);
        row->setMinimumHeight(subtitle ? 64 : 48);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(16);
        auto* icon = new QLabel(row);
        icon->setPixmap(bubbleGlyphIcon(glyph, theme.onSurface, 24).pixmap(24, 24));
        // The icon and labels let the mouse through, so a click on them reaches the button
        // underneath.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(title, row);
        titleLabel->setObjectName(QStringLiteral("option-title"));
        titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme.onSurface.name()));
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(titleLabel);
        if (subtitle) {
            auto* sub = new QLabel(*subtitle, row);
            sub->setObjectName(QStringLiteral("option-subtitle"));
            sub->setWordWrap(true);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        // Captured by value, because the handler runs long after this function and its locals are
        // gone.
        QObject::connect(row, &QPushButton::clicked, row, [guard, action] {
            if (guard) guard->dismiss();
            if (action) action();
        });
        column->addWidget(row);
    };
    addRow(QStringLiteral("option-download"), BubbleGlyph::download, l10n.attachmentDownload(), std::nullopt,
           std::move(onDownload));
    addRow(QStringLiteral("option-save-to-local"), BubbleGlyph::save, l10n.attachmentSaveToLocal(),
           l10n.attachmentSaveToLocalHint(), std::move(onSaveToLocal));
    sheet->setBody(body);
    // The sheet already exists as a child of context, so when it cannot be opened it has to be
    // removed here.
    if (!sheet->open(context)) {
        sheet->deleteLater();
        return nullptr;
    }
    return sheet;
}

// Returns at once; done is called later, or straight away with no path when url is empty.
void saveAttachmentToDownloads(QString url, QString fileName, std::function<void(std::optional<QString>)> done)
{
    // The values are parameters and not captures: a coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda at the first suspension. The
    // returned task is not awaited, and the coroutine carries on by itself.
    [](QString url, QString fileName, std::function<void(std::optional<QString>)> done) -> QCoro::Task<void> {
        std::optional<QString> cached;
        if (!url.isEmpty()) {
            // A failed fetch is logged and leaves cached empty, so done still gets an answer.
            try {
                // Through the file cache, downloaded when needed.
                cached = co_await FileCacheService::instance().getFile(url);
            } catch (const std::exception& error) {
                qCWarning(lcAttachmentDownloads) << "Failed to save file permanently:" << error.what();
            }
        }
        if (!cached) {
            done(std::nullopt);
            co_return;
        }
        // The copy runs off the user-interface thread; the answer comes back to it.
        const QString source = *cached;
        // The task has its own copies, since the coroutine ends without waiting for it.
        QThreadPool::globalInstance()->start([source, fileName, done] {
            QString error;
            const std::optional<QString> target = copyIntoDownloads(source, fileName, &error);
            if (!target) qCWarning(lcAttachmentDownloads).noquote() << "Failed to save file permanently:" << error;
            // Queued to the application object, which lives in the main thread and does not depend
            // on an open view.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, target] { done(target); }, Qt::QueuedConnection);
        });
    }(std::move(url), std::move(fileName), std::move(done));
}

void saveAttachmentToLocal(const QWidget* context, const FileAttachment& attachment, QString url,
                           std::function<void()> finished)
{
    // The notices are taken now, while context is known to exist, and travel with the callback by
    // value.
    const auto finish = [notices = DownloadNotices::of(context), finished](std::optional<QString> target) {
        if (target)
            OrvaneSnackbarService::instance().show(QString(notices.saved).replace(QStringLiteral("{path}"), *target));
        else
            notices.announceFailure();
        if (finished) finished();
    };
    // A known address needs no request to the server.
    if (!url.isEmpty()) {
        saveAttachmentToDownloads(url, attachment.fileName, finish);
        return;
    }
    // Hash and name are copied into the coroutine because attachment is only a reference and may
    // be gone once the address arrives.
    [](QString hash, QString name, std::function<void(std::optional<QString>)> finish) -> QCoro::Task<void> {
        const QString url = co_await OvApiClient::instance().files().getFileUrl(hash);
        // An empty address is handled there as well: finish gets no path and announces the
        // failure.
        saveAttachmentToDownloads(url, name, finish);
    }(attachment.fileHash, attachment.fileName, finish);
}
