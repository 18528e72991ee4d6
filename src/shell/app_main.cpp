#include "shell/app_main.h"

#include "base/app_log.h"
#include "shell/start_up.h"

#include <QMainWindow>

namespace AppMain {

int start(QMainWindow& window, const QStringList& arguments)
{
    Q_UNUSED(arguments) // the command line is not read
    AppLog::install();
    // Runs up to its first wait here; the rest follows in the event loop.
    StartUp::run(&window);
    return 0;
}

} // namespace AppMain
