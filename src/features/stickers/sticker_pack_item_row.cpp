/*
 * Draws one sticker of the pack editor as a card and turns mouse input on it into signals. A press
 * is only remembered; once the pointer has gone far enough, dragStarted is emitted, then dragMoved
 * for each move and dragFinished on release, all in the parent's coordinates. The row neither
 * moves itself nor knows its index: its listener does the moving and calls setLifted() for the
 * look. Deleting is likewise just passed on as deleteRequested.
 */
#include "features/stickers/sticker_pack_item_row.h"

#include "base/app_localizations.h"
#include "features/messages/stickers/sticker_image.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kItemRowRadius = 12;
constexpr int kItemPictureSize = 52;
constexpr int kItemPictureRadius = 8;

// The sticker's picture in a rounded 52 px box, a broken-image symbol when it
// cannot be shown.
class StickerItemPicture : public QWidget
{
public:
    StickerItemPicture(const StickerItem& item, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kItemPictureSize, kItemPictureSize);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, kItemPictureSize, kItemPictureSize), kItemPictureRadius,
                               kItemPictureRadius);
        setMask(QRegion(corners.toFillPolygon().toPolygon())); // the picture inside keeps the corners too
        auto* stack = new QStackedLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* image = new StickerImage(item.fileHash, item.fileType, this);
        image->setObjectName(QStringLiteral("stickerPackItemImage"));
        auto* broken = new QWidget(this);
        auto* brokenLayout = new QVBoxLayout(broken);
        brokenLayout->setContentsMargins(0, 0, 0, 0);
        brokenLayout->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::brokenImage, KitRole::onSurfaceVariant), 24,
                                            KitRole::onSurfaceVariant, broken),
                                0, Qt::AlignCenter);
        stack->addWidget(image);
        stack->addWidget(broken);
        // The image was added first and is therefore the current page. Only a failure switches
        // pages, and no later phase switches back.
        const auto follow = [stack, broken](StickerImage::Phase phase) {
            if (phase == StickerImage::Phase::failed) stack->setCurrentWidget(broken);
        };
        connect(image, &StickerImage::phaseChanged, this, follow);
        // Run once by hand, since the image may have reached its phase before the connection was
        // made.
        follow(image->phase());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kItemPictureRadius, kItemPictureRadius);
        // The fill shows wherever the picture leaves the box uncovered.
        painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
    }
};

} // namespace

StickerPackItemRow::StickerPackItemRow(const StickerItem& item, const QString& prefix, QWidget* parent)
    : QFrame(parent), m_item(item)
{
    setObjectName(QStringLiteral("stickerPackItemRow"));
    setCursor(Qt::OpenHandCursor);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(16);
    row->addWidget(new StickerItemPicture(item, this));

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_name = new QLabel(item.displayName(), this);
    m_name->setObjectName(QStringLiteral("stickerPackItemName"));
    m_name->setTextFormat(Qt::PlainText);
    m_code = new QLabel(stickerCode(prefix, item.slug), this);
    m_code->setObjectName(QStringLiteral("stickerPackItemCode"));
    m_code->setTextFormat(Qt::PlainText);
    QPalette muted = m_code->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_code->setPalette(muted);
    texts->addWidget(m_name);
    texts->addWidget(m_code);
    row->addLayout(texts, 1);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("stickerPackItemDelete"));
    m_delete->setAutoRaise(true);
    // Without a cursor of its own the button would inherit the row's open hand, which stands for
    // dragging.
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::error));
    m_delete->setIconSize(QSize(24, 24));
    m_delete->setToolTip(l10n.stickerPacksDeleteSticker());
    m_delete->setAccessibleName(l10n.stickerPacksDeleteSticker());
    connect(m_delete, &QToolButton::clicked, this, &StickerPackItemRow::deleteRequested);
    row->addWidget(m_delete);
}

void StickerPackItemRow::setLifted(bool lifted)
{
    // A repeated call must not build a second shadow effect.
    if (m_lifted == lifted) return;
    m_lifted = lifted;
    if (lifted) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 90));
        // The widget takes ownership of the effect, and setting null below deletes it.
        setGraphicsEffect(shadow);
        setCursor(Qt::ClosedHandCursor);
    } else {
        setGraphicsEffect(nullptr);
        setCursor(Qt::OpenHandCursor);
    }
    // The fill and the outline depend on m_lifted, so the card has to be painted again.
    update();
}

void StickerPackItemRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Drawn half a pixel inside the edge, so the 1 px outline lies fully within the widget and is
    // not cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kItemRowRadius, kItemRowRadius);
    painter.fillPath(shape, KitStyle::color(this, m_lifted ? KitRole::surfaceContainerHigh : KitRole::surface));
    if (!m_lifted) painter.strokePath(shape, QPen(KitStyle::color(this, KitRole::outlineVariant), 1));
}

void StickerPackItemRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // Not a drag yet: a press and release without enough movement emits no drag signal.
    m_pressAt = event->position().toPoint();
    m_dragging = false;
}

void StickerPackItemRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (!m_dragging) {
        // Distance is the sum of both axes. With a start distance of 10, a move by (6, 3) is still
        // a click and one by (6, 4) starts the drag.
        if ((at - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        m_dragging = true;
        // Reports the point of the press, not the current one, so the dragMoved that follows
        // covers the whole way and the card does not lag behind by the start distance.
        Q_EMIT dragStarted(mapToParent(*m_pressAt));
    }
    // The row itself moves during the drag, so its own coordinates shift under the pointer. The
    // parent's do not: local y 28 is 180 while the row is at 152, and 200 once it is at 172.
    Q_EMIT dragMoved(mapToParent(at));
}

void StickerPackItemRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    const bool wasDragging = m_dragging;
    // The press state is cleared before the signal goes out, because the listener may rebuild the
    // list and schedule this row for deletion.
    m_pressAt.reset();
    m_dragging = false;
    if (wasDragging) Q_EMIT dragFinished(mapToParent(event->position().toPoint()));
}
