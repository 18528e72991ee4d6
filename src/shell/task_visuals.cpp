/*
 * Maps a task's status to what the widgets display, with no state of its own. Each switch names
 * every status and lets some break out to the return below it, which also catches a value outside
 * the enum. The pill and the tile both draw from here, so a change shows in both.
 */
#include "shell/task_visuals.h"

#include "base/app_localizations.h"

namespace TaskVisuals {

std::optional<double> shownProgress(const FileTask& task)
{
    switch (task.status) {
    case FileTaskStatus::preparing:
        return std::nullopt;
    case FileTaskStatus::failed:
        // Guards the division: no ratio exists without a positive total. With one, 30 of 120 bytes
        // gives 0.25, the point where the transfer stopped.
        if (task.totalBytes <= 0) return std::nullopt;
        return static_cast<double>(task.bytesTransferred) / static_cast<double>(task.totalBytes);
    case FileTaskStatus::transferring:
    case FileTaskStatus::completed:
        break;
    }
    return task.progress();
}

QColor errorColor()
{
    return QColor(0xB3, 0x26, 0x1E);
}

QColor statusColor(const FileTask& task, const QPalette& palette)
{
    switch (task.status) {
    case FileTaskStatus::completed:
        return QColor(0x4C, 0xAF, 0x50);
    case FileTaskStatus::failed:
        return errorColor();
    case FileTaskStatus::preparing:
    case FileTaskStatus::transferring:
        break;
    }
    // Taken from the caller's palette so active tasks follow the theme, whereas the completed and
    // failed colours are fixed.
    return palette.color(QPalette::Highlight);
}

TransferGlyph statusGlyph(const FileTask& task)
{
    switch (task.status) {
    case FileTaskStatus::preparing:
        return TransferGlyph::sync;
    case FileTaskStatus::transferring:
        return task.type == FileTaskType::upload ? TransferGlyph::upload : TransferGlyph::download;
    case FileTaskStatus::completed:
        return TransferGlyph::checkCircle;
    case FileTaskStatus::failed:
        break;
    }
    return TransferGlyph::error;
}

QString statusLabel(const FileTask& task, const AppLocalizations& l10n)
{
    switch (task.status) {
    case FileTaskStatus::preparing:
        return l10n.transferPreparing();
    case FileTaskStatus::transferring:
        return task.type == FileTaskType::upload ? l10n.transferUploading() : l10n.transferDownloading();
    case FileTaskStatus::completed:
        return l10n.transferCompleted();
    case FileTaskStatus::failed:
        break;
    }
    return l10n.transferFailed();
}

const AppLocalizations& localizationsFor(const QObject* context)
{
    // A null result means no scope was found; the fallback lets callers use the reference without
    // a check.
    if (const AppLocalizations* scoped = AppLocalizations::of(context)) return *scoped;
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace TaskVisuals
