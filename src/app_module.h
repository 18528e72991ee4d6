#pragma once

#include <QStringList>

class QMainWindow;

// The one entry point of the application module. The runner resolves it by
// name after loading the module; between the two pass only the arguments
// (without the program path) and the main window the runner owns.
extern "C" {
using OrvaneAppMainFn = int (*)(QMainWindow* window, const QStringList* arguments);
__attribute__((visibility("default"))) int orvane_app_main(QMainWindow* window, const QStringList* arguments);
}
