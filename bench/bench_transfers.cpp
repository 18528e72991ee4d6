// File transfers against the local test server, measuring the client:
//  - upload throughput through FileService (one request at 5 MiB, chunks at 64 MiB),
//    the test server storing the file as it does in the tests. The server runs
//    on a thread of its own, so its work (decrypting, storing) is not on the
//    client's thread; besides the wall time each run reports the client's CPU
//    time (the whole process's minus the server thread's) per iteration;
//  - peak memory of a 200 MB chunked upload: the growth of the process's resident
//    set above what it was with the file already in memory. The chunk endpoint is
//    replaced by one that only acknowledges (and the server's request log is
//    emptied as it grows), so the figure is the client's and the transport's, not
//    the in-process server's copy of the file;
//  - media proxy throughput from its disk cache: a 64 MiB video fetched in full
//    from the proxy after one ranged read has cached it.
// Everything lives in a temporary folder (also the program's temporary folder,
// where the media proxy keeps its cache); nothing is left behind and nothing
// of the user's data is touched.
#include "models/settings_service.h"
#include "route_families.h"
#include "storage/file_service.h"
#include "storage/media_proxy_service.h"
#include "support/api_test_environment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("secret");
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kPeakUploadBytes = 200'000'000;
constexpr qint64 kMediaBytes = 64 * kMiB;

ApiTestEnvironment* g_env = nullptr;
QThread* g_serverThread = nullptr;
qint64 g_uid = 0;
clockid_t g_serverClock = CLOCK_THREAD_CPUTIME_ID; // replaced by the server thread's clock

// Runs `work` on the server's thread and waits for it: the server and its
// handlers live there.
void onServer(const std::function<void()>& work)
{
    if (g_env->server().thread() == QThread::currentThread())
        work();
    else
        QMetaObject::invokeMethod(&g_env->server(), work, Qt::BlockingQueuedConnection);
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the client: the whole process's minus the server thread's.
class ClientCpu
{
public:
    ClientCpu() : m_process(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID)), m_server(cpuSeconds(g_serverClock)) {}
    double clientSeconds() const { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - m_process - serverSeconds(); }
    double serverSeconds() const { return cpuSeconds(g_serverClock) - m_server; }

private:
    double m_process;
    double m_server;
};

void reportCpu(benchmark::State& state, const ClientCpu& cpu, qint64 bytesPerIteration)
{
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double client = cpu.clientSeconds() / iterations;
    state.counters["client_cpu_ms"] = client * 1e3;
    state.counters["server_cpu_ms"] = cpu.serverSeconds() / iterations * 1e3;
    if (client > 0) state.counters["client_MB_per_cpu_s"] = double(bytesPerIteration) / 1e6 / client;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), static_cast<qsizetype>(size / 4));
    for (qint64 i = size / 4 * 4; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate());
    return bytes;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 procStatusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(QByteArray(field + ':'))) continue;
        return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Resets the peak resident set (VmHWM) to the present one; false when the kernel refuses.
bool resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

std::optional<QString> upload(const QByteArray& bytes, const QString& name)
{
    return QCoro::waitFor(FileService::instance().uploadBytes(bytes, name, kPassword, g_uid));
}

void BM_UploadThroughput(benchmark::State& state)
{
    const qint64 size = state.range(0);
    QByteArray bytes = randomBytes(size, 11);
    quint8 round = 0;
    const ClientCpu cpu;
    for (auto _ : state) {
        // Other content every round, so the server cannot answer by hash.
        bytes[0] = static_cast<char>(++round);
        const std::optional<QString> hash = upload(bytes, QStringLiteral("bench.bin"));
        if (!hash) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    reportCpu(state, cpu, size);
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_UploadPeakMemory(benchmark::State& state)
{
    ovtest::TestServer& server = g_env->server();
    // The resident set is the whole process's: here the server works on this
    // thread, between the client's requests, so its buffers of one request are
    // gone before the client's next one and the peak stays the client's.
    QThread* const here = QThread::currentThread();
    onServer([&server, here] { server.moveToThread(here); });
    QMetaObject::Connection forget;
    onServer([&server, &forget] {
        // Acknowledge chunks without keeping them; the last one gets the expected hash back.
        server.onEnvelope(QStringLiteral("/file/chunked_upload"),
                          [](const ovtest::TestServer::EnvelopeRequest& request) {
                              OvJson reply = OvJson::object();
                              reply["success"] = true;
                              reply["file_id"] = "bench-upload";
                              const int index = request.body.value("chunk_index", 0);
                              const int total = request.body.value("chunk_total", 0);
                              if (index == total - 1)
                                  reply["file_hash"] = request.body.value("expected_hash", std::string());
                              return ovtest::TestServer::EnvelopeReply::ok(std::move(reply));
                          });
        forget = QObject::connect(&server, &ovtest::TestServer::requestRecorded, &server,
                                  [&server] { server.clearRequests(); });
    });

    const QByteArray bytes = randomBytes(kPeakUploadBytes, 23);
    qint64 peakGrowthKiB = -1;
    for (auto _ : state) {
        const qint64 baseline = procStatusKiB("VmRSS");
        const bool resettable = resetPeakRss();
        qint64 sampledPeak = baseline;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&sampledPeak] { sampledPeak = std::max(sampledPeak, procStatusKiB("VmRSS")); });
        sampler.start(5);
        const std::optional<QString> hash = upload(bytes, QStringLiteral("peak.bin"));
        sampler.stop();
        if (!hash) {
            state.SkipWithError("upload failed");
            break;
        }
        const qint64 peak = resettable ? std::max(sampledPeak, procStatusKiB("VmHWM")) : sampledPeak;
        peakGrowthKiB = peak - baseline;
    }
    QObject::disconnect(forget);
    ovtest::registerFileRoutes(server); // the storing chunk endpoint again
    server.moveToThread(g_serverThread);
    state.SetBytesProcessed(state.iterations() * kPeakUploadBytes);
    state.counters["file_MB"] = double(kPeakUploadBytes) / 1e6;
    state.counters["peak_growth_MiB"] = double(peakGrowthKiB) / 1024.0;
}

