#pragma once

#include <QString>

class QLabel;
class QWidget;

// A plain-text line of secondary text: the given point size in the muted
// on-surface-variant colour.
QLabel* peopleMutedLabel(const QString& text, int pointSize, QWidget* parent);
