#include "features/about/about_screen.h"

AboutScreen::AboutScreen(QWidget* parent) : QWidget(parent) {}