// Reads a whole answer, dropping the bytes as they come; the number of bytes read.
qint64 drain(QNetworkAccessManager& nam, const QString& url, const QByteArray& range = {})
{
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) request.setRawHeader("Range", range);
    QNetworkReply* reply = nam.get(request);
    qint64 received = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, [reply, &received] { received += reply->readAll().size(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    received += reply->readAll().size();
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok ? received : -1;
}

void BM_ProxyFromDisk(benchmark::State& state)
{
    ovtest::TestServer& server = g_env->server();
    const QByteArray media = randomBytes(kMediaBytes, 31);
    const QString path = QStringLiteral("/bench/video.mp4");
    onServer([&] {
        server.onPlain("GET", path, [media](const ovtest::HttpRequest& request) {
            ovtest::HttpResponse response;
            response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("video/mp4")));
            response.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            if (request.headers.value("range").startsWith("bytes=0-")) {
                response.status = 206;
                const QByteArray contentRange =
                    "bytes 0-" + QByteArray::number(media.size() - 1) + '/' + QByteArray::number(media.size());
                response.headers.append(qMakePair(QByteArray("Content-Range"), contentRange));
            }
            response.body = media;
            return response;
        });
    });

    MediaProxyService& proxy = MediaProxyService::instance();
    const QString address = proxy.resolveUrl(server.httpBaseUrl() + path);
    QNetworkAccessManager nam;
    // One ranged read from the start caches the whole resource.
    if (drain(nam, address, "bytes=0-") != kMediaBytes) {
        state.SkipWithError("priming the proxy cache failed");
        return;
    }
    onServer([&server] { server.clearRequests(); });
    const ClientCpu cpu;
    for (auto _ : state) {
        if (drain(nam, address) != kMediaBytes) {
            state.SkipWithError("reading from the proxy failed");
            return;
        }
    }
    reportCpu(state, cpu, kMediaBytes);
    int upstream = 0;
    onServer([&] { upstream = server.requestCount(path); });
    if (upstream != 0) state.SkipWithError("the proxy went upstream instead of reading its cache");
    state.SetBytesProcessed(state.iterations() * kMediaBytes);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    // The folder must exist: Qt has no temporary folder for a TMPDIR that does not.
    const QString temp = home.path() + QStringLiteral("/tmp");
    if (!QDir().mkpath(temp)) return 1;
    qputenv("TMPDIR", temp.toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    ApiTestEnvironment env;
    g_env = &env;
    // The server on a thread of its own: its work does not run on the client's.
    QThread serverThread;
    serverThread.setObjectName(QStringLiteral("test server"));
    g_serverThread = &serverThread;
    env.server().moveToThread(&serverThread);
    serverThread.start();
    bool started = false;
    onServer([&] {
        started = env.start({0, 0, false});
        if (started) g_uid = env.server().addUser(QStringLiteral("bench"), kPassword);
        pthread_getcpuclockid(pthread_self(), &g_serverClock);
    });
    if (!started) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    env.selectServer(env.httpEntry());
    std::printf("Measured: the client (FileService, media proxy) in this process; the test server runs on its "
                "own thread (give the run two cores). client_cpu_ms is the process's CPU time minus the server "
                "thread's, per iteration; the wall time includes waiting for the server.\n");

    // The peak-memory run comes first, before other runs have raised the resident set.
    benchmark::RegisterBenchmark("BM_UploadPeakMemory/200MB", BM_UploadPeakMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_UploadThroughput", BM_UploadThroughput)
        ->Arg(FileService::kSingleRequestLimit)
        ->Arg(64 * kMiB)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ProxyFromDisk/64MiB", BM_ProxyFromDisk)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MediaProxyService::instance().stop();
    // Back to this thread, stopped, before the environment deletes it.
    QThread* const mainThread = QThread::currentThread();
    onServer([&env, mainThread] {
        env.server().stop();
        env.server().moveToThread(mainThread);
    });
    serverThread.quit();
    serverThread.wait();
    g_env = nullptr;
    return 0;
}
