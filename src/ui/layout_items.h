#pragma once

class QLayout;

// Takes the items of layout off it from the first, leaving the last keepLast
// (a closing stretch): their widgets are hidden, taken off their parent at
// once (gone from its children) and deleted later.
void clearLayoutItems(QLayout* layout, int keepLast = 0);
