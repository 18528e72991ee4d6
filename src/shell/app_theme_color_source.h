#pragma once

#include "ui/color_scheme_source.h"

// The kit's colours from the theme of the appearance settings (AppTheme).
// install() registers it with the kit and tells the kit to ask again whenever
// the settings change.
class AppThemeColorSource final : public ColorSchemeSource
{
public:
    static void install();

    OvColorScheme colorScheme(OvColorScheme::Brightness brightness) const override;
};
