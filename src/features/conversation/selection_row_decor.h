#pragma once

#include "features/conversation/message_row_painter.h"

#include <QColor>
#include <QRect>

class QPainter;

// How a message row looks while the conversation selects messages: a leading
// slot with a round indicator (checked when the row is selected) pushes the
// message to the right, and a selected row gets a light primary background
// with a primary bar on its left edge. Outside selection mode the row is left
// as it is. Shared by the row painters.
class SelectionRowDecor
{
public:
    static constexpr int kBorder = 3;     // the selected row's left bar
    static constexpr int kIndicator = 22; // the circle's diameter
    static constexpr int kInsetLeft = 10; // space before the circle
    static constexpr int kInsetRight = 2; // space after it
    static constexpr int kCheck = 14;     // the check mark's size
    static constexpr double kFill = 0.10; // the selected row's background opacity

    struct Colors {
        QColor primary;
        QColor onPrimary;
        QColor outline; // the unselected circle (drawn at 70 %)
    };

    // Width taken from the row before the message: 0 outside selection mode.
    static int leadingWidth(const MessageRowContext& context);
    // The indicator's circle in a row rectangle (null outside selection mode).
    static QRect indicatorRect(const QRect& row, const MessageRowContext& context);
    // Paints the background, the bar and the indicator of the row (nothing outside selection mode).
    static void paint(QPainter& painter, const QRect& row, const MessageRowContext& context, const Colors& colors);
};
