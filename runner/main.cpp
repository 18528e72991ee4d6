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
#include <QSocketNotifier>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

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

// Milliseconds since the kernel started this process (exec included), from
// its start time in /proc (a resolution of one clock tick); -1 when unknown.
long long msSinceProcessStart()
{
    std::FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat) return -1;
    char buffer[1024] = {};
    const size_t size = std::fread(buffer, 1, sizeof(buffer) - 1, stat);
    std::fclose(stat);
    buffer[size] = 0;
    // The fields after the command name, which may hold spaces and brackets.
    const char* rest = std::strrchr(buffer, ')');
    if (!rest) return -1;
    unsigned long long startTicks = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice threads itrealvalue starttime
    if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTicks) != 1)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return -1;
    const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - static_cast<long long>(startTicks) * 1000 / ticksPerSecond;
}

// With ORVANE_REPORT_FIRST_FRAME=1 (for the start-up benchmark) the first
// paint of anything in the main window is reported on stderr once it has been
// drawn, with the time since the process started and since it entered main;
// then the watch goes.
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
                std::fprintf(stderr,
                             "orvane: first frame drawn at %lld ms since the process started, %lld ms in main\n",
                             msSinceProcessStart(), static_cast<long long>(m_sinceStart.elapsed()));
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

// With ORVANE_REPORT_MEMORY=1 (for the benchmark) SIGUSR1 makes the program
// print its own memory on stderr, read from its event loop:
// "orvane: memory VmRSS=… RssAnon=… RssFile=… RssShmem=… Pss=…" (KiB).
class MemoryReporter : public QObject
{
public:
    explicit MemoryReporter(QObject* parent) : QObject(parent)
    {
        if (::pipe2(s_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
        auto* notifier = new QSocketNotifier(s_wake[0], QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { report(); });
        struct sigaction action {
        };
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(s_wake[1], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &action, nullptr);
    }

private:
    static long long field(const char* path, const char* name)
    {
        std::FILE* file = std::fopen(path, "r");
        if (!file) return -1;
        char line[256];
        long long value = -1;
        const size_t length = std::strlen(name);
        while (std::fgets(line, sizeof(line), file)) {
            if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
                value = std::atoll(line + length + 1);
                break;
            }
        }
        std::fclose(file);
        return value;
    }

    void report()
    {
        char drain[64];
        while (::read(s_wake[0], drain, sizeof(drain)) > 0) {
        }
        std::fprintf(stderr, "orvane: memory VmRSS=%lld RssAnon=%lld RssFile=%lld RssShmem=%lld Pss=%lld\n",
                     field("/proc/self/status", "VmRSS"), field("/proc/self/status", "RssAnon"),
                     field("/proc/self/status", "RssFile"), field("/proc/self/status", "RssShmem"),
                     field("/proc/self/smaps_rollup", "Pss"));
        std::fflush(stderr);
    }

    static inline int s_wake[2] = {-1, -1};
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
    if (qEnvironmentVariable("ORVANE_REPORT_MEMORY") == u"1") new MemoryReporter(&app);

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
