#pragma once

class QTabBar;
class QWidget;

// The tab row of a page: tabs share the width, the current one is bold in the
// primary colour and underlined.
QTabBar* createKitTabBar(QWidget* parent);
