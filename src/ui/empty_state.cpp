/*
 * Builds the placeholder once, in the constructor. Icon, title and the optional subtitle and
 * action are stacked in a content column, and a wrapper of stretches centres that column. The
 * wrapper then fills the widget directly or through a ScrollableFill. The subtitle and action
 * accessors return null when the parameters left those parts out.
 */
#include "ui/empty_state.h"

#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/scrollable_fill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 420;

} // namespace

EmptyState::EmptyState(Params params, QWidget* parent) : QWidget(parent), m_compact(params.compact)
{
    // Has no parent yet; it gets one when the row holding it joins the wrapper's layout.
    m_content = new QWidget();
    m_content->setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    m_icon = new KitIcon(params.icon, m_compact ? 28 : 44, KitRole::outline, m_content);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(m_compact ? 8 : 16);

    m_title = new QLabel(params.title, m_content);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    QFont title = m_title->font();
    title.setWeight(QFont::DemiBold);
    // From a 10 pt font the title becomes 11.5 pt, or stays at 10 pt when compact.
    title.setPointSizeF(title.pointSizeF() * (m_compact ? 1.0 : 1.15));
    m_title->setFont(title);
    column->addWidget(m_title);

    if (!params.subtitle.isEmpty()) {
        column->addSpacing(6);
        m_subtitle = new QLabel(params.subtitle, m_content);
        m_subtitle->setObjectName(QStringLiteral("emptyStateSubtitle"));
        m_subtitle->setAlignment(Qt::AlignHCenter);
        m_subtitle->setWordWrap(true);
        QFont small = m_subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        m_subtitle->setFont(small);
        QPalette palette = m_subtitle->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        m_subtitle->setPalette(palette);
        column->addWidget(m_subtitle);
    }
    if (params.action) {
        column->addSpacing(m_compact ? 12 : 20);
        m_action = params.action;
        // From here on the action is destroyed along with the content.
        m_action->setParent(m_content);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }

    // Centred in whatever space the view is given, as wide as it allows up to
    // the limit: aligned to its hint, a wrapped title would break at a guess.
    auto* centring = new QWidget();
    auto* around = new QVBoxLayout(centring);
    around->setContentsMargins(0, 0, 0, 0);
    around->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // The large stretch gives the content nearly all the width until its maximum stops it: in 600
    // px it takes 420, and the two side stretches share the remaining 180.
    row->addWidget(m_content, 1000);
    row->addStretch(1);
    around->addLayout(row);
    around->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (params.fill)
        layout->addWidget(new ScrollableFill(centring, this));
    else
        layout->addWidget(centring);
}
