#pragma once

#include <QStringList>

// Every symbol the administration hub and the file page draw by name
// (Material Symbols, outlined).
QStringList adminScreenSymbolNames();
