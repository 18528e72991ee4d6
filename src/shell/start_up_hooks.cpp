/*
 * Holds the shared set of start-up hooks, created on first use.
 */
#include "shell/start_up_hooks.h"

StartUpHooks& StartUpHooks::instance()
{
    static StartUpHooks hooks;
    return hooks;
}
