#pragma once

#include "features/messages/media/attachment_rules.h"
#include "models/file_attachment.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The picture of an image attachment, fitted inside its box: the server's
// thumbnail first where there is one (kept once shown; the viewer loads the
// full file), else the full picture over its BlurHash.
class AttachmentPicture : public QWidget
{
public:
    AttachmentPicture(FileAttachment attachment, QString url, std::optional<QByteArray> bytes, bool cached,
                      std::function<void()> onTap, QWidget* parent);

    bool showsThumbnail() const { return choice() == AttachmentImageChoice::thumbnail; }
    QString fullKey() const { return QStringLiteral("attachment:") + m_attachment.fileHash; }
    QString thumbKey() const { return QStringLiteral("thumb:") + m_attachment.fileHash; }

protected:
    AttachmentImageChoice choice() const;
    void paintEvent(QPaintEvent*) override;
    void drawFitted(QPainter& p, const QImage& image) const;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FileAttachment m_attachment;
    QString m_url;
    std::optional<QByteArray> m_bytes;
    std::function<void()> m_onTap;
    bool m_remote = true;
    std::optional<QString> m_thumbnailUrl;
    bool m_thumbnailPreview = true;
    mutable bool m_thumbFailed = false;
    mutable bool m_fullImageShown = false;
    QImage m_blur;
};
