#pragma once

#include "models/file_attachment.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;
class SheetScaffold;
struct FileDownloadResult;

// The snackbar texts of a file download, taken when it starts (the view that
// started it may be gone when it ends).
struct DownloadNotices {
    QString saved; // "Saved to {path}"
    QString started;
    QString failed;

    static DownloadNotices of(const QWidget* context);
    // Where the file went, that the download started, or that it failed.
    void announce(const FileDownloadResult& result) const;
    void announceFailure() const;
};

// The sheet of a long press on a download button: "Download" and "Save to
// local" (into the Downloads folder); a row closes the sheet, then acts. None
// when there is no window to show it in.
SheetScaffold* showAttachmentDownloadOptions(QWidget* context, std::function<void()> onDownload,
                                             std::function<void()> onSaveToLocal);
// Fetches the file through the file cache and copies it into the Downloads
// folder under its base name (see copyIntoDownloads); done gets the new path,
// or none, on the user-interface thread.
void saveAttachmentToDownloads(QString url, QString fileName, std::function<void(std::optional<QString>)> done);
// Saves an attachment into the Downloads folder (its address resolved from
// the hash when url is empty) and tells the user where it went, or that it
// failed, in a snackbar; finished runs afterwards.
void saveAttachmentToLocal(const QWidget* context, const FileAttachment& attachment, QString url,
                           std::function<void()> finished);
