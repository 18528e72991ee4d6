// The media proxy against the test server: what it refuses, streaming through,
// the range cache on disk (append in order, serve slices, 416), one writer per
// resource, the address kept beside the bytes, and trimming to 2 GiB.
#include "models/settings_service.h"
#include "storage/media_proxy_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using ovtest::HttpRequest;
using ovtest::HttpResponse;

namespace {

enum class Upstream { ranges, ignoresRanges, hugeTotal };

// What a test compares after a request. status stays 0 when no response headers arrived, for
// instance because fetch gave up waiting, so such a case fails against any expected HTTP code.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QByteArray contentType;
};

// The same size and seed give the same bytes on every run, so a failure can be repeated. Each test
// here passes its own seed, so bytes left over from another test would not match by accident.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // Zero filling can be skipped because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate());
    return bytes;
}

void addHeader(HttpResponse& response, const QByteArray& name, const QByteArray& value)
{
    response.headers.append(qMakePair(name, value));
}

// A media resource on the upstream server, answering byte ranges like a file server.
void serveMedia(ovtest::TestServer& server, const QString& path, const QByteArray& bytes, const QByteArray& type,
                Upstream mode = Upstream::ranges)
{
    // The handler runs after serveMedia has returned, so it captures copies of the bytes, type and
    // mode, not references.
    server.onPlain("GET", path, [bytes, type, mode](const HttpRequest& request) {
        HttpResponse response;
        addHeader(response, "Content-Type", type);
        addHeader(response, "Accept-Ranges", "bytes");
        // Only a single range with an explicit start matches. A suffix such as "bytes=-500", a
        // list of ranges or a missing header falls through to the whole body below.
        static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
        const auto match = pattern.match(QString::fromLatin1(request.headers.value("range")));
        if (mode == Upstream::ignoresRanges || !match.hasMatch()) {
            response.body = bytes;
            return response;
        }
        const qint64 start = match.captured(1).toLongLong();
        // The end of a byte range is inclusive. An open range runs to the last byte and a larger
        // end is pulled back to it: for 20000 bytes, both "bytes=5000-" and "bytes=5000-90000" end
        // at 19999.
        const qint64 end = match.captured(2).isEmpty()
                               ? bytes.size() - 1
                               : std::min<qint64>(match.captured(2).toLongLong(), bytes.size() - 1);
        const QByteArray total =
            mode == Upstream::hugeTotal ? QByteArray("3221225472") : QByteArray::number(bytes.size());
        response.status = 206;
        addHeader(response, "Content-Range",
                  "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + total);
        // Plus one because both ends are included: 100-199 is 100 bytes.
        response.body = bytes.mid(start, end - start + 1);
        return response;
    });
}

} // namespace

// The proxy is one instance for the whole process, and its cache folder is shared by all tests
// here. init therefore stops it and empties the folder before each test, and each test gets a new
// upstream server. A test that needs something cached has to put it there itself.
class TestMediaProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void resolveUrl();
    void health();
    void badRequests_data();
    void badRequests();
    void refusesWhatItDidNotHandOut();
    void refusesOtherHosts();
    void cachedRangeIsServedFromDisk();
    void notCached_data();
    void notCached();
    void appendsWhereThePrefixEnds();
    void playerLeavingKeepsThePrefix();
    void twoPlayersOneWriter();
    void cachedBytesServeOnlyTheirOwnAddress();
    void trimsTheFolderToTwoGiB();
    void sizeAndClearing();

private:
    Answer fetch(const QString& url, const QByteArray& range = {}, const QByteArray& method = "GET");
    // Returns without waiting, for tests that overlap requests or break one off. The caller
    // deletes the reply.
    QNetworkReply* start(const QString& url, const QByteArray& range = {});
    // Goes through m_env, so it can only be called between init and cleanup.
    QString upstream(const QString& path) const { return m_env->server().httpBaseUrl() + path; }
    QString dataFile(const QString& address) const;
    QString metaFile(const QString& address) const;
    QString proxyBase() const;

    // Holds the TMPDIR of the whole run and is deleted with the test object, including cache files
    // the last test left.
    QTemporaryDir m_root;
    std::unique_ptr<ApiTestEnvironment> m_env;
    QNetworkAccessManager* m_nam = nullptr;
};

