/*
 * Builds one ticket row completely in its constructor: status symbol and badge on the left, title,
 * preview and a wrapping line of tags in the middle, a chevron on the right. The texts are fixed
 * at that moment, and displayName is called there and not kept, so a changed ticket or a name
 * learnt later needs a new tile. The optional parts keep a null pointer when they are not made,
 * and the read accessors turn that into an empty string or false.
 */
#include "features/tickets/ticket_list_tile.h"

#include "base/app_localizations.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_flow_layout.h"
#include "features/tickets/ticket_symbols.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/time_formatting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kTileStatusIconSize = 26;

// A label whose text is cut to at most `lines` lines with an ellipsis.
class TileClampedLabel : public QLabel
{
public:
    TileClampedLabel(const QString& text, int lines, QWidget* parent) : QLabel(parent), m_full(text), m_lines(lines)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(m_lines > 1);
        // The Ignored width lets the layout make the label narrower than its text. With the usual
        // policy a long title would push the tile wider instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(m_full);
        // Caps the height at m_lines lines: with a line spacing of 16, two lines give 34.
        setMaximumHeight(fontMetrics().lineSpacing() * m_lines + 2);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Only a one-line label is elided; a longer one wraps and is held by its maximum height.
        // The cut starts from m_full each time, not from the text shown, so the words come back
        // when the label grows wider.
        if (m_lines == 1) QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
    int m_lines;
};

} // namespace

