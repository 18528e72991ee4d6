/*
 * Turns the server's storage record into a usage text, a percentage and a thin fill bar.
 * Figures::of reads the numbers, describe works out all that is shown without touching a widget,
 * and setFigures copies that result into the two labels and the bar. The bar holds a fraction and
 * a warning flag, and paints from those two alone.
 */
#include "features/files/storage_quota_panel.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/files/server_file_record.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

StorageQuotaBar::StorageQuotaBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storageQuotaBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageQuotaBar::setFill(double fraction, bool warning)
{
    // Clamped because the fraction scales the painted width directly: 1.5 would draw past the
    // track, a negative value would give a negative width.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    m_warning = warning;
    update();
}

void StorageQuotaBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, KitStyle::color(this, KitRole::surfaceContainerHighest));
    if (m_fraction <= 0) return;
    // A very small share gives a fill narrower than the track's rounded end, so its corners would
    // stick out; the clip keeps them inside the track.
    painter.setClipPath(track);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, width() * m_fraction, height()), radius, radius);
    painter.fillPath(fill, KitStyle::color(this, m_warning ? KitRole::error : KitRole::primary));
}

StorageQuotaPanel::Figures StorageQuotaPanel::Figures::of(const std::optional<OvJson>& info)
{
    Figures figures;
    // Missing or non-object information keeps the defaults, which describe shows as no limit.
    if (!info || !info->is_object()) return figures;
    figures.used = wholeNumberOf(*info, "used", 0);
    figures.quota = wholeNumberOf(*info, "quota", -1);
    return figures;
}

StorageQuotaPanel::Shown StorageQuotaPanel::describe(const Figures& figures, const AppLocalizations& l10n)
{
    Shown shown;
    const bool unlimited = figures.quota < 0;
    shown.usage = l10n.serverFilesUsed() + QStringLiteral(": ") + formatBytes(figures.used) + QStringLiteral(" / ") +
                  (unlimited ? l10n.serverFilesUnlimited() : formatBytes(figures.quota));
    // Returning here leaves bar, fraction and warning at their defaults, so an earlier fill is
    // reset and hidden.
    if (unlimited) {
        shown.share = QStringLiteral("--");
        return shown;
    }
    // A quota of 0 leaves nothing to divide by: the share reads 0.0 % and no bar is drawn.
    const double share = figures.quota > 0 ? double(figures.used) / double(figures.quota) : 0.0;
    shown.share = QString::number(share * 100.0, 'f', 1) + QStringLiteral("%");
    shown.bar = figures.quota > 0;
    shown.fraction = std::clamp(share, 0.0, 1.0);
    // Judged on the unclamped share: 950 of 1000 gives 95.0% and a warning, exactly 900 gives
    // none, and 1500 reads 150.0% over a full bar.
    shown.warning = shown.bar && share > 0.9;
    return shown;
}

StorageQuotaPanel::StorageQuotaPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storageQuotaPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* icon = new KitIcon(Symbols::icon({"cloud"}), 22, KitRole::primary, this);
    row->addWidget(icon);
    m_usage = new QLabel(this);
    m_usage->setObjectName(QStringLiteral("storageQuotaUsage"));
    row->addWidget(m_usage, 1);
    m_share = new QLabel(this);
    m_share->setObjectName(QStringLiteral("storageQuotaShare"));
    QFont bold = m_share->font();
    bold.setBold(true);
    m_share->setFont(bold);
    row->addWidget(m_share);
    column->addLayout(row);
    m_bar = new StorageQuotaBar(this);
    column->addWidget(m_bar);
    // Gives the labels text before the first answer: 0 used, no limit, no bar.
    setFigures({});
}

void StorageQuotaPanel::setFigures(const Figures& figures)
{
    const Shown shown = describe(figures, AppLocalizations::forContext(this));
    m_usage->setText(shown.usage);
    m_share->setText(shown.share);
    m_bar->setFill(shown.fraction, shown.warning);
    m_bar->setVisible(shown.bar);
}
