/*
 * Ties a sheet to a coroutine waiting for its result. open() builds the sheet, hangs an AppSheet
 * under it as a child and suspends until finished() arrives. popWith() stores the result and
 * dismisses the sheet; the sheet's closed signal then leads to finish(), which emits once.
 */
#include "ui/app_sheet.h"

#include "ui/sheet_scaffold.h"
#include "ui/signal_relay.h"

#include <QLoggingCategory>
#include <QToolButton>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcAppSheet, "AppSheet")

AppSheet::AppSheet(SheetScaffold* sheet) : QObject(sheet), m_sheet(sheet)
{
    setObjectName(QStringLiteral("appSheet"));
    connect(sheet, &SheetScaffold::closed, this, &AppSheet::finish);
}

AppSheet::~AppSheet()
{
    // A sheet deleted without closing still ends the wait in open(); after a normal close this
    // does nothing.
    finish();
}

void AppSheet::finish()
{
    if (m_finished) return;
    m_finished = true;
    Q_EMIT finished(m_result);
}

QCoro::Task<QVariant> AppSheet::open(QWidget* context, const Builder& builder)
{
    SheetScaffold* sheet = builder ? builder() : nullptr;
    if (!sheet) co_return QVariant();
    auto* route = new AppSheet(sheet);
    // Local to the coroutine, so it outlives the route and the sheet, either of which may be gone
    // when the wait ends.
    SignalRelay relay;
    connect(route, &AppSheet::finished, &relay, &SignalRelay::relayed);
    if (!sheet->open(context)) {
        qCWarning(lcAppSheet) << "No window to open the sheet in";
        delete sheet;
        co_return QVariant();
    }
    const QVariant result = co_await qCoro(&relay, &SignalRelay::relayed);
    co_return result;
}

bool AppSheet::closeWith(QWidget* widget, const QVariant& result)
{
    auto* sheet = qobject_cast<SheetScaffold*>(widget);
    if (!sheet) return false;
    auto* route = sheet->findChild<AppSheet*>(QString(), Qt::FindDirectChildrenOnly);
    return route && route->popWith(result);
}

bool AppSheet::popWith(const QVariant& result)
{
    if (m_finished) return false;
    // Stored before dismissing, since finish() hands out whatever is here when the sheet reports
    // closed.
    m_result = result;
    m_sheet->dismiss();
    return true;
}

void AppSheet::setOnClose(SheetScaffold* sheet, std::function<void()> onClose)
{
    if (!sheet || !onClose) return;
    QToolButton* close = sheet->closeButton();
    // Without this the button would still dismiss the sheet besides running onClose.
    QObject::disconnect(close, &QToolButton::clicked, sheet, &SheetScaffold::dismiss);
    QObject::connect(close, &QToolButton::clicked, sheet, [onClose = std::move(onClose)] { onClose(); });
}
