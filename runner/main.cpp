// The runner: prepares the process, creates the application object and the
// main window titled "Orvane Client", loads the application module from the
// data folder beside the executable, hands it the arguments (without the
// program path) and runs the event loop until the main window is destroyed.
//
// There is no separate engine here: the module receives the window itself and
// reaches everything native through Qt and its own platform layer, which it
// links. It watches the window with event filters, so it sees every close,
// move and state change before the window's own handling does.
#include "app_module.h"
#include "orvane_version.h"
#include "platform/native_window.h"
#include "platform/process_setup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {

constexpr int kExitFailure = 1;

// The main window: applies the platform's title-bar theme when created and on
// every palette or theme change of the system.
class RunnerWindow : public QMainWindow
{
public:
    RunnerWindow()
    {
        setWindowTitle(QStringLiteral("Orvane Client"));
        setGeometry(10, 10, 1280, 720); // logical units; Qt scales them for the screen
        NativeWindow::applySystemTheme(this);
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ThemeChange || event->type() == QEvent::PaletteChange)
            NativeWindow::applySystemTheme(this);
        QMainWindow::changeEvent(event);
    }
};

// With ORVANE_REPORT_FIRST_FRAME=1 (for the start-up benchmark) the first
// paint of anything in the main window is reported on stderr once it has been
// drawn, with the time since the process entered main; then the watch goes.
class FirstFrameReporter : public QObject
{
public:
    FirstFrameReporter(QWidget* window, const QElapsedTimer& sinceStart)
        : QObject(window), m_window(window), m_sinceStart(sinceStart)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            m_seen = true;
            qApp->removeEventFilter(this);
            // After this paint has been flushed to the window.
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "orvane: first frame drawn at %lld ms\n",
                             static_cast<long long>(m_sinceStart.elapsed()));
                std::fflush(stderr);
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    QElapsedTimer m_sinceStart;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ProcessSetup::prepareConsole();
    ProcessSetup::initializeComponentModel();

    // Qt has no temporary folder when TMPDIR names one that does not exist, and
    // the caches kept there would land in the working directory: use the system's.
    if (qEnvironmentVariableIsSet("TMPDIR") && QDir::tempPath().isEmpty()) {
        std::fprintf(stderr, "TMPDIR names a folder that does not exist; using the system's temporary folder\n");
        qunsetenv("TMPDIR");
    }

    // Qt::AA_ShareOpenGLContexts stays off although the in-app browser
    // (QtWebEngine, loaded on first use) asks for it: it makes an OpenGL context
    // at once, which loads the graphics driver (about 200 ms and 55 MiB under
    // X11) at every start. The browser library makes that context itself when
    // it is first used.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane Client"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // Media playback needs C number formatting after the application object exists.
    std::setlocale(LC_NUMERIC, "C");
    // The loop ends when the main window is destroyed, not when it is hidden in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString modulePath = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
    QLibrary module(modulePath);
    auto entry = reinterpret_cast<OrvaneAppMainFn>(module.resolve("orvane_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Cannot load the application module %s: %s\n", qPrintable(modulePath),
                     qPrintable(module.errorString()));
        ProcessSetup::shutdownComponentModel();
        return kExitFailure;
    }

    // Owned by the runner until the module destroys it (quit from the tray, or a
    // close while close-to-tray is off); that ends the loop.
    QPointer<QMainWindow> window = new RunnerWindow();
    QObject::connect(window.data(), &QObject::destroyed, &app, &QCoreApplication::quit);
    if (qEnvironmentVariable("ORVANE_REPORT_FIRST_FRAME") == u"1") new FirstFrameReporter(window.data(), sinceStart);

    const QStringList arguments = ProcessSetup::commandLineArgumentsUtf8(argc, argv);
    if (const int rc = entry(window.data(), &arguments); rc != 0) {
        delete window.data();
        ProcessSetup::shutdownComponentModel();
        return rc;
    }

    // The module's window lifecycle shows the window when its preparation is
    // ready, or leaves it hidden when the program was left in the tray; a module
    // without one leaves the showing to the runner.
    if (!window->property("orvaneManagesShowing").toBool()) window->show();
    QApplication::exec();
    delete window.data();
    ProcessSetup::shutdownComponentModel();
    return 0;
}
