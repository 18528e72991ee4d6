/*
 * Shows caller-built content as a side layer or a bottom sheet and completes with the value given
 * to the close callback. The window's width is checked once, when show() is called, so a later
 * resize does not switch between the two forms.
 */
#include "shell/responsive_sidebar.h"

#include "shell/responsive_sidebar_layer.h"
#include "shell/wide_screen_helper.h"
#include "ui/app_sheet.h"
#include "ui/kit_navigation.h"
#include "ui/sheet_scaffold.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

QCoro::Task<QVariant> ResponsiveSidebar::show(QWidget* context, Builder builder)
{
    if (!context) co_return QVariant();
    if (WideScreenHelper::isWide(context)) {
        QWidget* host = KitNavigation::rootOverlay(context);
        if (!host) co_return QVariant();
        auto* layer = new ResponsiveSidebarLayer(host);
        // The content may keep the close callback longer than the layer lives; the guard turns a
        // late call into a no-op.
        QPointer<ResponsiveSidebarLayer> guard(layer);
        layer->setPanel(builder(context, [guard](const QVariant& result) {
            if (guard) guard->close(result);
        }));
        layer->show();
        KitNavigation::raiseLayer(layer);
        layer->setFocus(Qt::OtherFocusReason);
        // Resumes when the layer's close() emits finished, whichever way it was closed.
        const QVariant result = co_await qCoro(layer, &ResponsiveSidebarLayer::finished);
        co_return result;
    }
    const AppSheet::Builder sheetBuilder = [context, builder]() -> SheetScaffold* {
        auto* sheet = new SheetScaffold(QString(), kSheetHeightFraction);
        QPointer<SheetScaffold> guard(sheet);
        sheet->setBody(builder(context, [guard](const QVariant& result) {
            if (guard) AppSheet::closeWith(guard, result);
        }));
        return sheet;
    };
    const QVariant result = co_await AppSheet::open(context, sheetBuilder);
    co_return result;
}