void TestMediaProxy::initTestCase()
{
    // The folder has to exist before TMPDIR points to it.
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("tmp"))));
    qputenv("TMPDIR", m_root.filePath(QStringLiteral("tmp")).toUtf8());
    // Guards the real cache of whoever runs the tests: init empties the cache folder, so it must
    // lie below the temporary root. When this check fails, Qt Test runs none of the test
    // functions.
    QVERIFY(MediaProxyService::_cacheDirectory().startsWith(m_root.path()));
}

void TestMediaProxy::init()
{
    m_env = std::make_unique<ApiTestEnvironment>();
    QVERIFY(m_env->start({0, 0, false}));
    MediaProxyService::instance().stop();
    // Comes after stop(), so the folder is emptied once the proxy of the previous test is no
    // longer running.
    QCoro::waitFor(MediaProxyService::instance().clearCache());
    MediaProxyService::instance().rebuildHttpClient();
    m_nam = new QNetworkAccessManager(this);
}

// Runs after a failed test as well. The order goes from the player side to the upstream side:
// first the client, together with replies a failed check left behind, since they are its children,
// then the proxy, and last the server it fetches from.
void TestMediaProxy::cleanup()
{
    delete m_nam;
    MediaProxyService::instance().stop();
    m_env.reset();
}

// Asks for the port on each call, because the proxy is stopped between tests. It has to be running
// by then, which in these tests means that resolveUrl was called first.
QString TestMediaProxy::proxyBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(MediaProxyService::instance().port());
}

// Predicts where the proxy keeps the bytes of an address. The key is made from the fully encoded
// form of the URL, and the .cache and .meta files of one address share it, so dataFile and
// metaFile must encode alike.
QString TestMediaProxy::dataFile(const QString& address) const
{
    const QString key = MediaProxyService::_cacheKeyFor(QUrl(address).toString(QUrl::FullyEncoded));
    return QDir(MediaProxyService::_cacheDirectory()).filePath(key + QStringLiteral(".cache"));
}

QString TestMediaProxy::metaFile(const QString& address) const
{
    const QString key = MediaProxyService::_cacheKeyFor(QUrl(address).toString(QUrl::FullyEncoded));
    return QDir(MediaProxyService::_cacheDirectory()).filePath(key + QStringLiteral(".meta"));
}

QNetworkReply* TestMediaProxy::start(const QString& url, const QByteArray& range)
{
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) request.setRawHeader("Range", range);
    return m_nam->get(request);
}

// Sends one request and blocks until it is answered. Any method other than GET carries a small
// body.
Answer TestMediaProxy::fetch(const QString& url, const QByteArray& range, const QByteArray& method)
{
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) request.setRawHeader("Range", range);
    QNetworkReply* reply = method == "GET" ? m_nam->get(request) : m_nam->sendCustomRequest(request, method, "body");
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 30 seconds so that a stuck transfer fails the test and does not hang it.
    // The loop is the timer's context object, so nothing fires once the loop is gone.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // If the reply were already finished, its signal would have passed and the loop would sit out
    // the full 30 seconds.
    if (!reply->isFinished()) loop.exec();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentRange = reply->rawHeader("Content-Range");
    answer.contentType = reply->rawHeader("Content-Type");
    reply->deleteLater();
    return answer;
}

