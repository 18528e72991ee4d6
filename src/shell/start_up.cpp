/*
 * Runs the program's start-up as one coroutine, from the error hooks to the root view in the main
 * window. run() wraps runBody() and logs what escapes it. The body repairs the preferences file
 * before the settings store opens it, lets a second instance leave early, and brings up the
 * services before it reads the window geometry. The window is then prepared through a callback
 * that may run while the stored session is still being read, so the window can appear before its
 * root view is set. Window steps go to the registered StartUpServices and library set-up to
 * StartUpLibraries, both kept in file-wide pointers.
 */
#include "shell/start_up.h"
#include "shell/registered_service.h"

#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "api/security_notice_service.h"
#include "base/app_log.h"
#include "base/ov_json.h"
#include "models/app_state.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_foreground_service.h"
#include "shell/feature_flags.h"
#include "shell/font_loader_service.h"
#include "shell/orvane_app.h"
#include "shell/start_up_libraries.h"
#include "shell/start_up_services.h"
#include "storage/file_cache_service.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QStringDecoder>

#include <cmath>
#include <cstdlib>
#include <limits>

Q_LOGGING_CATEGORY(lcStartUp, "StartUp")

namespace {

// The window owns the root view; this guarded pointer turns null when the view is destroyed.
QPointer<OrvaneApp> g_rootView;
StartUpServices* g_startUpServices = nullptr;
StartUpLibraries* g_startUpLibraries = nullptr;

StartUpServices& startUpServices()
{
    return registeredOrPlain(g_startUpServices, "StartUpServices");
}

StartUpLibraries& startUpLibraries()
{
    return registeredOrPlain(g_startUpLibraries, "StartUpLibraries");
}

std::terminate_handler g_previousTerminate = nullptr;

QString describe(std::exception_ptr error)
{
    // rethrow_exception() must not be given a null pointer, and current_exception() is null when
    // terminate was called without an active exception.
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A number stored under key: nullopt when absent; NaN when it holds another kind.
std::optional<double> readNumber(const QString& key)
{
    const auto& settings = SettingsService::instance();
    if (!settings.contains(key)) return std::nullopt;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN doubles as the fallback, so a result that is not NaN is a stored number. Otherwise the
    // value is read again as an integer, with the smallest qint64 as the fallback. A stored text
    // passes both reads without a match and comes out as NaN, which callers must tell apart from
    // nullopt.
    const double asDouble = settings.getValue(key, nan);
    if (!std::isnan(asDouble)) return asDouble;
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    const qint64 asInt = settings.getValue(key, none);
    if (asInt != none) return static_cast<double>(asInt);
    return nan;
}

// Writes "{}" over the file, flushed to disk.
bool writeEmptyObject(const QString& path, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves the old contents in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("{}") != 2 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Keeps the damaged file for the user before it is replaced.
void keepAside(const QString& path)
{
    const QString aside = path + QStringLiteral(".corrupt");
    // QFile::copy() refuses to overwrite, so an earlier copy has to go first; just the latest
    // damaged file is kept. A failed copy is logged and the reset goes ahead.
    QFile::remove(aside);
    if (!QFile::copy(path, aside))
        qCWarning(lcStartUp).noquote() << "Could not keep a copy of the damaged preferences file at " + aside;
}

} // namespace

OrvaneApp* StartUp::rootView()
{
    return g_rootView.data();
}

void StartUp::logUnhandledAsyncError(std::exception_ptr error)
{
    qCCritical(lcStartUp).noquote() << "Unhandled async error" << describe(error);
}

void StartUp::registerLogErrorHandlers()
{
    // A second installation would store this handler as its own predecessor, and it would then
    // call itself without end.
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_previousTerminate = std::set_terminate([] {
        qCCritical(lcStartUp).noquote() << "Unhandled platform error" << describe(std::current_exception());
        if (g_previousTerminate) g_previousTerminate();
        // A terminate handler must not return, so the process is ended here if the previous
        // handler comes back or there was none.
        std::abort();
    });
}

bool StartUp::repairPreferencesFileIfCorrupted(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcStartUp).noquote() << "Failed while checking shared preferences file integrity."
                                        << file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        qCCritical(lcStartUp).noquote() << "Failed while checking shared preferences file integrity."
                                        << "the file is not UTF-8 text";
        // A file that cannot be read or is not UTF-8 is left as it is, and the caller is told that
        // nothing was reset.
        return false;
    }
    // A blank file holds nothing worth keeping aside and does not count as damaged.
    if (text.trimmed().isEmpty()) return false;

