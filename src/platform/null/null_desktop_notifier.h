#pragma once

#include "platform/desktop_notifier.h"

// No notification facility: initialising fails as it does on a desktop
// without a notification service, and nothing is ever shown.
class NullDesktopNotifier final : public DesktopNotifier
{
public:
    QCoro::Task<bool> initialize(QString appName, QString desktopEntry,
                                 std::function<void(const ToastActivation&)> onActivation) override;
    bool isReady() const override { return false; }
    QString lastError() const override { return m_lastError; }
    bool supportsInlineReply() const override { return false; }
    QCoro::Task<bool> show(Toast toast) override;
    void cancel(int) override {}

private:
    QString m_lastError;
};