void TestMediaProxy::resolveUrl()
{
    auto& proxy = MediaProxyService::instance();
    // A local file needs no proxy, so its address comes back unchanged.
    QCOMPARE(proxy.resolveUrl(QStringLiteral("file:///home/a/song.mp3")), QStringLiteral("file:///home/a/song.mp3"));
    SettingsService::instance().setValue(QStringLiteral("mediaProxyEnabled"), false);
    QCOMPARE(proxy.resolveUrl(QStringLiteral("https://cdn.example/v.mp4")),
             QStringLiteral("https://cdn.example/v.mp4"));
    // Handing back a plain address must not start the proxy. init stopped it, and neither call so
    // far may have brought it up.
    QVERIFY(!proxy.isRunning());
    SettingsService::instance().setValue(QStringLiteral("mediaProxyEnabled"), true);
    // The address has a query of its own. Unless its "&" is escaped, "b=2" would be read as a
    // parameter of the proxy's URL and be lost from the address.
    const QUrl resolved(proxy.resolveUrl(QStringLiteral("https://cdn.example/v.mp4?a=1&b=2")));
    QCOMPARE(resolved.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(resolved.port(), int(proxy.port()));
    QCOMPARE(resolved.path(), QStringLiteral("/media"));
    const QUrlQuery query(resolved);
    QCOMPARE(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
             QStringLiteral("https://cdn.example/v.mp4?a=1&b=2"));
    QCOMPARE(query.queryItemValue(QStringLiteral("token")).size(), 32);
    // Resolving an address again gives the same link, token included, so a player that asks twice
    // ends up at one URL.
    QCOMPARE(QUrl(proxy.resolveUrl(QStringLiteral("https://cdn.example/v.mp4?a=1&b=2"))), resolved);
}

void TestMediaProxy::health()
{
    // The result is not needed. The call starts the proxy, and only then is there a port to ask.
    MediaProxyService::instance().resolveUrl(upstream(QStringLiteral("/x.mp4")));
    const Answer answer = fetch(proxyBase() + QStringLiteral("/health"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("OK"));
}

void TestMediaProxy::badRequests_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::newRow("no url") << QStringLiteral("/media");
    // The token is made up, yet the expected status is 400 and not 403: the scheme of the address
    // is judged before the token. The same holds for the file address below.
    QTest::newRow("ftp address") << QStringLiteral("/media?url=ftp%3A%2F%2Fhost%2Fa.mp3&token=x");
    QTest::newRow("file address") << QStringLiteral("/media?url=file%3A%2F%2F%2Fetc%2Fpasswd&token=x");
    // An unknown path is answered with 400 as well, not with 404.
    QTest::newRow("other path") << QStringLiteral("/elsewhere");
}

void TestMediaProxy::badRequests()
{
    QFETCH(QString, pathAndQuery);
    MediaProxyService::instance().resolveUrl(upstream(QStringLiteral("/x.mp4")));
    QCOMPARE(fetch(proxyBase() + pathAndQuery).status, 400);
}

void TestMediaProxy::refusesWhatItDidNotHandOut()
{
    serveMedia(m_env->server(), QStringLiteral("/v.mp4"), randomBytes(1000, 1), "video/mp4");
    const QString handedOut = MediaProxyService::instance().resolveUrl(upstream(QStringLiteral("/v.mp4")));
    // A genuine token, but for /v.mp4. Used below with another address, it shows that a token is
    // bound to the address it was made for.
    const QString token = QUrlQuery(QUrl(handedOut)).queryItemValue(QStringLiteral("token"));
    const auto encoded = [](const QString& url) { return QString::fromLatin1(QUrl::toPercentEncoding(url)); };

    // Any other address, with no token, a made-up one, or the token of another address.
    const QString intranet = QStringLiteral("http://10.0.0.1/admin");
    QCOMPARE(fetch(proxyBase() + QStringLiteral("/media?url=") + encoded(intranet)).status, 403);
    QCOMPARE(
        fetch(proxyBase() + QStringLiteral("/media?url=") + encoded(intranet) + QStringLiteral("&token=00")).status,
        403);
    QCOMPARE(fetch(proxyBase() + QStringLiteral("/media?url=") + encoded(intranet) + QStringLiteral("&token=") + token)
                 .status,
             403);
    // Address and token are right here, so only the method can be the reason for the refusal.
    QCOMPARE(fetch(handedOut, {}, "POST").status, 405);
    QCOMPARE(fetch(handedOut, {}, "DELETE").status, 405);
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/admin")), 0);
    // The refused methods were not passed on upstream. The GET that follows proves that the link
    // itself works.
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/v.mp4")), 0);
    QCOMPARE(fetch(handedOut).status, 200);
}

void TestMediaProxy::refusesOtherHosts()
{
    const QString handedOut = MediaProxyService::instance().resolveUrl(upstream(QStringLiteral("/v.mp4")));
    // The request is written by hand so that its Host line can name something other than the
    // address the socket connects to.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, MediaProxyService::instance().port());
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // Only path and query remain, with the valid token still in them. The foreign Host is then the
    // one thing left to refuse.
    const QByteArray target = QUrl(handedOut).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toLatin1();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: rebound.example:" +
                 QByteArray::number(MediaProxyService::instance().port()) + "\r\n\r\n");
    QByteArray answer;
    // The condition is evaluated again and again, and each pass appends what has arrived, so a
    // header split over several packets is still put together.
    QTRY_VERIFY((answer += socket.readAll()).contains("\r\n\r\n"));
    QVERIFY2(answer.startsWith("HTTP/1.1 403"), answer.constData());
}

