// The runner: creates the application object and the 1280 by 720 main window
// titled "Orvane Client", loads the application module from the data folder
// beside the executable, hands it the arguments (without the program path) and
// runs the event loop until the window is gone.
#include "app_module.h"
#include "orvane_version.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane Client"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // Media playback needs C number formatting after the application object exists.
    std::setlocale(LC_NUMERIC, "C");

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvane Client"));
    window.resize(1280, 720);

    const QString modulePath = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
    QLibrary module(modulePath);
    auto entry = reinterpret_cast<OrvaneAppMainFn>(module.resolve("orvane_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Cannot load the application module %s: %s\n", qPrintable(modulePath),
                     qPrintable(module.errorString()));
        return 1;
    }

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    if (const int rc = entry(&window, &arguments); rc != 0) return rc;

    window.show();
    return QApplication::exec();
}
