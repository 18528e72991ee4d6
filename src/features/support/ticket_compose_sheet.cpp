/*
 * Builds the compose form inside a titled, scrollable sheet, shows it over the given widget and
 * hands the sheet's result to the awaiting caller as a ticket id.
 */
#include "features/support/ticket_compose_sheet.h"

#include "base/app_localizations.h"
#include "features/support/ticket_compose_view.h"
#include "features/support/ticket_labels.h"
#include "ui/app_sheet.h"
#include "ui/sheet_scaffold.h"

#include <QFrame>
#include <QScrollArea>

namespace {

constexpr double kComposeSheetHeight = 0.8;

} // namespace

QCoro::Task<std::optional<qint64>> showTicketComposeSheet(QWidget* context, TicketType initialType,
                                                          TicketComposeOptions options)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    // The type and options are captured by copy, so the builder does not depend on this function's
    // arguments.
    const AppSheet::Builder builder = [&l10n, initialType, options] {
        auto* sheet = new SheetScaffold(ticketTypeLabel(l10n, initialType), kComposeSheetHeight);
        sheet->setObjectName(QStringLiteral("ticketComposeSheet"));
        auto* scroll = new QScrollArea(sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        TicketComposeView::Subject subject{options.targetType, options.targetId, options.initialTitle};
        // The view also gets the scaffold itself, to retitle the sheet when the type changes and
        // to close it with the new id.
        scroll->setWidget(new TicketComposeView(l10n, initialType, std::move(subject), sheet));
        sheet->setBody(scroll);
        return sheet;
    };
    const std::optional<qint64> ticketId = co_await showAppSheet<qint64>(context, builder);
    co_return ticketId;
}
