/*
 * Shows a forwarded conversation as a scrolling list of rows inside a sheet. The constructor
 * builds the frame once, asks for missing sender profiles and fills the list; later a delivered
 * change to users throws the rows away and builds them again, which replaces placeholder names.
 * The preview is kept as an own copy, so the rows can be rebuilt at any time without the caller's
 * data.
 */
#include "features/messages/bubble/redirect_history_sheet.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/messages/bubble/redirect_names.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/message_theme.h"
#include "ui/divider_line.h"
#include "ui/sheet_scaffold.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

RedirectHistorySheet::RedirectHistorySheet(MergedForwardPreview preview, QWidget* parent)
    : QWidget(parent), m_preview(std::move(preview))
{
    setObjectName(QStringLiteral("redirect-history"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    const MessageTheme theme = MessageTheme::of(parent);
    if (m_preview.messages.isEmpty()) {
        auto* empty = new QLabel(l10n.bubbleRedirectNoContent(), this);
        empty->setObjectName(QStringLiteral("redirect-empty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        // Returns before the list and the subscription exist, so m_list stays null for an empty
        // preview.
        return;
    }
    // The count is a field of its own and is not taken from the list's size; zero or less shows no
    // label.
    if (m_preview.messageCount > 0) {
        auto* count = new QLabel(redirectCountText(l10n, m_preview.messageCount), this);
        count->setObjectName(QStringLiteral("redirect-count"));
        count->setStyleSheet(
            QStringLiteral("color: %1; font-style: italic; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
        column->addWidget(count);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(listHost);
    column->addWidget(scroll, 1);
    prefetchRedirectSenders(m_preview);
    // A change delivered before this connection is not lost, because the rebuild below reads the
    // cache afterwards. With this as the context object, the connection ends with the widget.
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        if (changes.entities & EntityChangeFlag::users) rebuild();
    });
    rebuild();
}

// Works the names out again from the preview instead of reading the labels, through the same
// function that fills the rows.
QStringList RedirectHistorySheet::senderLines() const
{
    QStringList lines;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (const MergedForwardEntry& entry : m_preview.messages)
        lines.append(redirectSenderName(entry.senderUid, l10n, entry.senderName));
    return lines;
}

void RedirectHistorySheet::rebuild()
{
    if (!m_list) return;
    // takeAt hands over the layout item but not its widget, so both are released here. The stretch
    // at the end has no widget and only its item is deleted; an empty layout returns null and ends
    // the loop.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MessageTheme theme = MessageTheme::of(this);
    for (int i = 0; i < m_preview.messages.size(); ++i) {
        const MergedForwardEntry& entry = m_preview.messages[i];
        if (i > 0) {
            auto* line = dividerLine(nullptr, this);
            m_list->addWidget(line);
        }
        // Created without a parent; adding it to the list layout gives it one.
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 6, 0, 6);
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(24, 24);
        avatar->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 12px;").arg(theme.primaryContainer.name()));
        rowLayout->addWidget(avatar, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(redirectSenderName(entry.senderUid, l10n, entry.senderName), row);
        name->setObjectName(QStringLiteral("redirect-sender"));
        // Without this QLabel guesses the format and would render a name such as <b>x</b> as bold
        // text.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 12px;"));
        texts->addWidget(name);
        const QString content = entry.content.trimmed();
        // A blank text adds no renderer, so a message with only a file shows just the sender and
        // the file name.
        if (!content.isEmpty()) texts->addWidget(new MarkdownRenderer(content, true, true, {}, row));
        // The hash decides whether there is a file row, and it also stands in for a missing file
        // name.
        if (entry.fileHash) {
            auto* file = new QLabel(safeAttachmentBaseName(entry.fileName.value_or(*entry.fileHash)), row);
            file->setObjectName(QStringLiteral("redirect-file"));
            file->setTextFormat(Qt::PlainText);
            file->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onSurfaceVariant.name()));
            texts->addWidget(file);
        }
        rowLayout->addLayout(texts, 1);
        m_list->addWidget(row);
    }
    // Keeps a short list at the top; the next rebuild removes this stretch together with the rows.
    m_list->addStretch(1);
}

// Returns null without a context or when the sheet does not open, so callers must check the
// result.
QWidget* showRedirectHistorySheet(QWidget* context, const MergedForwardPreview& preview)
{
    if (!context) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    auto* sheet =
        new SheetScaffold(l10n.bubbleRedirectSheetTitle(redirectRoomDisplayName(l10n, preview)), 0.8, context);
    sheet->setObjectName(QStringLiteral("redirect-history-sheet"));
    sheet->setBody(new RedirectHistorySheet(preview, sheet));
    if (!sheet->open(context)) {
        // The body was created as a child of the sheet and goes with it.
        sheet->deleteLater();
        return nullptr;
    }
    return sheet;
}
