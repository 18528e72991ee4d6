/*
 * Shows a list of attachments as a section that opens and closes. The constructor, setAttachments
 * and toggle all end in rebuild, which discards the old content widget and creates header, body
 * and button anew from m_attachments and expanded(). The pointers handed out by the accessors
 * therefore hold only until the next rebuild.
 */
#include "features/forums/forum_attachments_row.h"

#include "base/app_localizations.h"
#include "features/forums/forum_media_carousel.h"
#include "features/messages/media/file_attachment_view.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeaderIcon = 18;
constexpr int kRowSummaryIcon = 16;

// Goes by the resolved MIME type. Both the counting and the split into carousel and cards use this
// test, so they agree on what a picture is.
bool isImageAttachment(const FileAttachment& attachment)
{
    return attachment.resolvedMimeType().startsWith(QLatin1String("image/"));
}

QLabel* mutedRowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Scales from the label's own font, so a 10 point font becomes 9 point and the text follows
    // the application's font size.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

// One summary item: an icon and a count.
QWidget* summaryItem(const char* symbol, int count, QWidget* parent)
{
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new KitIcon(Symbols::icon({symbol}), kRowSummaryIcon, KitRole::onSurfaceVariant, item));
    layout->addWidget(mutedRowLabel(QString::number(count), item));
    return item;
}

} // namespace

ForumAttachmentsRow::ForumAttachmentsRow(QList<FileAttachment> attachments, QWidget* parent)
    : QWidget(parent), m_attachments(std::move(attachments))
{
    setObjectName(QStringLiteral("forumAttachmentsRow"));
    // This outer layout stays for the life of the row; rebuild only replaces the one content
    // widget inside it.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    rebuild();
}

void ForumAttachmentsRow::setAttachments(QList<FileAttachment> attachments)
{
    m_attachments = std::move(attachments);
    rebuild();
}

bool ForumAttachmentsRow::expanded() const
{
    // The default depends on the current size: 3 attachments start open, 4 start closed. Once the
    // user has toggled, the stored choice wins. If a row of 4 is opened and then receives 9, it
    // stays open.
    return m_expandedChoice.value_or(m_attachments.size() <= 3);
}

void ForumAttachmentsRow::toggle()
{
    // Negates what is shown, not the stored choice, so the first press on a row that is open by
    // default closes it.
    m_expandedChoice = !expanded();
    rebuild();
}

ForumAttachmentsRow::Summary ForumAttachmentsRow::summaryOf(const QList<FileAttachment>& attachments)
{
    Summary summary;
    for (const FileAttachment& attachment : attachments) {
        if (isImageAttachment(attachment))
            ++summary.images;
        else if (attachment.isVideo())
            ++summary.videos;
    }
    // Files are the remainder, so the three counts add up to the list size: 5 attachments with 2
    // pictures and 1 video leave 2 files.
    summary.files = static_cast<int>(attachments.size()) - summary.images - summary.videos;
    return summary;
}

std::optional<ForumAttachmentsRow::Summary> ForumAttachmentsRow::shownSummary() const
{
    return m_shownSummary;
}

void ForumAttachmentsRow::rebuild()
{
    if (m_content) {
        // Hidden at once because deleteLater waits for the event loop, and old and new content
        // would otherwise show together. A direct delete would be wrong here: toggle runs inside
        // the clicked signal of a button that belongs to this content.
        m_content->hide();
        m_content->deleteLater();
    }
    // These all point into the discarded content and must be cleared before the early return
    // below, or an emptied row would keep dangling pointers.
    m_content = nullptr;
    m_carousel = nullptr;
    m_fileCards.clear();
    m_toggle = nullptr;
    m_shownSummary.reset();
    if (m_attachments.isEmpty()) return;

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QList<FileAttachment> images;
    QList<FileAttachment> others;
    // Videos land among the others, and each list keeps the original order.
    for (const FileAttachment& attachment : m_attachments)
        (isImageAttachment(attachment) ? images : others) << attachment;
    const bool open = expanded();

    // Header: clip, title, the summary while closed, the total at the end.
    auto* header = new QWidget(m_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(new KitIcon(Symbols::icon({"attach_file"}), kRowHeaderIcon, KitRole::primary, header));
    auto* title = new QLabel(l10n.forumAttachmentsTitle(), header);
    title->setObjectName(QStringLiteral("forumAttachmentsTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
    title->setPalette(titlePalette);
    headerRow->addWidget(title);
    if (!open) {
        // Counted only while closed, so shownSummary() stays empty for an open row.
        const Summary summary = summaryOf(m_attachments);
        m_shownSummary = summary;
        auto* items = new QWidget(header);
        items->setObjectName(QStringLiteral("forumAttachmentsSummary"));
        auto* itemRow = new QHBoxLayout(items);
        itemRow->setContentsMargins(6, 0, 0, 0);
        itemRow->setSpacing(8);
        // A kind with no attachments gets no item, so a closed row of 4 pictures shows a single
        // icon with 4.
        if (summary.images >= 1) itemRow->addWidget(summaryItem("image", summary.images, items));
        if (summary.videos >= 1) itemRow->addWidget(summaryItem("videocam", summary.videos, items));
        if (summary.files >= 1) itemRow->addWidget(summaryItem("draft", summary.files, items));
        headerRow->addWidget(items);
    }
    // Pushes the total to the far end; it is shown whether the row is open or closed.
    headerRow->addStretch(1);
    QLabel* total = mutedRowLabel(QString::number(m_attachments.size()), header);
    total->setObjectName(QStringLiteral("forumAttachmentsTotal"));
    headerRow->addWidget(total);
    column->addWidget(header);

    if (open) {
        if (!images.isEmpty()) {
            m_carousel = new ForumMediaCarousel(images, m_content);
            column->addWidget(m_carousel);
        }
        // Every attachment that is not a picture, videos included, becomes a card below the
        // carousel.
        for (const FileAttachment& attachment : others) {
            FileAttachmentView::Options options;
            options.attachment = attachment;
            options.compact = true;
            options.showPreview = true;
            auto* card = new FileAttachmentView(options, m_content);
            m_fileCards << card;
            column->addWidget(card);
        }
    }

    m_toggle = new KitButton(KitButton::Kind::text,
                             open ? l10n.forumAttachmentsCollapse()
                                  : l10n.forumAttachmentsExpand(QString::number(m_attachments.size())),
                             false, m_content);
    m_toggle->setObjectName(QStringLiteral("forumAttachmentsToggle"));
    m_toggle->setLeadingIcon(Symbols::icon({open ? "keyboard_arrow_up" : "keyboard_arrow_down"}, QColor()));
    // The button is new on each rebuild and the old connection goes with the old button, so one
    // press toggles once.
    connect(m_toggle, &QPushButton::clicked, this, &ForumAttachmentsRow::toggle);
    // The alignment keeps the button at its own width instead of stretching it across the column.
    column->addWidget(m_toggle, 0, Qt::AlignLeft);

    m_layout->addWidget(m_content);
}
