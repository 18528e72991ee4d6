/*
 * Draws the rule as the background of a borderless frame one pixel high.
 */
#include "ui/divider_line.h"

#include "ui/kit_style.h"

#include <QFrame>

QFrame* dividerLine(QWidget* parent, const QWidget* colourFrom)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    const QColor colour = KitStyle::color(colourFrom ? colourFrom : parent, KitRole::outlineVariant);
    // HexArgb keeps the colour's alpha, which the default name format drops.
    line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }").arg(colour.name(QColor::HexArgb)));
    return line;
}
