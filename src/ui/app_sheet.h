#pragma once

#include "ui/poppable_layer.h"

#include <QObject>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SheetScaffold;
class QWidget;

// A bottom sheet opened by showAppSheet: it carries the value the sheet closes
// with to the opener. The sheet's views close it with a value through
// KitNavigation::pop (or closeWith); the close button, a click beside the sheet
// and Escape close it without one.
class AppSheet : public QObject, public PoppableLayer
{
    Q_OBJECT
public:
    using Builder = std::function<SheetScaffold*()>;

    // Opens the built sheet over the context's window; the value it closes with,
    // null when dismissed or when it cannot open.
    static QCoro::Task<QVariant> open(QWidget* context, const Builder& builder);
    // Closes the sheet when widget is one opened here; false otherwise.
    static bool closeWith(QWidget* widget, const QVariant& result);
    // The close button runs onClose instead of closing the sheet.
    static void setOnClose(SheetScaffold* sheet, std::function<void()> onClose);

    ~AppSheet() override;

    // Back closes the sheet with the result.
    bool popWith(const QVariant& result) override;

Q_SIGNALS:
    void finished(const QVariant& result);

private:
    explicit AppSheet(SheetScaffold* sheet);
    void finish();

    SheetScaffold* m_sheet;
    QVariant m_result;
    bool m_finished = false;
};

template <typename T>
QCoro::Task<std::optional<T>> showAppSheet(QWidget* context, AppSheet::Builder builder)
{
    const AppSheet::Builder build = std::move(builder);
    const QVariant result = co_await AppSheet::open(context, build);
    if (!result.isValid() || !result.canConvert<T>()) co_return std::nullopt;
    co_return result.value<T>();
}
