// Start-up of the real program and its memory when signed in and idle, both
// measured on an X display (xvfb-run -a, or DISPLAY set).
//
//  1. Cold start to the first frame with content, timed from outside: the
//     program is started N times as a child process, each time with a fresh
//     temporary profile (so it opens its first screen), and this process reads
//     the child's window back from the X server as fast as it can, from exec
//     until the picture has settled. The settled picture is the first screen;
//     the time reported is that of the first picture that already shows it (the
//     same background colour, and at least half as many pixels drawn in other
//     colours, so a blank fill or a bare frame does not count). Beside it, in
//     the same run and interleaved start by start, the floor: startup_floor, a
//     Qt Widgets program built the same way that shows one label. Printed:
//     median, spread and p95 of both, the first pixels of the window, the
//     client's own report of its first frame, the shared libraries mapped and
//     the resident set when the content appeared.
//  2. Signed in and idle: a local test server in this process, a private
//     secret service (gnome-keyring on a bus of its own), and a profile in
//     which this process signed in with the program's own sign-in code. The
//     program starts on that profile signed in, connects its real-time
//     channel, and after it has been idle for a while it is asked (SIGUSR1,
//     ORVANE_REPORT_MEMORY=1) to print its own resident set; the largest mapped
//     files are listed beside it.
//
// Pin the started programs to a core of their own and this process to another:
// taskset -c 2 bench_startup --cpu 3. Options: --client PATH (default:
// bin/orvane_client of this build), --floor PATH (default: startup_floor beside
// this program), --runs N (default 9), --cpu N, --idle-seconds S (default 5),
// --wait-seconds S (how long a start may take, default 20; more when the
// program runs under a profiler), --skip-start, --skip-idle, --all-mappings
// (every mapped file after the idle reading, not only the largest). Everything
// lives in temporary folders.
#include "api/ov_api_client.h"
#include "base/ov_json.h"
#include "models/server_info.h"
#include "models/settings_service.h"
#include "platform/platform_services.h"
#include "session/auth_state.h"
#include "support/private_keyring.h"
#include "test_server.h"
#include "ws_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr double kFirstFrameBudgetMs = 300.0;
constexpr double kIdleBudgetMiB = 60.0;
// How long a start may take (--wait-seconds; longer under a profiler).
int g_startTimeoutMs = 20000;
// The picture counts as settled when it has shown the same screen this long.
constexpr int kSettleMs = 1500;
// Mappings listed after the idle reading, largest first.
constexpr size_t kListedMappings = 12;
const QByteArray kFirstFrameLine = "first frame drawn";
const QByteArray kMemoryLine = "orvane: memory";
const QString kPassword = QStringLiteral("bench-password");

struct Options {
    QString client;
    QString floor;
    int runs = 9;
    int cpu = -1;
    int idleSeconds = 5;
    bool start = true;
    bool idle = true;
    bool allMappings = false;
};

// The shared libraries mapped by a process (distinct files).
int mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    QSet<QByteArray> libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith(".so") || path.contains(".so.")) libraries.insert(path);
    }
    return int(libraries.size());
}

// A field of /proc/<pid>/status in KiB; -1 when unreadable.
qint64 statusKiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(QByteArray(field + ':'))) continue;
        return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Resident KiB per mapped file (and "[anonymous]", "[heap]"), largest first.
std::vector<std::pair<qint64, QByteArray>> residentByMapping(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly)) return {};
    QMap<QByteArray, qint64> byName;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts.first().isEmpty()) continue;
        if (!parts.first().endsWith(':')) {
            // A mapping: address perms offset device inode [path]
            current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anonymous]");
        } else if (parts.first() == "Rss:" && parts.size() >= 2) {
            byName[current] += parts.at(1).toLongLong();
        }
    }
    std::vector<std::pair<qint64, QByteArray>> sorted;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        sorted.emplace_back(it.value(), it.key());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return sorted;
}

// What one picture of a window shows.
struct Picture {
    quint32 background = 0; // the most frequent colour
    qint64 pixels = 0;
    qint64 drawn = 0; // pixels of another colour than the background
    int colours = 0;  // distinct colours among them, counted up to kColourCap
    bool uniform() const { return colours < 3 || drawn < 100; }
    // The same screen as `other`: the same background and about as much drawn
    // (a blinking cursor or a hover changes a few pixels, not a screen).
    bool sameScreen(const Picture& other) const
    {
        return background == other.background && uniform() == other.uniform() &&
               std::llabs(drawn - other.drawn) <= std::max<qint64>(400, other.drawn / 50);
    }
};
constexpr int kColourCap = 64;

