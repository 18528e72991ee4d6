#pragma once

#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/lightbox_image_item.h"
#include "models/file_attachment.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

// The text of a text attachment in a 400-px box: the first mebibyte at most,
// read off the user-interface thread, with a note when the file is longer.
class TextAttachmentPreview : public QWidget
{
    Q_OBJECT
public:
    TextAttachmentPreview(FileAttachment attachment, QString url, std::optional<QByteArray> bytes,
                          std::optional<QString> cachedFile, bool withDownload, QWidget* parent = nullptr);

    enum class State { loading, loaded, failed };
    State state() const { return m_state; }
    QString text() const;
    bool truncated() const { return m_truncated; }
    QPushButton* retryButton() const { return m_retry; }
    void retry();

Q_SIGNALS:
    void stateChanged();
    void downloadRequested();

private:
    void load();
    void finish(std::optional<TextPreview> preview);

    FileAttachment m_attachment;
    QString m_url;
    std::optional<QByteArray> m_bytes;
    std::optional<QString> m_cachedFile;
    State m_state = State::loading;
    bool m_truncated = false;
    quint64 m_generation = 0;
    QStackedLayout* m_stack = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_note = nullptr;
};

// Reads at most kTextPreviewLimit bytes of a text address (plain GET, the
// rest is not fetched); none on a status outside 2xx or a network error.
QCoro::Task<std::optional<TextPreview>> fetchTextPreview(QString url);

class MessageProgressRing;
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

// A file attachment as a live view. It shows one of three faces: the inline
// preview of its content (image, video, audio or text) when the preview rule
// allows it; for images that are not previewed a "Tap to load" placeholder in
// the image's shape; otherwise a small file card with name, size, a preview
// and a download button. It fills in missing metadata from the server, notices
// a copy in the file cache, downloads (save dialog, tracked transfer task) and
// saves into the Downloads folder. The painted message row draws the same
// faces without this view.
class FileAttachmentView : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        FileAttachment attachment;
        std::optional<QString> url;
        std::optional<QByteArray> bytes;
        bool showPreview = true;
        bool compact = false;
        std::optional<qint64> durationMs;
        QList<LightboxImageItem> galleryItems;
        int galleryIndex = 0;
        bool previewRequested = false;
        // The inline preview offers a download button (not inside the preview sheet).
        bool withDownload = true;
    };
    enum class Face { preview, imagePlaceholder, card };

    explicit FileAttachmentView(Options options, QWidget* parent = nullptr);

    Face face() const { return m_face; }
    bool previewShown() const { return m_face == Face::preview; }
    QWidget* previewView() const { return m_preview; }
    const FileAttachment& attachment() const { return m_attachment; }
    bool hasCachedCopy() const { return m_hasCachedCopy; }
    bool downloading() const { return m_downloading; }
    std::optional<QString> downloadTaskId() const { return m_downloadTaskId; }
    // The running transfer's progress (0..1), none while unknown.
    std::optional<double> downloadProgress() const;
    // The download button of the face shown (none for a preview without one).
    QToolButton* downloadButton() const { return m_downloadButton; }
    // The card has a fixed height; pictures and previews follow the width.
    bool hasHeightForWidth() const override { return m_face != Face::card; }
    int heightForWidth(int width) const override;

    // The same as pressing, or long-pressing, the download button.
    void download();
    // The sheet with "Download" and "Save to local"; none while a download or
    // a save runs, or when there is no window to show it in.
    SheetScaffold* showDownloadOptions();
    // Copies the file into the Downloads folder under its base name.
    void saveToLocal();
    // The same as the preview button: inline, in a sheet, or the link opener.
    void preview();

    // How long a press on the download button takes to become a long press.
    static constexpr int kLongPressMs = 500;

Q_SIGNALS:
    // A download or a save ended (the snackbar says how).
    void transferFinished();
    void faceChanged();

private:
    void resolveUrl();
    void resolveMetadata();
    void checkLocalCache();
    bool shouldPreview() const;
    void rebuild();
    void clearFace();
    void buildPreview();
    void buildPreviewContent(const QString& url);
    void buildImagePlaceholder();
    void buildCard();
    QToolButton* makeDownloadButton(QWidget* parent, bool tonal);
    void setDownloading(bool downloading);
    void watchTasks();
    void updateIndicator();

    Options m_options;
    FileAttachment m_attachment;
    enum class UrlState { pending, ready, failed } m_urlState = UrlState::pending;
    QString m_url;
    bool m_previewRequested = false;
    bool m_downloading = false;
    bool m_hasCachedCopy = false;
    std::optional<QString> m_downloadTaskId;
    QList<QString> m_tasksBefore;
    QString m_taskFileName;
    Face m_face = Face::card;
    bool m_faceBuilt = false;
    QPointer<QWidget> m_faceWidget;
    QPointer<QWidget> m_preview;
    QPointer<QToolButton> m_downloadButton;
    QPointer<MessageProgressRing> m_indicator;
    QMetaObject::Connection m_taskConnection;
};
