#pragma once

class QWidget;

// A widget holding content in the middle of a row: content takes the width it
// may (up to its maximum width) and what is left stays empty on either side.
QWidget* centredInRow(QWidget* content, QWidget* parent = nullptr);