// Reads windows of other processes back from the X server.
class XDisplay
{
public:
    XDisplay()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_screenWidth = screen->width_in_pixels;
        m_screenHeight = screen->height_in_pixels;
        const char name[] = "_NET_WM_PID";
        auto* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        if (reply) m_pidAtom = reply->atom;
        free(reply);
    }
    ~XDisplay() { xcb_disconnect(m_connection); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection) && m_pidAtom != XCB_ATOM_NONE; }

    // A viewable top-level window of the process of at least 100 × 100 pixels; 0 when there is none yet.
    xcb_window_t shownWindowOf(qint64 pid)
    {
        auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        xcb_window_t found = 0;
        // Newest windows are last in stacking order.
        for (int i = count - 1; i >= 0 && !found; --i) {
            const xcb_window_t window = children[i];
            auto* property = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = property && xcb_get_property_value_length(property) == 4 &&
                              *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid);
            free(property);
            if (!ours) continue;
            auto* attributes =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable) continue;
            auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
            if (geometry && geometry->width >= 100 && geometry->height >= 100) found = window;
            free(geometry);
        }
        free(tree);
        return found;
    }

    // The window's picture now; nullopt when the window is gone.
    std::optional<Picture> picture(xcb_window_t window)
    {
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry) return std::nullopt;
        // Only the part on the screen can be read (Xvfb keeps no backing store).
        const int width = std::min<int>(geometry->width, m_screenWidth - std::max<int>(0, geometry->x));
        const int height = std::min<int>(geometry->height, m_screenHeight - std::max<int>(0, geometry->y));
        free(geometry);
        if (width < 1 || height < 1) return std::nullopt;
        auto* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, quint16(width), quint16(height), ~0u),
            nullptr);
        if (!image) return std::nullopt;
        std::optional<Picture> result;
        const int bytes = xcb_get_image_data_length(image);
        if (bytes >= int(width) * height * 4) result = describe(xcb_get_image_data(image), qint64(width) * height);
        free(image);
        return result;
    }

private:
    // 32 bits per pixel (depth 24 on Xvfb).
    static Picture describe(const quint8* data, qint64 pixels)
    {
        const auto* pixel = reinterpret_cast<const quint32*>(data);
        std::unordered_map<quint32, int> sampled;
        for (qint64 i = 0; i < pixels; i += 7)
            ++sampled[pixel[i] & 0xffffffu];
        Picture picture;
        picture.pixels = pixels;
        int most = -1;
        for (const auto& [colour, count] : sampled) {
            if (count > most) {
                most = count;
                picture.background = colour;
            }
        }
        std::unordered_set<quint32> colours;
        for (qint64 i = 0; i < pixels; ++i) {
            const quint32 colour = pixel[i] & 0xffffffu;
            if (colour == picture.background) continue;
            ++picture.drawn;
            if (colours.size() < size_t(kColourCap)) colours.insert(colour);
        }
        picture.colours = int(colours.size());
        return picture;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

// A private profile: home, data, configuration, cache, runtime and temporary folders.
QProcessEnvironment profileEnvironment(const QString& root, const QString& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList folders{QStringLiteral("home"),  QStringLiteral("data"), QStringLiteral("config"),
                              QStringLiteral("cache"), QStringLiteral("run"),  QStringLiteral("tmp")};
    for (const QString& folder : folders)
        QDir().mkpath(root + u'/' + folder);
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (!busAddress.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

// Starts `program`, its standard error written to `errorFile`, on `cpu` when given.
void startPinned(QProcess& process, const QString& program, const QProcessEnvironment& env, int cpu,
                 const QString& errorFile)
{
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorFile);
    if (cpu >= 0) {
        process.setChildProcessModifier([cpu] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof(set), &set);
        });
    }
    process.start();
}

