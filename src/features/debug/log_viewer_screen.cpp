#include "features/debug/log_viewer_screen.h"

LogViewerScreen* LogViewerScreen::open(QWidget*)
{
    return nullptr;
}
