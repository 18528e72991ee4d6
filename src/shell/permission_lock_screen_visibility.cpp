/*
 * Hands out one lazily created service object whose setter ignores its argument and reports
 * success.
 */
#include "shell/permission_lock_screen_visibility.h"

LockScreenVisibilityService& LockScreenVisibilityService::instance()
{
    static LockScreenVisibilityService* service = new LockScreenVisibilityService();
    return *service;
}

bool LockScreenVisibilityService::setEnabled(bool)
{
    return true;
}