TicketListTile::TicketListTile(SupportTicket ticket, bool queueMode, const DisplayName& displayName,
                               std::function<void()> onOpen, QWidget* parent)
    : ClickableFrame(std::move(onOpen), parent), m_ticket(std::move(ticket))
{
    // The name must be set before the style sheet, which selects by it. Selecting by name also
    // keeps the background and the rounding off the child widgets.
    setObjectName(QStringLiteral("ticketTile%1").arg(m_ticket.id));
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(540);
    setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                      .arg(objectName(), KitStyle::color(this, KitRole::surfaceContainerLow).name()));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);

    // Leading: the status symbol, with the unread count of an own ticket.
    auto* leading = new QWidget(this);
    leading->setFixedSize(kTileStatusIconSize + 10, kTileStatusIconSize + 6);
    const QColor statusColor = ticketStatusColor(this, m_ticket.status);
    auto* status = new KitIcon(ticketSymbolIcon(ticketStatusIconName(m_ticket.status), statusColor),
                               kTileStatusIconSize, KitRole::onSurface, leading);
    status->setObjectName(QStringLiteral("ticketTileStatus"));
    status->setColor(statusColor);
    status->setFixedSize(kTileStatusIconSize, kTileStatusIconSize);
    // The holder is 36 by 32 and the symbol 26 by 26, so placing it at 0, 6 leaves 10 pixels on
    // the right and 6 above for the badge to stick out into.
    status->move(0, 6);
    // In the queue the count is left out, since userUnread belongs to the ticket's user. Zero
    // makes no badge at all, so m_badge stays null.
    if (!queueMode && m_ticket.userUnread > 0) {
        m_badge = new QLabel(QString::number(m_ticket.userUnread), leading);
        m_badge->setObjectName(QStringLiteral("ticketTileBadge"));
        m_badge->setAlignment(Qt::AlignCenter);
        QFont small = m_badge->font();
        small.setPointSizeF(small.pointSizeF() * 0.75);
        small.setBold(true);
        m_badge->setFont(small);
        m_badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 0 4px; }")
                .arg(KitStyle::color(this, KitRole::error).name(), KitStyle::color(this, KitRole::onError).name()));
        m_badge->adjustSize();
        // The minimum width comes before the move because it may widen the label, and the move
        // needs the final width to end flush right: a 16 wide badge in the 36 wide holder goes to
        // x 20.
        m_badge->setMinimumWidth(16);
        m_badge->move(leading->width() - m_badge->width(), 0);
    }
    row->addWidget(leading, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    const bool hasTitle = !m_ticket.title.isEmpty();
    // Without a title the content takes its place, and the preview below is then skipped so that
    // the same words do not appear twice.
    m_title = new TileClampedLabel(hasTitle ? m_ticket.title : m_ticket.content, 1, this);
    m_title->setObjectName(QStringLiteral("ticketTileTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    const QString preview = m_ticket.content.trimmed();
    if (hasTitle && !preview.isEmpty()) {
        m_preview = new TileClampedLabel(preview, 2, this);
        m_preview->setObjectName(QStringLiteral("ticketTilePreview"));
        QPalette muted = m_preview->palette();
        muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        m_preview->setPalette(muted);
        column->addWidget(m_preview);
    }

    auto* tags = new QWidget(this);
    auto* flow = new TicketFlowLayout(6, 4, tags);
    // Adding order is reading order: type, status, priority, the meta text, then the clip. The
    // flow moves whatever does not fit onto the next line.
    flow->addWidget(
        new TicketTagChip(ticketTypeLabel(l10n, m_ticket.type), ticketTypeColor(this, m_ticket.type), tags));
    flow->addWidget(new TicketTagChip(ticketStatusLabel(l10n, m_ticket.status), statusColor, tags));
    flow->addWidget(new TicketTagChip(ticketPriorityLabel(l10n, m_ticket.priority),
                                      ticketPriorityColor(this, m_ticket.priority), tags));
    QString meta = formatTimeAgo(l10n, m_ticket.updatedAt.toSecsSinceEpoch());
    // Only the queue names people, for instance time, creator and assignee joined by dots. The
    // assignee part needs an assigneeUid; a missing assigneeName alone is left to displayName.
    if (queueMode) {
        meta += QStringLiteral(" · ") + displayName(m_ticket.uid, m_ticket.creatorName);
        if (m_ticket.assigneeUid)
            meta += QStringLiteral(" · ") + l10n.ticketsAssignee() + u' ' +
                    displayName(*m_ticket.assigneeUid, m_ticket.assigneeName);
    }
    m_meta = new QLabel(meta, tags);
    m_meta->setObjectName(QStringLiteral("ticketTileMeta"));
    m_meta->setTextFormat(Qt::PlainText);
    QFont metaFont = m_meta->font();
    metaFont.setPointSizeF(metaFont.pointSizeF() * 0.85);
    m_meta->setFont(metaFont);
    QPalette secondary = m_meta->palette();
    secondary.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSecondaryContainer));
    m_meta->setPalette(secondary);
    flow->addWidget(m_meta);
    if (!m_ticket.attachments.isEmpty()) {
        auto* clip =
            new KitIcon(ticketSymbolIcon(QStringLiteral("attach_file"), QColor()), 14, KitRole::onSurfaceVariant, tags);
        clip->setObjectName(QStringLiteral("ticketTileAttachment"));
        clip->setFixedSize(14, 14);
        flow->addWidget(clip);
        m_clip = clip;
    }
    column->addWidget(tags);
    row->addLayout(column, 1);

    auto* chevron =
        new KitIcon(ticketSymbolIcon(QStringLiteral("chevron_right"), QColor()), 20, KitRole::onSurfaceVariant, this);
    chevron->setFixedSize(20, 20);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

QString TicketListTile::titleText() const
{
    // The cast holds because the constructor puts nothing but a TileClampedLabel into m_title. It
    // reads the full text, as text() may return the elided one.
    return static_cast<TileClampedLabel*>(m_title)->fullText();
}

QString TicketListTile::previewText() const
{
    return m_preview ? static_cast<TileClampedLabel*>(m_preview)->fullText() : QString();
}

QString TicketListTile::badgeText() const
{
    return m_badge ? m_badge->text() : QString();
}

QString TicketListTile::metaText() const
{
    return m_meta->text();
}

QStringList TicketListTile::tagLabels() const
{
    QStringList labels;
    // The search goes through all descendants, which is needed because the chips are children of
    // the tags widget and not of the tile.
    for (const TicketTagChip* chip : findChildren<TicketTagChip*>())
        labels << chip->label();
    return labels;
}

bool TicketListTile::showsAttachmentMark() const
{
    return m_clip != nullptr;
}
