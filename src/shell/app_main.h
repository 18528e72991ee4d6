#pragma once

#include <QStringList>

class QMainWindow;

// Start-up of the application module inside the runner's main window.
namespace AppMain {
// Returns 0 when the module took over the window; the runner then runs the loop.
int start(QMainWindow& window, const QStringList& arguments);
} // namespace AppMain
