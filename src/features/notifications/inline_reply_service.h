#pragma once

#include "platform/toast_activation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// Sends a reply typed into a desktop notification to the conversation the
// notification belongs to, without opening the window, and then closes the
// notification.
class InlineReplyService
{
public:
    struct Credentials {
        QString password; // empty when the session authenticates by token
        qint64 uid = 0;
    };

    // True when the reply was sent (the caller then withdraws the notification).
    static QCoro::Task<bool> handle(ToastActivation activation);
    static QCoro::Task<std::optional<Credentials>> resolveCredentials();
};
