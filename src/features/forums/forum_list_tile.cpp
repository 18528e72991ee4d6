/*
 * Lays out one forum as a row of picture, texts and chevron and paints its own rounded background.
 * The widgets are filled once, in the constructor, from the forum handed in, so changed data needs
 * a new tile; the list screen makes new ones at each rebuild.
 */
#include "features/forums/forum_list_tile.h"

#include "features/people/profile_picture_widget.h"
#include "ui/clamped_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ForumListTile::ForumListTile(const Forum& forum, QWidget* parent) : ClickableFrame(parent), m_forum(forum)
{
    setObjectName(QStringLiteral("forumListTile"));
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(forum.name);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    auto* picture = new ProfilePictureWidget(forum.avatarUrl, kPictureRadius, this);
    picture->setFallbackGlyph(KitGlyph::forum);
    picture->setObjectName(QStringLiteral("forumListTilePicture"));
    // Lets clicks on the picture fall through to the tile, which would otherwise have a dead spot
    // there.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(picture, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("forumListTileName"));
    // Set before the text, so markup in a forum's name is shown as typed.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(forum.name);
    // A long name must not widen the tile; it gets the width the row has left.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = m_name->font();
    bold.setWeight(QFont::DemiBold);
    bold.setPointSizeF(bold.pointSizeF() * 1.08);
    m_name->setFont(bold);
    column->addWidget(m_name);
    m_description = new ClampedLabel(2, this);
    m_description->setObjectName(QStringLiteral("forumListTileDescription"));
    m_description->setText(forum.description);
    m_description->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
    // An empty description is hidden, so it takes neither a line nor the spacing.
    m_description->setVisible(!forum.description.isEmpty());
    column->addWidget(m_description);
    row->addLayout(column, 1);

    auto* chevron = new QLabel(this);
    chevron->setPixmap(
        kitGlyphIcon(KitGlyph::chevronRight, KitStyle::color(this, KitRole::onSurfaceVariant), 20).pixmap(20, 20));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

void ForumListTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The focus outline is centred on this path; without the half-pixel inset the widget's edge
    // would cut off its outer half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerLow));
    if (hasFocus()) {
        painter.setPen(QPen(KitStyle::color(this, KitRole::primary), 1.5));
        painter.drawPath(shape);
    }
}
