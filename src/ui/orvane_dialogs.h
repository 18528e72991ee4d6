#pragma once

#include "ui/orvane_alert_dialog.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <variant>

class QAbstractButton;
class QWidget;

// One button of an alert dialog; the dialog's result is the pressed button's value.
template <typename T = std::monostate>
struct OrvaneDialogAction {
    QString label;
    std::optional<T> value;
    bool isPrimary = false;
    bool isDestructive = false;
};

// The named options of the two alert dialogs.
template <typename T = std::monostate>
struct OrvaneDialogOptions {
    QWidget* content = nullptr; // replaces the message when given; the dialog takes it
    QIcon icon;                 // null: the tone's symbol
    QList<OrvaneDialogAction<T>> actions;
    bool barrierDismissible = true;
};

namespace OrvaneDialogs {

struct AlertRequest {
    QString message;
    QString title;
    QWidget* content = nullptr;
    QIcon icon;
    QList<OrvaneDialogButton> buttons;
    bool barrierDismissible = true;
    OrvaneAlertTone tone = OrvaneAlertTone::info;
    bool selectableMessage = false;
};

// Shows the alert as a layer of the root overlay (a standalone modal dialog
// when there is none). The index of the pressed button; none for the barrier or
// Escape. Without buttons one primary OK button is added.
QCoro::Task<std::optional<int>> showAlert(QWidget* context, const AlertRequest& input);

template <typename T>
QList<OrvaneDialogButton> buttonsOf(const QList<OrvaneDialogAction<T>>& actions)
{
    QList<OrvaneDialogButton> buttons;
    for (const OrvaneDialogAction<T>& action : actions)
        buttons.append(OrvaneDialogButton{action.label, action.isPrimary, action.isDestructive});
    return buttons;
}

template <typename T>
QCoro::Task<std::optional<T>> showTyped(QWidget* context, AlertRequest request, QList<OrvaneDialogAction<T>> actions)
{
    request.buttons = buttonsOf(actions);
    // Arguments are built before the await: GCC 12 mishandles temporaries inside co_await.
    const AlertRequest shown = request;
    const std::optional<int> index = co_await showAlert(context, shown);
    if (!index || *index < 0 || *index >= actions.size()) co_return std::nullopt;
    const std::optional<T> value = actions.at(*index).value;
    co_return value;
}

} // namespace OrvaneDialogs

// A question, confirmation or notice. Completes with the pressed button's value,
// or none when dismissed or when that value is none.
template <typename T = std::monostate>
QCoro::Task<std::optional<T>> showOrvaneInfoDialog(QWidget* context, const QString& message,
                                                   const std::optional<QString>& title = std::nullopt,
                                                   OrvaneDialogOptions<T> options = {})
{
    OrvaneDialogs::AlertRequest request{message, title.value_or(QString()),  options.content,       options.icon,
                                        {},      options.barrierDismissible, OrvaneAlertTone::info, false};
    return OrvaneDialogs::showTyped<T>(context, std::move(request), std::move(options.actions));
}

// A failure, or the confirmation of a destructive step. The message can be
// selected and copied unless selectableMessage is false.
template <typename T = std::monostate>
QCoro::Task<std::optional<T>> showOrvaneErrorDialog(QWidget* context, const QString& message, const QString& title,
                                                    OrvaneDialogOptions<T> options = {}, bool selectableMessage = true)
{
    OrvaneDialogs::AlertRequest request{
        message,          title, options.content, options.icon, {}, options.barrierDismissible, OrvaneAlertTone::error,
        selectableMessage};
    return OrvaneDialogs::showTyped<T>(context, std::move(request), std::move(options.actions));
}

// The info-tone body for a view that places it in a layer of its own. Without
// actionWidgets (and addDefaultActionWhenEmpty) an OK button pops the nearest route.
OrvaneAlertDialog* buildOrvaneInfoDialog(QWidget* context, QWidget* content, const QIcon& icon, const QString& title,
                                         const QList<QAbstractButton*>& actionWidgets = {},
                                         bool addDefaultActionWhenEmpty = true);
// The error-tone body with a cloud-off symbol, the plain message and exactly the given buttons.
OrvaneAlertDialog* buildOrvaneErrorDialog(QWidget* context, const QList<QAbstractButton*>& actions,
                                          const QString& message, const QString& title);
