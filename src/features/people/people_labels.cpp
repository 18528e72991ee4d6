/*
 * Builds labels for secondary text; the plain-text format shows markup literally, and the colour
 * is read from parent's style once, when the label is made.
 */
#include "features/people/people_labels.h"

#include "ui/kit_style.h"

#include <QLabel>

QLabel* peopleMutedLabel(const QString& text, int pointSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}
