/*
 * Turns alert requests into dialog bodies. showAlert hands a builder to the overlay, suspends
 * until the layer closes, and maps the closing value back to a button index. The two build
 * functions skip that path and return a bare body for the caller to place.
 */
#include "ui/orvane_dialogs.h"

#include "base/app_localizations.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_dialog_overlay.h"

namespace OrvaneDialogs {

QCoro::Task<std::optional<int>> showAlert(QWidget* context, const AlertRequest& input)
{
    // A coroutine stores a reference parameter as a reference, so this copy keeps the request
    // valid after the first suspension.
    AlertRequest request = input;
    if (!context) {
        // No body will take the content on this path, so it is freed here.
        delete request.content;
        co_return std::nullopt;
    }
    if (request.buttons.isEmpty())
        request.buttons.append(OrvaneDialogButton{AppLocalizations::forContext(context).kitDialogOk(), true, false});
    const bool dismissible = request.barrierDismissible;
    // The copies of the request share one content pointer, so the builder can serve for only one
    // body.
    const OrvaneDialogOverlay::BodyBuilder builder = [request](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* body = new OrvaneAlertDialog(request.tone, request.icon, request.title, request.content, request.message,
                                           request.selectableMessage);
        body->setButtons(request.buttons);
        QObject::connect(body, &OrvaneAlertDialog::actionTriggered, body,
                         [onPop](int index) { onPop(QVariant(index)); });
        return body;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, dismissible);
    // A dismissal gives an invalid variant, while the first button gives a valid 0, so index 0 is
    // not mistaken for none.
    if (!value.isValid()) co_return std::nullopt;
    co_return value.toInt();
}

} // namespace OrvaneDialogs

OrvaneAlertDialog* buildOrvaneInfoDialog(QWidget* context, QWidget* content, const QIcon& icon, const QString& title,
                                         const QList<QAbstractButton*>& actionWidgets, bool addDefaultActionWhenEmpty)
{
    auto* body = new OrvaneAlertDialog(OrvaneAlertTone::info, icon, title, content, QString(), false);
    if (!actionWidgets.isEmpty()) {
        body->setActionWidgets(actionWidgets);
    } else if (addDefaultActionWhenEmpty) {
        auto* ok = new KitButton(KitButton::Kind::filled, AppLocalizations::forContext(context).kitDialogOk());
        QObject::connect(ok, &QAbstractButton::clicked, body, [body] { KitNavigation::pop(body); });
        body->setActionWidgets({ok});
    }
    return body;
}

OrvaneAlertDialog* buildOrvaneErrorDialog(QWidget* context, const QList<QAbstractButton*>& actions,
                                          const QString& message, const QString& title)
{
    Q_UNUSED(context);
    auto* body =
        new OrvaneAlertDialog(OrvaneAlertTone::error, kitGlyphIcon(KitGlyph::cloudOff), title, nullptr, message, false);
    body->setActionWidgets(actions);
    return body;
}
