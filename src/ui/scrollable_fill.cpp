/*
 * Sets up a frameless, transparent scroll area that resizes its child to the viewport.
 */
#include "ui/scrollable_fill.h"

ScrollableFill::ScrollableFill(QWidget* child, QWidget* parent) : QScrollArea(parent), m_child(child)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    if (child) {
        // Passes ownership of the child to the scroll area.
        setWidget(child);
        child->setAutoFillBackground(false); // setWidget turned it on
    }
}
