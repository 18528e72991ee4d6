#pragma once

#include "ui/kit_style.h"

#include <QString>

class QLabel;
class QWidget;

// A plain-text label in the kit's colour role, its font scaled from the
// parent's and bold when asked.
QLabel* kitLabel(const QString& text, QWidget* parent, KitRole role, double scale = 1.0, bool bold = false);
