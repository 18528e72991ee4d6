/*
 * Folds an exception from a yes-or-no group call into false, so callers handle refusal and failure
 * in one branch.
 */
#include "features/people/group_management_calls.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcGroupManagement)

QCoro::Task<bool> groupActionSucceeded(const char* what, QCoro::Task<bool> call)
{
    try {
        co_return co_await std::move(call);
    } catch (const std::exception& e) {
        qCWarning(lcGroupManagement) << what << "failed:" << e.what();
    }
    co_return false;
}