void TestMediaProxy::cachedRangeIsServedFromDisk()
{
    const QByteArray video = randomBytes(300'000, 2);
    const QString address = upstream(QStringLiteral("/clip.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/clip.mp4"), video, "video/mp4");
    const QString proxied = MediaProxyService::instance().resolveUrl(address);

    // An open range from byte 0 on an empty cache is the request that fills it from start to end.
    Answer answer = fetch(proxied, "bytes=0-");
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.body, video);
    QCOMPARE(answer.contentRange, QByteArray("bytes 0-299999/300000"));
    // The meta may appear shortly after the player has its last byte, hence the polling. Once it
    // exists, the data file has to be whole and can be compared directly.
    QTRY_VERIFY(QFile::exists(metaFile(address)));
    QFile data(dataFile(address));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), video);
    QFile metaText(metaFile(address));
    QVERIFY(metaText.open(QIODevice::ReadOnly));
    const auto meta = parseJson(metaText.readAll());
    QVERIFY(meta);
    QCOMPARE((*meta)["total"].get<qint64>(), qint64(300000));
    QCOMPARE((*meta)["complete"].get<bool>(), true);
    QCOMPARE(fromStd((*meta)["contentType"].get<std::string>()), QStringLiteral("video/mp4"));

    // From here on only new requests count, so the zero at the end of the test proves that every
    // later answer came without the upstream.
    m_env->server().clearRequests();
    answer = fetch(proxied, "bytes=100-199");
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.contentRange, QByteArray("bytes 100-199/300000"));
    QCOMPARE(answer.body, video.mid(100, 100));
    QCOMPARE(answer.contentType, QByteArray("video/mp4"));

    // Without a Range header the cached resource is sent whole with 200, not as a 206 covering
    // everything.
    answer = fetch(proxied);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, video);

    // The end lies past the resource and is cut back to 299999, which leaves 10 bytes.
    answer = fetch(proxied, "bytes=299990-400000");
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.body, video.mid(299990));

    // A start past the last byte cannot be cut back. The 416 carries the size, so the player can
    // ask again within it.
    answer = fetch(proxied, "bytes=400000-");
    QCOMPARE(answer.status, 416);
    QCOMPARE(answer.contentRange, QByteArray("bytes */300000"));
    // A suffix range, the last 500 bytes, is turned down even though the whole file is on disk.
    QCOMPARE(fetch(proxied, "bytes=-500").status, 400);
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/clip.mp4")), 0);
}

// Each row must be passed through to the player while leaving nothing on disk, for a reason of its
// own: no prefix to append to, no partial answer, a total above 2 GiB, or a type that is not
// media.
void TestMediaProxy::notCached_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("status");
    QTest::newRow("from offset 5000 without a data file")
        << QByteArray("bytes=5000-") << int(Upstream::ranges) << QByteArray("audio/mpeg") << 206;
    QTest::newRow("upstream ignores the range")
        << QByteArray("bytes=0-") << int(Upstream::ignoresRanges) << QByteArray("video/mp4") << 200;
    QTest::newRow("total of 3 GiB") << QByteArray("bytes=0-") << int(Upstream::hugeTotal) << QByteArray("video/mp4")
                                    << 206;
    QTest::newRow("an HTML page") << QByteArray("bytes=0-") << int(Upstream::ranges)
                                  << QByteArray("text/html; charset=utf-8") << 206;
}

