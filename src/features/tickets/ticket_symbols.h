#pragma once

#include "ui/kit_style.h"

#include <QColor>
#include <QIcon>
#include <QStringList>

// The symbols the ticket screens draw by name (Material Symbols, outlined).
// An invalid colour follows the role's colour of the palette.
QIcon ticketSymbolIcon(const QString& name, const QColor& color);
QIcon ticketSymbolIcon(const QString& name, KitRole role = KitRole::onSurface);

// Every name the ticket screens pass to ticketSymbolIcon themselves.
QStringList ticketScreenSymbolNames();
