/*
 * Empties a layout from the front, deleting each layout item at once but its widget through the
 * event loop.
 */
#include "ui/layout_items.h"

#include <QLayout>
#include <QWidget>

void clearLayoutItems(QLayout* layout, int keepLast)
{
    while (layout->count() > keepLast) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}
