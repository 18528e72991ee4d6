/*
 * Builds a styled label; its colour is read from the parent's palette once, at creation.
 */
#include "ui/kit_label.h"

#include <QLabel>

QLabel* kitLabel(const QString& text, QWidget* parent, KitRole role, double scale, bool bold)
{
    auto* label = new QLabel(text, parent);
    // Keeps markup in the text from being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}
