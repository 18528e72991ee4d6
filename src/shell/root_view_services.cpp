/*
 * Defaults for the update steps that finish at once: no prompt shown, no update found, nothing
 * offered.
 */
#include "shell/root_view_services.h"

QCoro::Task<bool> RootViewServices::maybeShowUpdatePreferencePrompt(QWidget*)
{
    co_return false;
}

QCoro::Task<UpdateCheckOutcome> RootViewServices::checkForUpdate()
{
    co_return UpdateCheckOutcome{};
}

QCoro::Task<void> RootViewServices::promptUpdate(QWidget*, UpdateCheckOutcome)
{
    co_return;
}
