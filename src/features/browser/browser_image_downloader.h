#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Fetches one image a page shows into a folder, through the program's one
// network path, streamed to disk with a size limit and an overall time limit.
// The file name comes from the address but is only ever a bare name inside the
// folder.
class BrowserImageDownloader
{
public:
    static constexpr qint64 kMaxBytes = 32LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{30000};

    struct Result {
        std::optional<QString> filePath; // the saved file; none on failure
        QString fileName;
        QString error; // why it failed, for the log
    };

    // The URL's last non-empty path segment, or "image.png" when there is none,
    // made a bare file name (no folder separators, control characters or
    // leading dots); ".png" is appended when it holds no ".".
    static QString fileNameFor(const QUrl& url);

    // GET with the user agent when non-empty. Only a 200 answer within the time
    // limit and the size limit leaves a file (an older file of that name is
    // replaced); otherwise nothing of it is left in the folder.
    static QCoro::Task<Result> download(QUrl url, QString userAgent, QString folder, qint64 maxBytes = kMaxBytes,
                                        std::chrono::milliseconds timeout = kTimeout);
};
