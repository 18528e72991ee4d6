#pragma once

#include <QWidget>

// The program's name, version and build, its package information, credits, and the ways to the licences and the debug
// options.
class AboutScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr);
};
