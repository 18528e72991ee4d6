#pragma once

#include "ui/ov_color_scheme.h"

// Where the kit takes the colour schemes of the program's theme from. The
// program registers its theme at start-up (KitStyle::setColorSchemeSource);
// without one the kit derives its colours from the widget's palette.
class ColorSchemeSource
{
public:
    virtual ~ColorSchemeSource() = default;

    // The scheme of one brightness for the current appearance settings.
    virtual OvColorScheme colorScheme(OvColorScheme::Brightness brightness) const = 0;
};
