/*
 * Puts the punishment view into a scrolling sheet titled with the account's name and starts the
 * view's first load while the sheet is being built.
 */
#include "features/support/punishment_sheet.h"

#include "base/app_localizations.h"
#include "features/support/punishment_sheet_view.h"
#include "ui/app_sheet.h"
#include "ui/sheet_scaffold.h"

#include <QFrame>
#include <QScrollArea>

namespace {

constexpr double kPunishmentSheetHeight = 0.8;

} // namespace

QCoro::Task<void> showPunishmentSheet(QWidget* context, QString username, qint64 uid)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const QString title = l10n.punishmentTitle() + QStringLiteral(" \u00B7 ") + username;
    const AppSheet::Builder builder = [title, uid] {
        auto* sheet = new SheetScaffold(title, kPunishmentSheetHeight);
        sheet->setObjectName(QStringLiteral("punishmentSheet"));
        auto* scroll = new QScrollArea(sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* view = new PunishmentSheetView(uid, sheet);
        scroll->setWidget(view);
        sheet->setBody(scroll);
        // The view does not load by itself, so it is told to here. The load is not awaited: the
        // builder has to return the sheet, which can then open before the records have arrived.
        QCoro::Task<void> loading = view->load();
        Q_UNUSED(loading)
        return sheet;
    };
    co_await AppSheet::open(context, builder);
}
