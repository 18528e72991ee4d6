/*
 * Fills the start of a row layout that the caller provides: an icon, then a title above a smaller
 * subtitle. All widgets are children of parent, which owns them and also supplies the style for
 * the subtitle's colour.
 */
#include "features/settings/fixed_setting_header.h"

#include "features/settings/setting_card.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

void addFixedSettingHeader(QHBoxLayout* row, QWidget* parent, const QString& symbol, const QString& title,
                           const QString& subtitle)
{
    row->addWidget(new KitIcon(SettingCard::symbolIcon(symbol), 24, KitRole::onSurfaceVariant, parent), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // Plain text format on both labels keeps QLabel from reading markup in the given strings.
    auto* titleLabel = new QLabel(title, parent);
    titleLabel->setObjectName(QStringLiteral("settingTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    QFont font = titleLabel->font();
    // Sizes are relative to the inherited font: 10 pt gives 10.5 here and 9 for the subtitle.
    font.setPointSizeF(font.pointSizeF() * 1.05);
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new QLabel(subtitle, parent);
    subtitleLabel->setObjectName(QStringLiteral("settingDescription"));
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setWordWrap(true);
    QFont small = subtitleLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    subtitleLabel->setFont(small);
    QPalette palette = subtitleLabel->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    subtitleLabel->setPalette(palette);
    texts->addWidget(subtitleLabel);
    // The stretch gives the texts the spare width, so widgets added later end up at the far end.
    row->addLayout(texts, 1);
}