    QString writeError;
    try {
        const OvJson root = OvJson::parse(bytes.constData(), bytes.constData() + bytes.size());
        // The store needs an object at the root: {"a":1} stays untouched, while [] or 42 is valid
        // JSON and is still reset.
        if (root.is_object()) return false;
        keepAside(path);
        if (!writeEmptyObject(path, &writeError)) {
            qCCritical(lcStartUp).noquote() << "Failed to rewrite corrupted shared preferences file." << writeError;
            return false;
        }
        qCWarning(lcStartUp).noquote() << "Shared preferences file had an invalid root JSON value and was reset.";
        return true;
    } catch (const OvJson::parse_error& error) {
        // Text that breaks off, such as {"a":, ends here. Parsing throws before the branch above
        // has touched the file, so the copy is made once. Exceptions of other types go on to the
        // caller.
        keepAside(path);
        if (!writeEmptyObject(path, &writeError)) {
            qCCritical(lcStartUp).noquote() << "Failed to rewrite corrupted shared preferences file." << writeError;
            return false;
        }
        qCCritical(lcStartUp).noquote() << "Shared preferences JSON parse failed and the file was reset."
                                        << QString::fromUtf8(error.what());
        return true;
    }
}

std::optional<QSizeF> StartUp::tryGetPrimaryDisplayLogicalSize()
{
    if (!QGuiApplication::instance()) return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // Qt reports screen geometry in logical pixels already.
    const QSizeF size = screen->size();
    // A size with a side of zero or less counts as not known, so no position is judged against it.
    if (size.isEmpty()) return std::nullopt;
    return size;
}

bool StartUp::resetWindowPositionIfFarOutsideScreen(std::optional<QSizeF> screen)
{
    const std::optional<double> x = readNumber(QStringLiteral("window_x"));
    const std::optional<double> y = readNumber(QStringLiteral("window_y"));
    // Without both coordinates there is no position to judge; runBody() centres the window in that
    // case.
    if (!x || !y) return false;
    if (!screen) {
        qCDebug(lcStartUp).noquote()
            << "Skipping saved window position recovery because display information is not ready yet.";
        return false;
    }
    // The window may lie up to one screen size beyond the left and top edges and start up to two
    // screen sizes to the right or down. On a 1920 wide screen with w = 1280, x = -3000 stays,
    // since -1720 is above -1920, but x = -3300 is reset, since -2020 is below it. The same holds
    // for y with the height.
    const double W = screen->width(), H = screen->height();
    const double w = readNumber(QStringLiteral("window_width")).value_or(kDefaultWidth);
    const double h = readNumber(QStringLiteral("window_height")).value_or(kDefaultHeight);
    // A comparison with a value that is not a number counts as holding.
    auto holds = [](double lhs, double rhs, bool greater) {
        // A damaged value therefore cannot cause a reset by itself; the other comparisons still
        // decide.
        if (std::isnan(lhs) || std::isnan(rhs)) return true;
        return greater ? lhs > rhs : lhs < rhs;
    };
    const bool inside =
        holds(*x + w, -W, true) && holds(*x, 2 * W, false) && holds(*y + h, -H, true) && holds(*y, 2 * H, false);
    if (inside) return false;
    auto& settings = SettingsService::instance();
    // Both go together, since a single coordinate is no position. The saved size is kept.
    settings.remove(QStringLiteral("window_x"));
    settings.remove(QStringLiteral("window_y"));
    qCWarning(lcStartUp).noquote() << "Saved window position was far outside the current screen bounds and was reset.";
    return true;
}

