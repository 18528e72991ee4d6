/*
 * Names the warning symbol in one place; the name list reads it back.
 */
#include "features/server_settings/server_settings_symbols.h"

Symbols::Symbol serverSettingsWarningSymbol()
{
    return Symbols::Symbol{"warning"};
}

QStringList serverSettingsScreenSymbolNames()
{
    return {QString::fromLatin1(serverSettingsWarningSymbol().name)};
}
