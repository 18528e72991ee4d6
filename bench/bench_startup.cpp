// Start-up of the real program and its memory when signed in and idle.
//
//  1. Cold start to the first drawn frame: build/bin/orvane_client started N
//     times as a child process, each time with a fresh temporary profile (so
//     it opens the sign-in screen), on the offscreen platform (or the display
//     given with --platform xcb). The program reports its first drawn frame on
//     stderr when ORVANE_REPORT_FIRST_FRAME=1; the time is measured here from
//     the start of the child to that line. Printed: median and p95 against the
//     300 ms budget, the shared libraries mapped and the resident set at that
//     moment.
//  2. Signed in and idle: a local test server in this process, a private
//     secret service (gnome-keyring on a bus of its own), and a profile in
//     which this process signed in with the program's own sign-in code. The
//     program starts on that profile signed in, connects its real-time
//     channel, and after it has been idle for a while its resident set is read
//     (budget 80 MiB), with the largest mapped files.
//
// Options: --client PATH (default: bin/orvane_client beside this build's bench
// folder), --runs N (default 10), --platform NAME (default offscreen), --idle-seconds S
// (default 5), --skip-idle. Everything lives in temporary folders.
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
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr double kFirstFrameBudgetMs = 300.0;
constexpr double kIdleBudgetMiB = 80.0;
constexpr int kStartTimeoutMs = 20000;
const QByteArray kFirstFrameLine = "first frame drawn";
const QString kPassword = QStringLiteral("bench-password");

