#pragma once

#include "ui/ov_theme.h"

// The theme of the moment from the appearance settings: the seed colour (or the
// user's colours), the mode, the font, the background image and the card
// opacity; and its installation on the application.
class AppTheme
{
public:
    // Both themes for the current settings.
    static OvThemeData light();
    static OvThemeData dark();
    // The one the theme mode selects; "system" follows the platform's brightness.
    static OvThemeData current();
    static bool systemPrefersDark();
    // Installs palette, style sheet and font families (the theme's font and
    // its fallbacks) on the application.
    static void apply(const OvThemeData& theme);

private:
    static OvThemeData build(OvColorScheme::Brightness brightness);
};
