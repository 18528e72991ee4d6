#include "features/debug/markdown_test_screen.h"

MarkdownTestScreen* MarkdownTestScreen::open(QWidget*)
{
    return nullptr;
}
