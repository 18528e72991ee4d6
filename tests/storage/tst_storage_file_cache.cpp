// The network file cache: validity of immutable and other addresses, eviction
// by size (least recently used first) and by age, saving into Downloads, and
// a file the server does not have (a missing avatar) as a warning only.
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "storage/hash_immutable_file_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using ovtest::HttpResponse;

namespace {

// Fixed starting point of the fake clock. Expected times are computed from it, so results don't
// depend on the day the test runs.
const QDateTime kStart(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// A file that can't be opened reads as empty, so comparing with non-empty bytes also covers a
// missing file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests drive one shared cache service with a fake clock. init() empties the cache and sets
// the clock to kStart, a test moves time by assigning m_now, and the requests recorded by the test
// server tell whether an answer came from disk or from the network.
class TestFileCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void computeEvictions_data();
    void computeEvictions();
    void minimumValidity_data();
    void minimumValidity();
    void immutableAddressIsServedFromDiskEvenWhenExpired();
    void otherAddressesAreTrustedForHalfAnHour();
    void sizeLimitEvictsLeastRecentlyUsed();
    void unusedObjectsAgeOut();
    void statsAndClearing();
    void savingIntoDownloads();
    void missingFileIsOnlyAWarning();

private:
    QString addRoute(const QString& path, const QByteArray& body, const QByteArray& cacheControl = {});
    std::optional<QString> get(const QString& url);

    // Shared by all tests of the class, so files on disk outlive a single test unless they are
    // cleared.
    QTemporaryDir m_root;
    std::unique_ptr<ApiTestEnvironment> m_env;
    // The clock given to the service reads this member through the test object, so an assignment
    // counts from the next reading on.
    QDateTime m_now;
};

// Runs once, before the first init(). The paths must be redirected before the cache is touched,
// because init() clears whatever folder the service resolves.
void TestFileCache::initTestCase()
{
    // Temporary folder (the cache) and home (Downloads) of this test only.
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("tmp"))));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("home"))));
    // On Unix, Qt takes its temporary folder from TMPDIR and the home folder from HOME.
    qputenv("TMPDIR", m_root.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("HOME", m_root.filePath(QStringLiteral("home")).toUtf8());
    // If set, this variable would take precedence over HOME when Qt looks up the user's folder
    // configuration, and Downloads could then lie outside m_root.
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(FileCacheService::_cacheDirectory().startsWith(m_root.path()));
}

void TestFileCache::init()
{
    m_env = std::make_unique<ApiTestEnvironment>();
    QVERIFY(m_env->start({0, 0, false}));
    m_env->selectServer(m_env->httpEntry());
    // Set back for each test, since an earlier one may have moved the clock by days or years.
    m_now = kStart;
    FileCacheService::instance().resetForTests([this] { return m_now; });
    QVERIFY(QCoro::waitFor(FileCacheService::instance()._ensureCacheManager()));
    // Entries of the previous test would otherwise be counted in file totals and size limits of
    // the next one.
    QCoro::waitFor(FileCacheService::instance().clearCache());
}

void TestFileCache::cleanup()
{
    // The service is reset while the test object that its clock refers to still exists, and before
    // the server goes away.
    FileCacheService::instance().resetForTests();
    m_env.reset();
}

QString TestFileCache::addRoute(const QString& path, const QByteArray& body, const QByteArray& cacheControl)
{
    // The handler runs after this method has returned, so it holds its own copies of the body and
    // the header.
    m_env->server().onPlain("GET", path, [body, cacheControl](const ovtest::HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, body, "application/octet-stream");
        if (!cacheControl.isEmpty()) response.headers.append(qMakePair(QByteArray("Cache-Control"), cacheControl));
        return response;
    });
    // The full address doubles as the key under which the tests later look the file up in the
    // cache.
    return m_env->server().httpBaseUrl() + path;
}

// Blocks until the coroutine is done. The result is the path of the cached file, or nullopt when
// it could not be fetched.
std::optional<QString> TestFileCache::get(const QString& url)
{
    return QCoro::waitFor(FileCacheService::instance().getFile(url));
}

void TestFileCache::computeEvictions_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QStringList>("evicted");
    // The three entries add up to 1800. Without used-1 they still take 1200, so used-2 has to go
    // as well, which leaves 600.
    QTest::newRow("limit 1000") << qint64(1000) << QStringList{QStringLiteral("used-1"), QStringLiteral("used-2")};
    // Dropping used-1 leaves exactly 1200. A total equal to the limit is allowed, so eviction
    // stops there.
    QTest::newRow("limit 1200") << qint64(1200) << QStringList{QStringLiteral("used-1")};
    QTest::newRow("everything fits") << qint64(1800) << QStringList{};
    // Zero means no limit. Read as a size, it would evict all three entries.
    QTest::newRow("limit 0 turns trimming off") << qint64(0) << QStringList{};
}

