#pragma once

class QVBoxLayout;
class QWidget;

// Fills page with the theme's surface colour and gives it its column, without
// margins or spacing.
QVBoxLayout* surfacePageColumn(QWidget* page);
