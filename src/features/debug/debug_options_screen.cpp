#include "features/debug/debug_options_screen.h"

DebugOptionsScreen* DebugOptionsScreen::open(QWidget*)
{
    return nullptr;
}
