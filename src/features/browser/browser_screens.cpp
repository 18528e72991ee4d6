#include "features/browser/browser_screens.h"

void registerBrowserScreens() {}
