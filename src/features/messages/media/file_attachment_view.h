#pragma once

#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/lightbox_image_item.h"
#include "models/file_attachment.h"

#include <QByteArray>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class MessageProgressRing;
class SheetScaffold;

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
    enum class UrlState { pending, ready } m_urlState = UrlState::pending;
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
