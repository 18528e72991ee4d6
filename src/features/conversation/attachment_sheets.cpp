/*
 * Builds the attachment sheet and turns a tap on one of its rows into a string the caller can
 * await. The builder lambda fills a scaffold's column from a single list of entries. A click
 * closes the sheet with that entry's choice, and showAppSheet hands the value back as the
 * coroutine's result.
 */
#include "features/conversation/attachment_sheets.h"

#include "base/app_localizations.h"
#include "ui/app_sheet.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* sheetEntry(const Symbols::Symbol& symbol, const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol, KitRole::onSurfaceVariant), title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setIconSize(QSize(24, 24));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 16px; font-size: 15px; }"));
    return button;
}

} // namespace

QCoro::Task<std::optional<QString>> showAttachmentSheet(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // The builder is a local of the coroutine, so it stays alive in the coroutine's frame until
    // the sheet has answered.
    const AppSheet::Builder builder = [&l10n]() {
        auto* sheet = new SheetScaffold(l10n.convAttachment(), 0.6);
        sheet->setObjectName(QStringLiteral("attachmentSheet"));
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(8, 4, 8, 12);
        column->setSpacing(0);
        struct Entry {
            Symbols::Symbol symbol;
            QString title;
            QString choice;
        };
        const QList<Entry> entries = {{{"image"}, l10n.convPickImage(), QStringLiteral("image")},
                                      {{"videocam"}, l10n.convPickVideo(), QStringLiteral("video")},
                                      {{"music_note"}, l10n.convPickAudio(), QStringLiteral("audio")},
                                      {{"upload"}, l10n.convUploadFile(), QStringLiteral("file")}};
        // The list order is the order on screen. The entry with choice "image" gives a button
        // named "attach_image" and the result "image".
        for (const Entry& entry : entries) {
            QPushButton* button = sheetEntry(entry.symbol, entry.title, QStringLiteral("attach_") + entry.choice, body);
            // The click comes after the builder has returned and its entry list is gone, so the
            // lambda needs its own copy of the choice.
            const QString choice = entry.choice;
            QObject::connect(button, &QPushButton::clicked, sheet,
                             [sheet, choice] { AppSheet::closeWith(sheet, QVariant(choice)); });
            column->addWidget(button);
        }
        sheet->setBody(body);
        return sheet;
    };
    co_return co_await showAppSheet<QString>(context, builder);
}