void stopProgram(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

struct Sample {
    double ms = 0;
    Picture picture;
    int libraries = 0;
    qint64 rssKiB = 0;
};

struct Start {
    bool ok = false;
    QString error;
    double firstPixelsMs = 0;   // the window first shown, whatever it held
    double contentMs = 0;       // the first picture of the settled screen
    double selfReportedMs = -1; // the program's own first-frame line
    int libraries = 0;
    qint64 rssKiB = 0;
};

// Starts `program` and reads its window back until the picture has settled.
Start timeStart(XDisplay& display, const QString& program, const QString& profile, const QString& busAddress, int cpu)
{
    const QString errorFile = profile + QStringLiteral("/stderr.txt");
    Start start;
    QProcess process;
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    startPinned(process, program, profileEnvironment(profile, busAddress), cpu, errorFile);
    if (!process.waitForStarted(g_startTimeoutMs)) {
        start.error = QStringLiteral("did not start: ") + process.errorString();
        return start;
    }
    const qint64 pid = process.processId();
    xcb_window_t window = 0;
    double screenSince = -1;
    while (clock.elapsed() < g_startTimeoutMs) {
        if (process.state() == QProcess::NotRunning) break;
        if (!window) window = display.shownWindowOf(pid);
        if (!window) {
            QThread::usleep(500);
            continue;
        }
        const std::optional<Picture> picture = display.picture(window);
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (!picture) {
            window = 0;
            continue;
        }
        Sample sample{now, *picture, 0, 0};
        if (!picture->uniform()) {
            // Read at once, before the program goes on loading.
            sample.libraries = mappedLibraries(pid);
            sample.rssKiB = statusKiB(pid, "VmRSS");
        }
        if (samples.empty() || !picture->sameScreen(samples.back().picture)) screenSince = now;
        samples.push_back(sample);
        if (!picture->uniform() && now - screenSince >= kSettleMs) break;
    }
    const bool ended = process.state() == QProcess::NotRunning;
    const qint64 waitedMs = clock.elapsed();
    stopProgram(process);
    QFile errors(errorFile);
    const QByteArray stderrText = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
    if (samples.empty() || samples.back().picture.uniform()) {
        start.error = samples.empty() ? QStringLiteral("the program showed no window (%1 after %2 ms): ")
                                                .arg(ended ? QStringLiteral("ended") : QStringLiteral("still running"))
                                                .arg(waitedMs) +
                                            QString::fromLocal8Bit(stderrText)
                                      : QStringLiteral("the window showed no content within the time limit");
        return start;
    }
    const Picture& settled = samples.back().picture;
    start.firstPixelsMs = samples.front().ms;
    for (const Sample& sample : samples) {
        if (sample.picture.uniform() || sample.picture.background != settled.background ||
            sample.picture.drawn * 2 < settled.drawn)
            continue;
        start.contentMs = sample.ms;
        start.libraries = sample.libraries;
        start.rssKiB = sample.rssKiB;
        break;
    }
    if (const qsizetype at = stderrText.indexOf(kFirstFrameLine); at >= 0) {
        // "first frame drawn at N ms ..."
        const QList<QByteArray> words = stderrText.mid(at + kFirstFrameLine.size()).simplified().split(' ');
        if (words.size() >= 2) start.selfReportedMs = words.at(1).toDouble();
    }
    start.ok = true;
    return start;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(fraction * double(values.size())) - 1.0));
    return values[std::min(rank, values.size() - 1)];
}

QString spread(const std::vector<double>& values)
{
    return QStringLiteral("median %1 ms (%2–%3, p95 %4)")
        .arg(percentile(values, 0.5), 0, 'f', 0)
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', 0)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', 0)
        .arg(percentile(values, 0.95), 0, 'f', 0);
}

struct Series {
    std::vector<double> content, firstPixels, selfReported, libraries, rssMiB;
    void add(const Start& start)
    {
        content.push_back(start.contentMs);
        firstPixels.push_back(start.firstPixelsMs);
        if (start.selfReportedMs >= 0) selfReported.push_back(start.selfReportedMs);
        libraries.push_back(start.libraries);
        rssMiB.push_back(double(start.rssKiB) / 1024.0);
    }
};

bool runFirstFrames(const Options& options, const QString& busAddress)
{
    XDisplay display;
    if (!display.ok()) {
        std::fprintf(stderr, "no X display (run under xvfb-run -a, or set DISPLAY)\n");
        return false;
    }
    Series client, floor;
    for (int i = 0; i < options.runs; ++i) {
        // Interleaved, each side first every other time, so a change of load
        // on the machine cannot flatter either.
        for (int side = 0; side < 2; ++side) {
            const bool isClient = (side == 0) == (i % 2 == 0);
            QTemporaryDir profile;
            const Start start =
                timeStart(display, isClient ? options.client : options.floor, profile.path(), busAddress, options.cpu);
            if (!start.ok) {
                std::fprintf(stderr, "%s start %d failed: %s\n", isClient ? "client" : "floor", i + 1,
                             qPrintable(start.error));
                return false;
            }
            (isClient ? client : floor).add(start);
        }
    }
    const double median = percentile(client.content, 0.5);
    std::printf("cold start, exec to the first frame with content (%d starts each, xcb, programs on cpu %d):\n",
                options.runs, options.cpu);
    std::printf("  client: %s (budget %.0f ms)%s\n", qPrintable(spread(client.content)), kFirstFrameBudgetMs,
                median <= kFirstFrameBudgetMs ? "" : " OVER BUDGET");
    std::printf("  floor (one label, loader + Qt): %s\n", qPrintable(spread(floor.content)));
    std::printf("  client minus floor: %.0f ms (medians)\n", median - percentile(floor.content, 0.5));
    std::printf("  client's window first shown: %s\n", qPrintable(spread(client.firstPixels)));
    if (!client.selfReported.empty())
        std::printf("  client's own first-frame line: %s\n", qPrintable(spread(client.selfReported)));
    std::printf("  at the content: %.0f shared libraries (floor %.0f), resident %.1f MiB (floor %.1f) (medians)\n",
                percentile(client.libraries, 0.5), percentile(floor.libraries, 0.5), percentile(client.rssMiB, 0.5),
                percentile(floor.rssMiB, 0.5));
    return true;
}

