#include "features/about/licenses_screen.h"

LicensesScreen::LicensesScreen(QWidget* parent) : QWidget(parent) {}