void TestFileCache::computeEvictions()
{
    QFETCH(qint64, limit);
    QFETCH(QStringList, evicted);
    // Equal sizes leave the time of last use as the deciding value. The list is not in time order,
    // so evicting in list order would give a wrong result.
    const QList<EvictionEntry> entries{
        {600, kStart.addSecs(3), QStringLiteral("used-3")},
        {600, kStart.addSecs(1), QStringLiteral("used-1")},
        {600, kStart.addSecs(2), QStringLiteral("used-2")},
    };
    QCOMPARE(FileCacheService::computeEvictions(entries, limit), evicted);
}

void TestFileCache::minimumValidity_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QString>("url");
    QTest::addColumn<qint64>("validSeconds");
    const QString other = QStringLiteral("https://cdn.example/a.png");
    const QString immutable = QStringLiteral("https://chat.example:7001/file/get_file/abc");
    QTest::newRow("10 s counts as 30 min") << QByteArray("public, max-age=10") << other << qint64(1800);
    // The minimum only lengthens a validity. Two years of 365 days are 63072000 seconds, well
    // above the 1800 of the floor, and stay as they are.
    QTest::newRow("two years stay two years") << QByteArray("max-age=63072000") << other << qint64(63072000);
    QTest::newRow("no header: 7 days") << QByteArray() << other << qint64(7 * 24 * 3600);
    QTest::newRow("no-cache: 30 min") << QByteArray("no-cache") << other << qint64(1800);
    // The header asks for 10 seconds, but the address contains the hash of the content, so the
    // floor is 365 days, or 31536000 seconds.
    QTest::newRow("content hash: a year") << QByteArray("max-age=10") << immutable << qint64(31536000);
    // Without a header the file would get 7 days. The sticker path counts as immutable too, so the
    // longer floor of a year wins.
    QTest::newRow("sticker: a year") << QByteArray() << QStringLiteral("http://h/sticker/get/7") << qint64(31536000);
}

void TestFileCache::minimumValidity()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(QString, url);
    QFETCH(qint64, validSeconds);
    // Two steps: first the end of validity that the headers alone give, then the floor chosen by
    // the kind of address. The later of the two moments is the result.
    const QDateTime own = HttpFileService::validTillFromHeaders(cacheControl, kStart);
    const qint64 minAge = HashImmutableFileService::_isImmutableUrl(url) ? HashImmutableFileService::_maxAge
                                                                         : HashImmutableFileService::_externalMinAge;
    QCOMPARE(HashImmutableFileService::minAgeValidTill(own, kStart, minAge), kStart.addSecs(validSeconds));
}

// Uses a real upload, so that the address has the form the client itself builds for a content
// hash.
void TestFileCache::immutableAddressIsServedFromDiskEvenWhenExpired()
{
    const qint64 uid = m_env->server().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    const QByteArray bytes(4096, 'k');
    const auto hash =
        QCoro::waitFor(FileService::instance().uploadBytes(bytes, QStringLiteral("k.bin"), QStringLiteral("pw"), uid));
    QVERIFY(hash);
    const QString url = QCoro::waitFor(OvApiClient::instance().files().getFileUrl(*hash));
    const auto first = get(url);
    QVERIFY(first);
    QCOMPARE(readAll(*first), bytes);

    // Forgets the upload and the first fetch, so that any request counted below comes from the
    // second get().
    m_env->server().clearRequests();
    m_now = kStart.addYears(2); // long past its year of validity
    QCOMPARE(get(url), first);
    QCOMPARE(m_env->server().requests().size(), 0);
}

void TestFileCache::otherAddressesAreTrustedForHalfAnHour()
{
    // The server grants 10 seconds, but the floor for such addresses is 1800. Minute 20 is
    // therefore still served from disk, and minute 31 is not.
    const QString url = addRoute(QStringLiteral("/test/avatar.png"), "short-lived", "max-age=10");
    QVERIFY(get(url));
    m_now = kStart.addSecs(20 * 60);
    QVERIFY(get(url));
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/test/avatar.png")), 1);
    // Validity runs from the download, not from the last read. Had the read at minute 20 renewed
    // it, the file would be good until minute 50 and the count would stay at 1.
    m_now = kStart.addSecs(31 * 60);
    QVERIFY(get(url));
    QCOMPARE(m_env->server().requestCount(QStringLiteral("/test/avatar.png")), 2);
}

void TestFileCache::sizeLimitEvictsLeastRecentlyUsed()
{
    const QString a = addRoute(QStringLiteral("/test/a"), QByteArray(600, 'a'));
    const QString b = addRoute(QStringLiteral("/test/b"), QByteArray(600, 'b'));
    const QString c = addRoute(QStringLiteral("/test/c"), QByteArray(600, 'c'));
    // The files are used in the order b, c, a, which differs from the order of their routes, so
    // only the time of use explains which one survives.
    m_now = kStart.addSecs(1);
    QVERIFY(get(b));
    m_now = kStart.addSecs(2);
    QVERIFY(get(c));
    m_now = kStart.addSecs(3);
    QVERIFY(get(a));

    auto& cache = FileCacheService::instance();
    QCoro::waitFor(cache.setMaxCacheSize(0)); // no limit: nothing goes
    QCOMPARE(cache.cacheManager()->getAllObjects().size(), 3);
    // Trimming is finished when the call completes: 1800 bytes shrink to 1200 without b and to 600
    // without c.
    QCoro::waitFor(cache.setMaxCacheSize(1000));
    // The limit is also written to the settings, not just applied to the running service.
    QCOMPARE(SettingsService::instance().getValue<qint64>(QStringLiteral("fileCacheMaxSizeBytes"), 0), qint64(1000));
    QVERIFY(QCoro::waitFor(cache.getFileFromCache(a)));
    // This lookup must not use the network. The route for b still exists, so a download would
    // bring the file back.
    QVERIFY(!QCoro::waitFor(cache.getFileFromCache(b)));
    QVERIFY(!QCoro::waitFor(cache.getFileFromCache(c)));
    QCOMPARE(QCoro::waitFor(cache.getCacheStats()).fileCount, qint64(1));
}

