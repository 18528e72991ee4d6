#pragma once

#include <QWidget>

// The open-source packages the program is built from, searchable, each with its version, licence types, links and full
// licence text.
class LicensesScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LicensesScreen(QWidget* parent = nullptr);
};
