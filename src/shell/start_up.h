#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QMainWindow;
class OrvaneApp;
class StartUpLibraries;
class StartUpServices;

// The program's start-up: brings the services up in a fixed order before the
// root view is shown in the main window.
class StartUp
{
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;
    static constexpr int kMinWidth = 400;
    static constexpr int kMinHeight = 700;

    // The whole start-up body. Every error that escapes a step is logged as
    // "Unhandled async error" and ends the body there.
    static QCoro::Task<void> run(QMainWindow* window);

    // The owners of the start-up's window steps and of the libraries it sets
    // up, each registered once by the composition before the start-up runs;
    // null takes the plain behaviour of StartUpServices and no libraries.
    static void setServices(StartUpServices* services);
    static void setLibraries(StartUpLibraries* libraries);
    static StartUpServices* services();
    static StartUpLibraries* libraries();
    // Test-only: nothing registered.
    static void resetServicesForTests();

    // Repairs the preferences file before the store opens it: valid JSON whose
    // root is not an object, or text that does not parse, is kept aside (".corrupt")
    // and replaced by "{}". True when the file was rewritten.
    static bool repairPreferencesFileIfCorrupted(const QString& path);
    // Forgets a saved window position far outside a screen of this logical size
    // (nullopt: screen not known yet). True when the position was removed.
    static bool resetWindowPositionIfFarOutsideScreen(std::optional<QSizeF> screen);
    static std::optional<QSizeF> tryGetPrimaryDisplayLogicalSize();
    // The window size for the saved width and height.
    static QSize windowSize(std::optional<double> savedWidth, std::optional<double> savedHeight);

    static void logUnhandledAsyncError(std::exception_ptr error);
    // Logs errors that reach the top of the program.
    static void registerLogErrorHandlers();

    // The root view once the body has shown it; null before.
    static OrvaneApp* rootView();
};
