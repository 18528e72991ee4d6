/*
 * Both coroutines finish at once with false; lastError() stays empty until initialize has run.
 */
#include "platform/null/null_desktop_notifier.h"

QCoro::Task<bool> NullDesktopNotifier::initialize(QString, QString, std::function<void(const ToastActivation&)>)
{
    m_lastError = QStringLiteral("no notification service");
    co_return false;
}

QCoro::Task<bool> NullDesktopNotifier::show(Toast)
{
    co_return false;
}
