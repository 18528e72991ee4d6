#include "features/debug/api_test_screen.h"

ApiTestScreen* ApiTestScreen::open(QWidget*)
{
    return nullptr;
}