// Waits, running the event loop, until `done` holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// "name=value kB" of the program's memory line; -1 when absent.
qint64 memoryField(const QByteArray& line, const QByteArray& name)
{
    const QByteArray key = ' ' + name + '=';
    const qsizetype at = line.indexOf(key);
    if (at < 0) return -1;
    return line.mid(at + key.size()).split(' ').first().toLongLong();
}

bool runIdle(const Options& options, const QString& profileRoot, const QString& busAddress, ovtest::TestServer& server,
             qint64 uid)
{
    QProcess process;
    const QString errorFile = profileRoot + QStringLiteral("/stderr.txt");
    QProcessEnvironment env = profileEnvironment(profileRoot, busAddress);
    env.insert(QStringLiteral("ORVANE_REPORT_MEMORY"), QStringLiteral("1"));
    startPinned(process, options.client, env, options.cpu, errorFile);
    auto stopAndFail = [&](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        stopProgram(process);
        return false;
    };
    if (!process.waitForStarted(g_startTimeoutMs)) return stopAndFail("the signed-in program did not start");
    if (!waitUntil([&] { return server.ws().signedInConnections(uid) > 0; }, g_startTimeoutMs))
        return stopAndFail("the program did not sign in to the real-time channel");
    waitUntil([] { return false; }, options.idleSeconds * 1000);

    // The program reads its own memory from its event loop.
    QByteArray stderrText;
    ::kill(pid_t(process.processId()), SIGUSR1);
    const bool answered = waitUntil(
        [&] {
            QFile errors(errorFile);
            stderrText = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
            return stderrText.contains(kMemoryLine) && stderrText.indexOf('\n', stderrText.indexOf(kMemoryLine)) > 0;
        },
        5000);
    if (!answered) return stopAndFail("the program did not report its memory (ORVANE_REPORT_MEMORY)");
    const qsizetype at = stderrText.indexOf(kMemoryLine);
    const QByteArray line = stderrText.mid(at, stderrText.indexOf('\n', at) - at);
    const auto mappings = residentByMapping(process.processId());
    const int libraries = mappedLibraries(process.processId());
    stopProgram(process);

    const double mib = double(memoryField(line, "VmRSS")) / 1024.0;
    std::printf("signed in and idle for %d s, read by the program: resident %.1f MiB (budget %.0f MiB)%s; "
                "anonymous %.1f MiB, file-backed %.1f MiB, shared memory %.1f MiB, PSS %.1f MiB; "
                "%d shared libraries\n",
                options.idleSeconds, mib, kIdleBudgetMiB, mib <= kIdleBudgetMiB ? "" : " OVER BUDGET",
                double(memoryField(line, "RssAnon")) / 1024.0, double(memoryField(line, "RssFile")) / 1024.0,
                double(memoryField(line, "RssShmem")) / 1024.0, double(memoryField(line, "Pss")) / 1024.0, libraries);
    std::printf("  largest resident mappings:\n");
    const size_t listed = options.allMappings ? mappings.size() : std::min<size_t>(kListedMappings, mappings.size());
    for (size_t i = 0; i < listed; ++i)
        std::printf("    %8.2f MiB  %s\n", double(mappings[i].first) / 1024.0, mappings[i].second.constData());
    return true;
}