QSize StartUp::windowSize(std::optional<double> savedWidth, std::optional<double> savedHeight)
{
    // One missing side discards the other too: a saved width of 1000 without a height gives 1280 x
    // 800.
    if (!savedWidth || !savedHeight) return QSize(kDefaultWidth, kDefaultHeight);
    // Each side on its own; a value that is not a number cannot size a window.
    const double w = savedWidth.value();
    const double h = savedHeight.value();
    // A side below its minimum takes the default, not the minimum: a saved 1000 x 650 becomes 1000
    // x 800, because 650 is under 700.
    const int width = std::isnan(w) || w < kMinWidth ? kDefaultWidth : static_cast<int>(std::lround(w));
    const int height = std::isnan(h) || h < kMinHeight ? kDefaultHeight : static_cast<int>(std::lround(h));
    return QSize(width, height);
}

namespace {

QCoro::Task<void> runBody(QMainWindow* windowPtr)
{
    // The window may be destroyed while the coroutine is suspended, so it is held by a guarded
    // pointer and tested again before later uses.
    QPointer<QMainWindow> window(windowPtr);
    StartUpServices& services = startUpServices();
    StartUpLibraries& libraries = startUpLibraries();

    // Steps 1-3: the error hooks.
    StartUp::registerLogErrorHandlers();

    // Step 4: playback library and keyboard layouts. A failing playback library
    // leaves playback off; it does not stop the program.
    try {
        // Just exceptions derived from std::exception are survived here; anything else ends the
        // start-up in run().
        libraries.initPlayback();
    } catch (const std::exception& error) {
        qCCritical(lcStartUp).noquote() << "Media playback could not be initialised; playback is off."
                                        << QString::fromUtf8(error.what());
    }
    libraries.registerKeyboardLayouts();

    // Step 5: repair the preferences file before anything opens it.
    auto& settings = SettingsService::instance();
    const bool preferencesReset = StartUp::repairPreferencesFileIfCorrupted(settings.filePath());

    // Step 6: the single-instance decision (this opens the store).
    settings.init();
    if (settings.getValue(QStringLiteral("allowMultipleInstances"), false)) {
        qCInfo(lcStartUp).noquote() << "Multiple instances enabled; skipping single-instance enforcement.";
    } else if (!services.tryAcquireSingleInstance()) {
        qCInfo(lcStartUp).noquote() << "Exiting secondary Orvane instance.";
        services.exitProcess(0);
        // Needed for an exitProcess() override that returns: the second instance must not go on to
        // the steps below.
        co_return;
    }

    // Step 7: forget a window position far off the screen.
    StartUp::resetWindowPositionIfFarOutsideScreen(StartUp::tryGetPrimaryDisplayLogicalSize());

    // Steps 8-9: the store is open since step 6.
    SecurityNoticeService::instance().init();

    // Step 10: font, app lock, override domain and foreground tracking.
    if (const std::optional<QString> family = AppState::instance().fontFamily(); family && !family->isEmpty())
        FontLoaderService::instance().loadFont(*family);
    IpOverrideService::instance().ensureDefaultDomain();
    AppForegroundService::instance().initialize(window);
    // The steps below wait until the app lock has started. Control may return to the event loop
    // here.
    co_await services.lockServiceInit();

    // Steps 11-13: address override before any request, feature switches, file cache.
    IpOverrideService::instance().refreshGlobal();
    OvApiClient::instance().server().setOnFeatureFlags(
        [](const OvFeatureFlags& f) { FeatureFlags::instance().apply(f); });
    FeatureFlags::instance().loadCached();
    FileCacheService::instance().warmup();

    // Steps 14-16: window and tray lifecycle, show requests of later instances.
    if (window) services.desktopLifecycleInitialize(window);
    // Asked after desktopLifecycleInitialize(), which is the step that reads the stored tray
    // state.
    const bool wasInTray = services.wasInTray();
    // The callback can fire long after the start-up, so it holds the guarded window and looks the
    // services up anew at each call.
    services.setOnShowWindow([window] {
        if (window) startUpServices().showWindow(window);
    });

    // Steps 17-19: size and position, prepared without waiting.
    const std::optional<double> savedWidth = readNumber(QStringLiteral("window_width"));
    const std::optional<double> savedHeight = readNumber(QStringLiteral("window_height"));
    const std::optional<double> savedX = readNumber(QStringLiteral("window_x"));
    const std::optional<double> savedY = readNumber(QStringLiteral("window_y"));
    const double opacity = settings.getValue(QStringLiteral("windowOpacity"), 1.0);
    WindowOptions options;
    options.size = StartUp::windowSize(savedWidth, savedHeight);
    options.center = !savedX || !savedY;
    // Values are captured by copy because this may run after the coroutine has ended, or earlier,
    // while auth.init() is still waiting.
    auto ready = [window, savedX, savedY, opacity, wasInTray] {
        if (!window) return;
        StartUpServices& h = startUpServices();
        // A coordinate that is not a number has no meaningful rounding, so the window is not
        // moved.
        if (savedX && savedY && !std::isnan(*savedX) && !std::isnan(*savedY))
            window->move(static_cast<int>(std::lround(*savedX)), static_cast<int>(std::lround(*savedY)));
        window->setMinimumSize(StartUp::kMinWidth, StartUp::kMinHeight);
        window->setWindowOpacity(opacity);
        h.afterWindowReady(window);
        h.restoreWindowState(window);
        // A window left in the tray is fully prepared but stays hidden until a show request.
        if (wasInTray) return;
        h.showWindow(window);
        AppForegroundService::instance().setForeground(true);
    };
    if (window) services.waitUntilReadyToShow(window, options, ready);

    // Step 20.
    const bool isFirstLaunch = settings.getValue(QStringLiteral("isFirstLaunch"), true);

    // Steps 21-22: the stored session, read while the window is prepared.
    auto& auth = AuthState::instance();
    // The event loop may run during this wait, so the ready callback can show the window, or the
    // window can be closed; hence the test before the root view is created.
    co_await auth.init();
    OrvaneAppConfig config;
    config.isFirstLaunch = isFirstLaunch;
    config.isLoggedIn = auth.hasSavedSession();
    // A saved uid is enough here, whereas isLoggedIn above takes the answer of
    // auth.hasSavedSession().
    config.hasSavedSession = auth.savedUid().has_value();
    config.startupResetNotice = preferencesReset;

    // Steps 23-24.
    qCInfo(lcStartUp).noquote() << "Orvane Client started!";
    if (!window) co_return;
    auto* root = new OrvaneApp(config);
    g_rootView = root;
    // The window takes ownership of the root view and deletes it with itself.
    window->setCentralWidget(root);
}

} // namespace

void StartUp::setServices(StartUpServices* services)
{
    // Just the pointer is stored, so the object must stay alive for as long as the start-up or its
    // callbacks may use it.
    g_startUpServices = services;
}

void StartUp::setLibraries(StartUpLibraries* libraries)
{
    g_startUpLibraries = libraries;
}

StartUpServices* StartUp::services()
{
    return g_startUpServices;
}

StartUpLibraries* StartUp::libraries()
{
    return g_startUpLibraries;
}

void StartUp::resetServicesForTests()
{
    g_startUpServices = nullptr;
    g_startUpLibraries = nullptr;
}

QCoro::Task<void> StartUp::run(QMainWindow* window)
{
    try {
        co_await runBody(window);
    } catch (...) {
        // The steps after the failing one are skipped, and the caller sees a normal end. Errors
        // thrown later in the ready or show callbacks do not pass through here.
        logUnhandledAsyncError(std::current_exception());
    }
}
