#pragma once

class QFrame;
class QWidget;

// A one-pixel horizontal rule in the kit's outline colour, between rows or
// beside a heading. The colour comes from `colourFrom`'s palette, else from
// the parent's.
QFrame* dividerLine(QWidget* parent, const QWidget* colourFrom = nullptr);
