#pragma once

#include <QStringList>

class QMainWindow;

// Start-up of the application module inside the runner's main window.
namespace AppMain {
// Starts the start-up sequence and returns 0; the runner then runs the loop,
// in which the start-up finishes and shows the root view. A second instance
// ends the process from here.
int start(QMainWindow& window, const QStringList& arguments);
} // namespace AppMain
