#pragma once

#include <QString>

#include <optional>

// One activation of a desktop notification as the notification facility
// reports it: a click, or a reply typed into the notification.
struct ToastActivation {
    std::optional<int> toastId;      // the id the notification was shown under
    std::optional<QString> actionId; // "reply" for a typed reply; absent for a click
    std::optional<QString> input;    // the typed text of a reply
    QString payload;                 // the text given when the notification was shown
};
