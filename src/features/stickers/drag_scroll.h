#pragma once

class QAbstractScrollArea;

// Lets the pointer drag the content of area like a finger would, besides the
// wheel: a press anywhere in it that moves further than the platform's drag
// distance scrolls instead of clicking what lies under it.
void enableDragScroll(QAbstractScrollArea* area);
