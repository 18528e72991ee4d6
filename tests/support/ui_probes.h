#pragma once

// What a screen test looks for on screen: the snackbar's text, the shown sheet,
// dialog or widget, the English texts. Header only; a test file takes the names
// it uses with `using uiprobe::...`.

#include "base/app_localizations.h"
#include "ui/form_field.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <optional>

namespace uiprobe {

// How long a screen test waits for the test server's reply to show.
constexpr int kWait = 10000;

// The snackbar's message, if one shows.
inline std::optional<QString> snackbarMessage()
{
    return OrvaneSnackbarService::instance().message();
}

// The snackbar's message, empty when none shows.
inline QString snackbar()
{
    return snackbarMessage().value_or(QString());
}

inline const AppLocalizations& en()
{
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// The visible widget of type T (with that object name, if one is given).
template <typename T>
T* shownWidget(const QString& name = QString())
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* typed = qobject_cast<T*>(widget);
        if (typed && typed->isVisible() && (name.isEmpty() || typed->objectName() == name)) return typed;
    }
    return nullptr;
}

inline SheetScaffold* shownSheet(const QString& name)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* sheet = qobject_cast<SheetScaffold*>(widget);
        if (sheet && sheet->objectName() == name && sheet->isVisible()) return sheet;
    }
    return nullptr;
}

// The alert dialog open over host (not one that is closing).
inline OrvaneAlertDialog* openDialog(QWidget* host)
{
    for (OrvaneDialogOverlay* layer : host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (layer->isVisible() && !layer->isClosing()) return qobject_cast<OrvaneAlertDialog*>(layer->body());
    return nullptr;
}

// Replaces a form field's text as typed keys.
inline void typeInto(FormField* field, const QString& text)
{
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

} // namespace uiprobe