struct Options {
    QString client;
    QString platform = QStringLiteral("offscreen");
    int runs = 10;
    int idleSeconds = 5;
    bool idle = true;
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

// A field of /proc/<pid>/status or smaps_rollup in KiB; -1 when unreadable.
qint64 procKiB(qint64 pid, const char* file, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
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

// A private profile: home, data, configuration, cache, runtime and temporary folders.
QProcessEnvironment profileEnvironment(const QString& root, const Options& options)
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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), options.platform);
    env.insert(QStringLiteral("ORVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

struct Start {
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    int libraries = 0;
    qint64 rssKiB = 0;
};

// Starts the client and waits (running this thread's event loop) for its
// first-frame line; the process keeps running.
Start startClient(QProcess& process, const Options& options, const QProcessEnvironment& env)
{
    Start start;
    process.setProcessEnvironment(env);
    process.setProgram(options.client);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QByteArray stderrText;
    QEventLoop loop;
    bool seen = false;
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
        stderrText += process.readAllStandardError();
        if (!seen && stderrText.contains(kFirstFrameLine)) {
            start.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
            seen = true;
            // Read at once, before the program goes on loading.
            start.libraries = mappedLibraries(process.processId());
            start.rssKiB = procKiB(process.processId(), "status", "VmRSS");
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kStartTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    process.start();
    loop.exec();
    if (!seen) {
        start.error = process.state() == QProcess::NotRunning
                          ? QStringLiteral("the program ended before drawing: ") + QString::fromLocal8Bit(stderrText)
                          : QStringLiteral("no first-frame report within the time limit");
        return start;
    }
    start.ok = true;
    return start;
}

void stopClient(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(fraction * double(values.size())) - 1.0));
    return values[std::min(rank, values.size() - 1)];
}

bool runFirstFrames(const Options& options)
{
    std::vector<double> times;
    std::vector<double> libraries;
    std::vector<double> rss;
    for (int i = 0; i < options.runs; ++i) {
        QTemporaryDir profile;
        QProcess process;
        const Start start = startClient(process, options, profileEnvironment(profile.path(), options));
        stopClient(process);
        if (!start.ok) {
            std::fprintf(stderr, "start %d failed: %s\n", i + 1, qPrintable(start.error));
            return false;
        }
        times.push_back(start.firstFrameMs);
        libraries.push_back(start.libraries);
        rss.push_back(double(start.rssKiB) / 1024.0);
    }
    const double median = percentile(times, 0.5);
    const double p95 = percentile(times, 0.95);
    std::printf("cold start to first frame (%d starts, %s): median %.0f ms, p95 %.0f ms (budget %.0f ms)%s\n",
                options.runs, qPrintable(options.platform), median, p95, kFirstFrameBudgetMs,
                p95 <= kFirstFrameBudgetMs ? "" : " OVER BUDGET");
    std::printf("  shared libraries mapped at the first frame: %.0f; resident set then: %.1f MiB (medians)\n",
                percentile(libraries, 0.5), percentile(rss, 0.5));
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

bool runIdle(const Options& options, const QString& profileRoot)
{
    const QString missing = ovtest::PrivateKeyring::missingTools();
    if (!missing.isEmpty()) {
        std::printf("signed in and idle: skipped (%s)\n", qPrintable(missing));
        return true;
    }
    ovtest::PrivateKeyring keyring;
    if (!keyring.start()) {
        std::fprintf(stderr, "the private secret service did not start: %s\n", qPrintable(keyring.error()));
        return false;
    }
    ovtest::TestServer server;
    ovtest::TestServerOptions serverOptions;
    serverOptions.enableTls = false;
    if (!server.start(serverOptions)) {
        std::fprintf(stderr, "the test server did not start\n");
        return false;
    }
    const qint64 uid = server.addUser(QStringLiteral("bench"), kPassword);

    // Sign in here with the program's own code, on the profile the program will use.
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
    OvApiClient::instance().invalidateCache();
    QCoro::waitFor(AuthState::instance().init());
    // None on success, else the reason.
    const std::optional<QString> failure =
        QCoro::waitFor(AuthState::instance().login(QStringLiteral("bench"), kPassword));
    if (failure || !AuthState::instance().isSignedIn()) {
        std::fprintf(stderr, "signing in on the bench profile failed: %s\n", qPrintable(failure.value_or(QString())));
        return false;
    }

    QProcessEnvironment env = profileEnvironment(profileRoot, options);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    QProcess process;
    const Start start = startClient(process, options, env);
    if (!start.ok) {
        std::fprintf(stderr, "the signed-in start failed: %s\n", qPrintable(start.error));
        return false;
    }
    if (!waitUntil([&] { return server.ws().signedInConnections(uid) > 0; }, kStartTimeoutMs)) {
        std::fprintf(stderr, "the program did not sign in to the real-time channel\n");
        stopClient(process);
        return false;
    }
    waitUntil([] { return false; }, options.idleSeconds * 1000);
    const qint64 pid = process.processId();
    const qint64 rss = procKiB(pid, "status", "VmRSS");
    const qint64 anonymous = procKiB(pid, "smaps_rollup", "Anonymous");
    const qint64 pss = procKiB(pid, "smaps_rollup", "Pss");
    const auto mappings = residentByMapping(pid);
    const int libraries = mappedLibraries(pid);
    stopClient(process);

    const double mib = double(rss) / 1024.0;
    std::printf("signed in and idle for %d s: resident %.1f MiB (budget %.0f MiB)%s; anonymous %.1f MiB, "
                "file-backed %.1f MiB, PSS %.1f MiB, %d shared libraries\n",
                options.idleSeconds, mib, kIdleBudgetMiB, mib <= kIdleBudgetMiB ? "" : " OVER BUDGET",
                double(anonymous) / 1024.0, double(rss - anonymous) / 1024.0, double(pss) / 1024.0, libraries);
    std::printf("  largest resident mappings:\n");
    for (size_t i = 0; i < std::min<size_t>(12, mappings.size()); ++i)
        std::printf("    %8.1f MiB  %s\n", double(mappings[i].first) / 1024.0, mappings[i].second.constData());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    options.client = QDir(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath())
                         .filePath(QStringLiteral("../bin/orvane_client"));
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--client" && hasValue) {
            options.client = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, atoi(argv[++i]));
        } else if (arg == "--platform" && hasValue) {
            options.platform = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--idle-seconds" && hasValue) {
            options.idleSeconds = std::max(0, atoi(argv[++i]));
        } else if (arg == "--skip-idle") {
            options.idle = false;
        } else {
            std::fprintf(stderr, "usage: bench_startup [--client PATH] [--runs N] [--platform NAME] [--idle-seconds S] "
                                 "[--skip-idle]\n");
            return 2;
        }
    }
    if (!QFileInfo(options.client).isExecutable()) {
        std::fprintf(stderr, "no program at %s (--client PATH)\n", qPrintable(options.client));
        return 1;
    }

    // This process signs in on the idle run's profile: its folders are set
    // before the application object reads them.
    QTemporaryDir idleProfile;
    if (!idleProfile.isValid()) return 1;
    const QProcessEnvironment idleEnv = profileEnvironment(idleProfile.path(), options);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        qputenv(name, idleEnv.value(QString::fromLatin1(name)).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false;TestServer.*=false");

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane Client"));
    QCoreApplication::setOrganizationName(QStringLiteral("orvane"));

    std::printf("program: %s\n", qPrintable(QFileInfo(options.client).canonicalFilePath()));
    if (!runFirstFrames(options)) return 1;
    if (options.idle && !runIdle(options, idleProfile.path())) return 1;
    return 0;
}