void TestMediaProxy::notCached()
{
    QFETCH(QByteArray, range);
    QFETCH(int, mode);
    QFETCH(QByteArray, type);
    QFETCH(int, status);
    const QByteArray bytes = randomBytes(20'000, 3);
    serveMedia(m_env->server(), QStringLiteral("/r"), bytes, type, static_cast<Upstream>(mode));
    const QString address = upstream(QStringLiteral("/r"));
    const Answer answer = fetch(MediaProxyService::instance().resolveUrl(address), range);
    QCOMPARE(answer.status, status);
    // A 200 brings all 20000 bytes whatever was asked for. A 206 starts at the requested offset,
    // so "bytes=5000-" must bring the last 15000.
    QCOMPARE(answer.body, status == 200 ? bytes : bytes.mid(range == "bytes=5000-" ? 5000 : 0));
    QVERIFY(!QFile::exists(dataFile(address)));
    QVERIFY(!QFile::exists(metaFile(address)));
}

void TestMediaProxy::appendsWhereThePrefixEnds()
{
    const QByteArray audio = randomBytes(50'000, 4);
    const QString address = upstream(QStringLiteral("/song.mp3"));
    serveMedia(m_env->server(), QStringLiteral("/song.mp3"), audio, "audio/mpeg");
    // A data file without a meta is what an unfinished transfer leaves behind. It holds bytes 0 to
    // 4999, so the next one missing is 5000.
    QFile prefix(dataFile(address));
    QVERIFY(prefix.open(QIODevice::WriteOnly));
    prefix.write(audio.left(5000));
    prefix.close();

    const QString proxied = MediaProxyService::instance().resolveUrl(address);
    QCOMPARE(fetch(proxied, "bytes=4000-").body, audio.mid(4000)); // not where the prefix ends: passed on
    // Appending bytes from offset 4000 would have repeated 1000 of them, so the file must not have
    // grown.
    QCOMPARE(QFileInfo(dataFile(address)).size(), qint64(5000));
    // This range begins exactly where the file ends: 5000 bytes on disk plus 45000 new ones make
    // the full 50000, and only then is the meta written.
    QCOMPARE(fetch(proxied, "bytes=5000-").body, audio.mid(5000));
    QTRY_VERIFY(QFile::exists(metaFile(address)));
    QFile data(dataFile(address));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), audio);
}

void TestMediaProxy::playerLeavingKeepsThePrefix()
{
    // Large enough that the transfer cannot be over before the player leaves.
    const QByteArray video = randomBytes(24 * 1024 * 1024, 5);
    const QString address = upstream(QStringLiteral("/long.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/long.mp4"), video, "video/mp4");
    const QString proxied = MediaProxyService::instance().resolveUrl(address);
    QNetworkReply* reply = start(proxied, "bytes=0-");
    // With a small read buffer that nobody empties, the client soon stops taking data from its
    // socket, and most of the 24 MiB is still on the way when the request is aborted.
    reply->setReadBufferSize(64 * 1024);
    QTRY_VERIFY(reply->bytesAvailable() > 0);
    reply->abort();
    delete reply;

    QTRY_VERIFY(QFileInfo(dataFile(address)).size() > 0);
    // Once the proxy noticed, the file stops short of the whole and gets no meta.
    qint64 size = -1;
    // Each pass compares the file size with that of the pass before, at least 200 ms earlier.
    // Starting at -1 keeps the first pass from counting as steady. Two equal sizes mean that the
    // proxy has stopped writing.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const qint64 now = QFileInfo(dataFile(address)).size();
            const bool steady = now == size;
            size = now;
            QTest::qWait(200);
            return steady;
        }(),
        20000);
    QVERIFY(size < video.size());
    QVERIFY(!QFile::exists(metaFile(address)));
    QFile data(dataFile(address));
    QVERIFY(data.open(QIODevice::ReadOnly));
    // How much was written depends on timing, but whatever is there must be an exact prefix, or a
    // later append would continue a damaged file.
    QCOMPARE(data.readAll(), video.left(size));
}

void TestMediaProxy::twoPlayersOneWriter()
{
    const QByteArray video = randomBytes(3 * 1024 * 1024, 6);
    const QString address = upstream(QStringLiteral("/twice.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/twice.mp4"), video, "video/mp4");
    const QString proxied = MediaProxyService::instance().resolveUrl(address);
    // Both requests are under way before the event loop runs, so they ask for the same uncached
    // resource together. Both players must get all of it, though only one transfer may write the
    // file.
    QNetworkReply* first = start(proxied, "bytes=0-");
    QNetworkReply* second = start(proxied, "bytes=0-");
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
    QCOMPARE(first->readAll(), video);
    QCOMPARE(second->readAll(), video);
    delete first;
    delete second;
    QTRY_VERIFY(QFile::exists(metaFile(address)));
    QFile data(dataFile(address));
    QVERIFY(data.open(QIODevice::ReadOnly));
    // If both transfers had written, the file would be longer than the video or have its parts
    // mixed up.
    QCOMPARE(data.readAll(), video);
}

