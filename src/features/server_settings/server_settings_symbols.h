#pragma once

#include "ui/symbol_icons.h"

#include <QStringList>

// The symbol of the question before unsaved server settings are dropped.
Symbols::Symbol serverSettingsWarningSymbol();

// Every symbol the server-settings page draws by name itself.
QStringList serverSettingsScreenSymbolNames();
