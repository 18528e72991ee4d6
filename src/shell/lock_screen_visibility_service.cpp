/*
 * Supplies the one process-wide instance, created on first use, and accepts every request without
 * effect.
 */
#include "shell/lock_screen_visibility_service.h"

LockScreenVisibilityService& LockScreenVisibilityService::instance()
{
    static LockScreenVisibilityService* service = new LockScreenVisibilityService();
    return *service;
}

bool LockScreenVisibilityService::setEnabled(bool)
{
    return true;
}
