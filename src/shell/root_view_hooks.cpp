/*
 * Holds the process-wide set of hooks, created empty on first use.
 */
#include "shell/root_view_hooks.h"

RootViewHooks& RootViewHooks::instance()
{
    static RootViewHooks hooks;
    return hooks;
}
