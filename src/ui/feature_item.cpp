/*
 * Sets an icon beside a column of two labels. The column's stretch of 1 gives it the width the
 * icon leaves, and the labels wrap within that. The row has no margins of its own, so the space
 * around an item is up to its container.
 */
#include "ui/feature_item.h"

#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FeatureItem::FeatureItem(const QIcon& icon, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_icon = new KitIcon(icon, 32, KitRole::primary, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    // Scales the inherited size, so a 10 pt font gives 11.5 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    column->addWidget(m_title);
    m_description = new QLabel(description, this);
    m_description->setWordWrap(true);
    QPalette muted = m_description->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_description->setPalette(muted);
    column->addWidget(m_description);
    row->addLayout(column, 1);
}
