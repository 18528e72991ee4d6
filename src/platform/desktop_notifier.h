#pragma once

#include "platform/toast_activation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The desktop's notification facility: shows and closes notifications and
// reports clicks and typed replies. The payload of a notification stays in
// this process; the facility only sees its title, text and image.
class DesktopNotifier
{
public:
    struct Toast {
        int id = 0; // our stable id; showing the same id again replaces the shown one
        QString title;
        QString body;
        std::optional<QString> subtitle;
        std::optional<QString> imagePath; // a local file
        bool silent = false;
        QString payload;
        bool offerReply = false; // used only when the facility supports inline replies
        QString replyPlaceholder;
    };

    virtual ~DesktopNotifier() = default;

    // Finds the facility and subscribes to its clicks and replies. False when
    // there is none; the reason is in lastError (the caller decides how loudly
    // to report it).
    virtual QCoro::Task<bool> initialize(QString appName, QString desktopEntry,
                                         std::function<void(const ToastActivation&)> onActivation) = 0;
    virtual bool isReady() const = 0;
    // Why the last initialize gave false (empty after a success).
    virtual QString lastError() const = 0;
    virtual bool supportsInlineReply() const = 0;

    // Shows (or replaces) a notification; false when the facility refused it.
    virtual QCoro::Task<bool> show(Toast toast) = 0;
    // Closes the notification shown under our id; unknown ids are ignored.
    virtual void cancel(int id) = 0;
};
