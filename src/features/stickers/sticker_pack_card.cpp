/*
 * Draws one pack as a clickable row: a rounded icon box, two lines of text and a chevron on a
 * background painted by the card itself. The constructor lays out the parts from the pack and
 * passes the frame's click on as activated(). packIcon() is static, so the same icon box can be
 * made at other sizes without a card.
 */
#include "features/stickers/sticker_pack_card.h"

#include "base/app_localizations.h"
#include "features/messages/stickers/sticker_image.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kPackCardRadius = 16;

// A square box of the given corner radius that clips the picture inside it.
class RoundedIconBox : public QWidget
{
public:
    RoundedIconBox(int size, int radius, QWidget* parent) : QWidget(parent), m_radius(radius)
    {
        setFixedSize(size, size);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
        // A widget's mask clips its children as well, which painting rounded corners would not do.
        // It is computed once, which holds because the size is fixed.
        setMask(QRegion(corners.toFillPolygon().toPolygon())); // the picture inside keeps the corners too
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
    }

private:
    int m_radius;
};

} // namespace

StickerPackCard::StickerPackCard(const StickerPack& pack, QWidget* parent) : ClickableFrame(parent), m_pack(pack)
{
    setObjectName(QStringLiteral("stickerPackCard"));
    connect(this, &ClickableFrame::clicked, this, &StickerPackCard::activated);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the card when the pointer enters or leaves; paintEvent() relies on that for
    // its hover colour.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(pack.name);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(16);
    row->addWidget(packIcon(pack, 44, 10, this));

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_name = new QLabel(pack.name, this);
    m_name->setObjectName(QStringLiteral("stickerPackCardName"));
    // Plain text, so a pack name or prefix that contains markup is shown as typed and not rendered
    // as rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont titleFont = m_name->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    m_name->setFont(titleFont);
    m_subtitle = new QLabel(l10n.stickerPacksCardSubtitle(QString::number(pack.stickers.size()), pack.prefix), this);
    m_subtitle->setObjectName(QStringLiteral("stickerPackCardSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    QPalette muted = m_subtitle->palette();
    // This colour is read once, here, whereas paintEvent() looks up the background at each paint.
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_subtitle->setPalette(muted);
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    auto* chevron = new KitIcon(kitGlyphIcon(KitGlyph::chevronRight, KitRole::onSurfaceVariant), 24,
                                KitRole::onSurfaceVariant, this);
    row->addWidget(chevron);
}

QWidget* StickerPackCard::packIcon(const StickerPack& pack, int size, int radius, QWidget* parent)
{
    auto* box = new RoundedIconBox(size, radius, parent);
    box->setObjectName(QStringLiteral("stickerPackIcon"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // A missing hash and an empty one are treated alike: both lead to the symbol.
    if (pack.iconHash && !pack.iconHash->isEmpty()) {
        auto* image = new StickerImage(*pack.iconHash, QStringLiteral("unknown"), box);
        layout->addWidget(image);
    } else {
        // The symbol takes six tenths of the box, rounded down: 44 * 6 / 10 gives 26. A picture,
        // by contrast, fills the box, as the layout has no margins.
        const int glyph = size * 6 / 10;
        auto* icon = new KitIcon(kitGlyphIcon(KitGlyph::sentimentSatisfied, KitRole::onSurfaceVariant), glyph,
                                 KitRole::onSurfaceVariant, box);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    return box;
}

void StickerPackCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset keeps the smoothed edge of the shape inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPackCardRadius, kPackCardRadius);
    QColor fill = KitStyle::color(this, KitRole::surfaceContainerHighest);
    // Hover and keyboard focus share one look, a slight mix of the text colour into the
    // background.
    if (underMouse() || hasFocus()) fill = KitStyle::mix(fill, KitStyle::color(this, KitRole::onSurface), 0.06);
    painter.fillPath(shape, fill);
}
