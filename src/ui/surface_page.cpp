/*
 * Sets the colour in the page's own palette, read once at the call.
 */
#include "ui/surface_page.h"

#include "ui/kit_style.h"

#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout* surfacePageColumn(QWidget* page)
{
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, KitStyle::color(page, KitRole::surface));
    page->setPalette(palette);
    // Becomes the page's layout, so the page must not have one yet.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}