void TestFileCache::unusedObjectsAgeOut()
{
    const QString a = addRoute(QStringLiteral("/test/old"), QByteArray(100, 'o'));
    const auto path = get(a);
    QVERIFY(path);
    QVERIFY(QFile::exists(*path));

    // 31 days later, without a use in between, the next start drops it.
    m_now = kStart.addDays(31);
    // Stands for a restart of the program: the service begins anew, while the files under m_root
    // stay on disk.
    FileCacheService::instance().resetForTests([this] { return m_now; });
    // The warmup does the trimming by age and also starts the timer for later trims.
    QCoro::waitFor(FileCacheService::instance().warmup());
    QVERIFY(FileCacheService::instance().isTrimTimerActive());
    QVERIFY(!QCoro::waitFor(FileCacheService::instance().getFileFromCache(a)));
    // The file itself has to go too, not just its entry in the index.
    QVERIFY(!QFile::exists(*path));
}

void TestFileCache::statsAndClearing()
{
    QVERIFY(get(addRoute(QStringLiteral("/test/one"), QByteArray(100, '1'))));
    QVERIFY(get(addRoute(QStringLiteral("/test/two"), QByteArray(250, '2'))));
    CacheStats stats = QCoro::waitFor(FileCacheService::instance().getCacheStats());
    QCOMPARE(stats.fileCount, qint64(2));
    // 100 and 250 bytes: the total counts the file contents alone, without any bookkeeping.
    QCOMPARE(stats.totalBytes, qint64(350));
    QCoro::waitFor(FileCacheService::instance().clearCache());
    stats = QCoro::waitFor(FileCacheService::instance().getCacheStats());
    QCOMPARE(stats.fileCount, qint64(0));
}

void TestFileCache::savingIntoDownloads()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Stops the test before it writes into a real Downloads folder, in case the changed HOME did
    // not take effect.
    QVERIFY(downloads.startsWith(m_root.path()));
    QVERIFY(QDir().mkpath(downloads));
    const QDir dir(downloads);
    // With both names taken, the first free one is "photo (2).jpg". The number goes before the
    // extension.
    for (const QString& name : {QStringLiteral("photo.jpg"), QStringLiteral("photo (1).jpg")}) {
        QFile existing(dir.filePath(name));
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    const QString url = addRoute(QStringLiteral("/test/photo"), "jpeg bytes");
    auto& cache = FileCacheService::instance();
    QCOMPARE(QCoro::waitFor(cache.saveFilePermanently(url, QStringLiteral("photo.jpg"))),
             dir.filePath(QStringLiteral("photo (2).jpg")));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("photo (2).jpg"))), QByteArray("jpeg bytes"));

    // Names from elsewhere never leave the folder.
    QCOMPARE(QCoro::waitFor(cache.saveBytesPermanently("x", QStringLiteral("../escape.txt"))),
             dir.filePath(QStringLiteral(".._escape.txt")));
    // Two dots alone name the parent folder and leave nothing usable, so a default name takes
    // their place.
    QCOMPARE(QCoro::waitFor(cache.saveBytesPermanently("y", QStringLiteral(".."))),
             dir.filePath(QStringLiteral("download")));
    // Each slash becomes an underscore, the leading one too, so an absolute path turns into a
    // plain name inside Downloads.
    QCOMPARE(QCoro::waitFor(cache.saveBytesPermanently("z", QStringLiteral("/etc/passwd"))),
             dir.filePath(QStringLiteral("_etc_passwd")));
    // This is where the file would have landed had the name been joined to the folder unchanged.
    QVERIFY(!QFile::exists(QDir(downloads).absoluteFilePath(QStringLiteral("../escape.txt"))));
}

void TestFileCache::missingFileIsOnlyAWarning()
{
    m_env->server().onPlain("GET", QStringLiteral("/avatars/none.png"), [](const ovtest::HttpRequest&) {
        return HttpResponse::text(404, "not found", "text/plain");
    });
    // At warning level: an error line would not match, and the test fails on
    // a message it was told to expect and did not get.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to get cached file: .*404")));
    // The 404 reaches the caller as nullopt, not as an exception or as the path of a file holding
    // the error text.
    QCOMPARE(get(m_env->server().httpBaseUrl() + QStringLiteral("/avatars/none.png")), std::nullopt);
}

ORVANE_TEST_GUILESS_MAIN(TestFileCache)
#include "tst_storage_file_cache.moc"
