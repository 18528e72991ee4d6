/*
 * Picks and draws the picture that leads a server file's row. The static factory reads the same
 * record in two ways, as a ServerFileRecord for name and hash and as a FileAttachment for the
 * thumbnail facts, then returns a plain badge or a thumbnail built around one. The kind is settled
 * from the name at construction, while its colour is looked up at each paint.
 */
#include "features/files/server_file_badge.h"

#include "features/messages/media/file_thumbnail.h"
#include "models/file_attachment.h"
#include "ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>

ServerFileBadge::ServerFileBadge(const QString& fileName, QWidget* parent)
    : QWidget(parent), m_kind(ServerFileKind::of(fileName))
{
    setObjectName(QStringLiteral("serverFileBadge"));
    setFixedSize(kEdge, kEdge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget* ServerFileBadge::leadingFor(const OvJson& record, QWidget* parent)
{
    const ServerFileRecord file = ServerFileRecord::fromJson(record);
    auto* badge = new ServerFileBadge(file.fileName.value_or(QString()), parent);
    const FileAttachment attachment = FileAttachment::fromMap(record);
    // The badge already exists here because both outcomes need it.
    if (file.hash.isEmpty() || !attachment.hasThumb || !attachment.resolvedMimeType().startsWith(u"image/"))
        return badge;
    auto* thumbnail = new FileThumbnail(file.hash, badge, kEdge, parent);
    thumbnail->setObjectName(QStringLiteral("serverFileThumbnail"));
    thumbnail->setFixedSize(kEdge, kEdge);
    thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    return thumbnail;
}

void ServerFileBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = ServerFileKind::colorOf(m_kind.tint, this);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(square, KitStyle::withAlpha(tint, 0.12));
    // In the 44-pixel square the glyph starts at (44 - 24) / 2 = 10.
    const QRectF glyph((width() - 24) / 2.0, (height() - 24) / 2.0, 24, 24);
    Symbols::paint(painter, glyph, m_kind.symbol, tint);
}