void TestMediaProxy::cachedBytesServeOnlyTheirOwnAddress()
{
    const QByteArray video = randomBytes(10'000, 7);
    const QString address = upstream(QStringLiteral("/own.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/own.mp4"), video, "video/mp4");
    QCOMPARE(fetch(MediaProxyService::instance().resolveUrl(address), "bytes=0-").body, video);
    QTRY_VERIFY(QFile::exists(metaFile(address)));

    // The meta names another address: after a restart the bytes are not trusted.
    QFile metaText(metaFile(address));
    QVERIFY(metaText.open(QIODevice::ReadOnly));
    OvJson meta = *parseJson(metaText.readAll());
    metaText.close();
    // Only the address in the meta changes. The data file stays intact and keeps the name that
    // belongs to the real address, so the mismatch is the one reason not to use it.
    meta["url"] = "http://elsewhere.example/other.mp4";
    QVERIFY(metaText.open(QIODevice::WriteOnly | QIODevice::Truncate));
    metaText.write(dumpJsonBytes(meta));
    metaText.close();
    // The next resolveUrl starts the proxy again, and it has to go by what the files say.
    MediaProxyService::instance().stop();
    m_env->server().clearRequests();
    QCOMPARE(fetch(MediaProxyService::instance().resolveUrl(address), "bytes=0-99").body, video.left(100));
    // The body is the same whether it came from disk or from upstream, so only this count shows
    // that the cached bytes were passed over.
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/own.mp4")), 1);
}

void TestMediaProxy::trimsTheFolderToTwoGiB()
{
    const QDir dir(MediaProxyService::_cacheDirectory());
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList names{QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("ccc")};
    // Three files of 900 MiB make 2700 MiB, above the limit of 2048. Dropping one leaves 1800 MiB,
    // which fits together with the new file, so exactly one has to go.
    for (int i = 0; i < names.size(); ++i) {
        QFile data(dir.filePath(names[i] + QStringLiteral(".cache")));
        QVERIFY(data.open(QIODevice::WriteOnly));
        QVERIFY(data.resize(900LL * 1024 * 1024)); // sparse: takes no room
        // The files are dated 3, 2 and 1 hours back, which makes aaa the oldest. The time is set
        // after the resize, which would otherwise renew it, and before closing, because
        // setFileTime needs an open file.
        data.setFileTime(now.addSecs(-3600 * (3 - i)), QFileDevice::FileModificationTime);
        data.close();
        // Opening for writing is enough to create an empty meta, so the test can see that it is
        // removed along with its data file.
        QFile meta(dir.filePath(names[i] + QStringLiteral(".meta")));
        QVERIFY(meta.open(QIODevice::WriteOnly));
    }
    const QString address = upstream(QStringLiteral("/new.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/new.mp4"), randomBytes(1000, 8), "video/mp4");
    // Caching another resource is what sets off the trimming.
    QCOMPARE(fetch(MediaProxyService::instance().resolveUrl(address), "bytes=0-").status, 206);

    QTRY_VERIFY(!QFile::exists(dir.filePath(QStringLiteral("aaa.cache"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("aaa.meta"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("bbb.cache"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("ccc.cache"))));
    QVERIFY(QFile::exists(dataFile(address)));
    // The size adds up file lengths, not the blocks in use, so the two sparse files count in full:
    // 1887436800 bytes plus the 1000 of the new one.
    QCOMPARE(QCoro::waitFor(MediaProxyService::instance().cacheSize()), 1800LL * 1024 * 1024 + 1000);
}

void TestMediaProxy::sizeAndClearing()
{
    const QString address = upstream(QStringLiteral("/s.mp4"));
    serveMedia(m_env->server(), QStringLiteral("/s.mp4"), randomBytes(4321, 9), "video/mp4");
    QCOMPARE(fetch(MediaProxyService::instance().resolveUrl(address), "bytes=0-").status, 206);
    QTRY_VERIFY(QFile::exists(metaFile(address)));
    // Exactly the length of the data file: the meta exists by now but is not counted.
    QCOMPARE(QCoro::waitFor(MediaProxyService::instance().cacheSize()), qint64(4321));
    QCoro::waitFor(MediaProxyService::instance().clearCache());
    QCOMPARE(QCoro::waitFor(MediaProxyService::instance().cacheSize()), qint64(0));
    QVERIFY(!QFile::exists(dataFile(address)));
}

ORVANE_TEST_GUILESS_MAIN(TestMediaProxy)
#include "tst_storage_media_proxy.moc"
