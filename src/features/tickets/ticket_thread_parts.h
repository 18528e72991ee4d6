#pragma once

#include "ui/kit_label.h"
#include "ui/kit_style.h"

#include <QString>

class QColor;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// The small pieces a ticket's thread is drawn with.

// The words of a ticket or a reply: wrapped and selectable.
QLabel* ticketThreadBody(const QString& text, QWidget* parent);
QToolButton* ticketThreadIconButton(const QString& symbol, const QString& tip, QWidget* parent);
// A frame filled with background and rounded by radius, styled under its own name.
QFrame* ticketThreadRoundedFrame(QWidget* parent, const QString& name, const QColor& background, int radius);