// Signs in on the idle profile with the program's own code (this process's
// folders point at that profile), then measures.
bool signInAndRunIdle(const Options& options, const QString& profileRoot, const QString& busAddress)
{
    ovtest::TestServer server;
    ovtest::TestServerOptions serverOptions;
    serverOptions.enableTls = false;
    if (!server.start(serverOptions)) {
        std::fprintf(stderr, "the test server did not start\n");
        return false;
    }
    const qint64 uid = server.addUser(QStringLiteral("bench"), kPassword);

    PlatformServices::choose(PlatformKind::system);
    auto& settings = SettingsService::instance();
    settings.init();
    ServerInfo entry;
    entry.displayName = QStringLiteral("Test server");
    entry.address = QStringLiteral("127.0.0.1");
    entry.apiPort = QString::number(server.httpPort());
    entry.tcpPort = QString::number(server.wsPort());
    settings.setStringList(QStringLiteral("serversV2"), {dumpJson(entry.toJson())});
    settings.setValue(QStringLiteral("selectedServerIndex"), 0);
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("appUpdateSetupHandled"), true);
    settings.setValue(QStringLiteral("appUpdateAutoCheckEnabled"), false);
    OvApiClient::instance().transport().invalidateCache();
    QCoro::waitFor(AuthState::instance().init());
    // None on success, else the reason.
    const std::optional<QString> failure =
        QCoro::waitFor(AuthState::instance().login(QStringLiteral("bench"), kPassword));
    if (failure || !AuthState::instance().isSignedIn()) {
        std::fprintf(stderr, "signing in on the bench profile failed: %s\n", qPrintable(failure.value_or(QString())));
        return false;
    }
    return runIdle(options, profileRoot, busAddress, server, uid);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const QDir here = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteDir();
    options.client = here.filePath(QStringLiteral("../bin/orvane_client"));
    options.floor = here.filePath(QStringLiteral("startup_floor"));
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--client" && hasValue) {
            options.client = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--floor" && hasValue) {
            options.floor = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, atoi(argv[++i]));
        } else if (arg == "--cpu" && hasValue) {
            options.cpu = atoi(argv[++i]);
        } else if (arg == "--wait-seconds" && hasValue) {
            g_startTimeoutMs = std::max(1, atoi(argv[++i])) * 1000;
        } else if (arg == "--idle-seconds" && hasValue) {
            options.idleSeconds = std::max(0, atoi(argv[++i]));
        } else if (arg == "--skip-start") {
            options.start = false;
        } else if (arg == "--skip-idle") {
            options.idle = false;
        } else if (arg == "--all-mappings") {
            options.allMappings = true;
        } else {
            std::fprintf(stderr, "usage: bench_startup [--client PATH] [--floor PATH] [--runs N] [--cpu N] "
                                 "[--idle-seconds S] [--wait-seconds S] [--skip-start] [--skip-idle] "
                                 "[--all-mappings]\n");
            return 2;
        }
    }
    for (const QString& program : {options.client, options.floor}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "no program at %s (--client PATH, --floor PATH)\n", qPrintable(program));
            return 1;
        }
    }

    // This process signs in on the idle run's profile: its folders are set
    // before the application object reads them.
    QTemporaryDir idleProfile;
    if (!idleProfile.isValid()) return 1;
    const QProcessEnvironment idleEnv = profileEnvironment(idleProfile.path(), QString());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        qputenv(name, idleEnv.value(QString::fromLatin1(name)).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false;TestServer.*=false");

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane Client"));
    QCoreApplication::setOrganizationName(QStringLiteral("orvane"));

    // A desktop session has a secret service on its bus: every start gets the
    // same private one (the sign-in below needs it; without the tools the idle
    // run is skipped and the starts go without a bus of their own).
    std::unique_ptr<ovtest::PrivateKeyring> keyring;
    const QString missing = ovtest::PrivateKeyring::missingTools();
    if (missing.isEmpty()) {
        keyring = std::make_unique<ovtest::PrivateKeyring>();
        if (!keyring->start()) {
            std::fprintf(stderr, "the private secret service did not start: %s\n", qPrintable(keyring->error()));
            return 1;
        }
    }
    const QString busAddress = keyring ? keyring->busAddress() : QString();

    std::printf("program: %s\nfloor: %s\n", qPrintable(QFileInfo(options.client).canonicalFilePath()),
                qPrintable(QFileInfo(options.floor).canonicalFilePath()));
    std::fflush(stdout);
    if (options.start && !runFirstFrames(options, busAddress)) return 1;
    if (options.idle) {
        if (!keyring) {
            std::printf("signed in and idle: skipped (%s)\n", qPrintable(missing));
        } else if (!signInAndRunIdle(options, idleProfile.path(), busAddress)) {
            return 1;
        }
    }
    return 0;
}
