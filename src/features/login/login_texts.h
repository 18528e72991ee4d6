#pragma once

#include "base/app_localizations.h"

// The catalogue for a sign-in view: its localisation scope, else the
// program-wide one, else English.
inline const AppLocalizations& loginTexts(const QObject* context)
{
    if (const AppLocalizations* scoped = AppLocalizations::of(context)) return *scoped;
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}
