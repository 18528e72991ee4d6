// The sticker cache and the housekeeping of the app's own cache folder.
#include "storage/cache_service.h"
#include "storage/sticker_cache.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Creates the parent folders first, because opening a file for writing creates the file but not
// its folder. An existing file is overwritten.
void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

} // namespace

class TestStickerCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void putGetClear();
    void keysNeverBecomePaths_data();
    void keysNeverBecomePaths();
    void sizeOfMissingFolderIsZero();
    void appCacheClearingKeepsTheFolderAndLinkTargets();

private:
    QTemporaryDir m_home;
};

void TestStickerCache::initTestCase()
{
    // The paths have to be redirected before the first use of the cache, since they are derived
    // from the environment and the test mode of QStandardPaths.
    qputenv("HOME", m_home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QStandardPaths::setTestModeEnabled(true);
    // Stops the whole run if the folder lies outside the temporary home, because init() clears it
    // and would otherwise delete the user's own stickers.
    QVERIFY(StickerCache::folderPath().startsWith(m_home.path()));
}

void TestStickerCache::init()
{
    QCoro::waitFor(StickerCache::instance().clear());
}

void TestStickerCache::putGetClear()
{
    auto& cache = StickerCache::instance();
    QVERIFY(!QCoro::waitFor(cache.get(QStringLiteral("s1"))));
    QCoro::waitFor(cache.put(QStringLiteral("s1"), "first"));
    // The same key again replaces the bytes and adds no second file, as the content and the size
    // below confirm.
    QCoro::waitFor(cache.put(QStringLiteral("s1"), "second"));
    QCoro::waitFor(cache.put(QStringLiteral("s2"), "other sticker"));
    const auto path = QCoro::waitFor(cache.get(QStringLiteral("s1")));
    QVERIFY(path);
    QFile file(*path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    // "second" has 6 bytes and "other sticker" has 13. The 5 bytes of "first" no longer count.
    QCOMPARE(QCoro::waitFor(cache.sizeBytes()), qint64(6 + 13));

    QCoro::waitFor(cache.clear());
    // Clearing removes the folder itself, so the next put has to create it again.
    QVERIFY(!QDir(StickerCache::folderPath()).exists());
    QVERIFY(!QCoro::waitFor(cache.get(QStringLiteral("s1"))));
    QCoro::waitFor(cache.put(QStringLiteral("s1"), "again"));
    QVERIFY(QDir(StickerCache::folderPath()).exists());
}

void TestStickerCache::keysNeverBecomePaths_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("parent folder") << QStringLiteral("../../evil");
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd");
    QTest::newRow("backslashes") << QStringLiteral("..\\..\\evil");
    // An empty key is a key like any other and gets a file of its own.
    QTest::newRow("empty") << QString();
}

void TestStickerCache::keysNeverBecomePaths()
{
    QFETCH(QString, key);
    auto& cache = StickerCache::instance();
    QCoro::waitFor(cache.put(key, "bytes"));
    const auto path = QCoro::waitFor(cache.get(key));
    QVERIFY(path);
    // Whatever the key holds, the file must lie directly in the cache folder under the name from
    // fileNameFor(), with no separator or ".." taking effect.
    QCOMPARE(QFileInfo(*path).absolutePath(), QDir(StickerCache::folderPath()).absolutePath());
    QCOMPARE(QFileInfo(*path).fileName(), StickerCache::fileNameFor(key));
    // init() emptied the cache, so exactly one file shows that nothing else was left in the
    // folder.
    QCOMPARE(QDir(StickerCache::folderPath()).entryList(QDir::Files).size(), 1);
}

void TestStickerCache::sizeOfMissingFolderIsZero()
{
    QVERIFY(!QDir(StickerCache::folderPath()).exists());
    QCOMPARE(QCoro::waitFor(StickerCache::instance().sizeBytes()), qint64(0));
}

void TestStickerCache::appCacheClearingKeepsTheFolderAndLinkTargets()
{
    const QString folder = CacheService::appCacheDirectory();
    // Checked before anything is written or cleared, so that a wrong path cannot empty a real
    // cache folder.
    QVERIFY(folder.startsWith(m_home.path()));
    putFile(QDir(folder).filePath(QStringLiteral("a.bin")), QByteArray(100, 'a'));
    putFile(QDir(folder).filePath(QStringLiteral("nested/b.bin")), QByteArray(50, 'b'));
    const QString outside = m_home.filePath(QStringLiteral("keep/precious.txt"));
    putFile(outside, QByteArray(7, 'p'));
    QVERIFY(QFile::link(m_home.filePath(QStringLiteral("keep")), QDir(folder).filePath(QStringLiteral("link"))));

    // Links are not followed: the linked folder's 7 bytes do not count.
    QCOMPARE(QCoro::waitFor(CacheService::instance().getAppCacheSize()), qint64(150));
    QCoro::waitFor(CacheService::instance().clearAppCache());
    QVERIFY(QDir(folder).exists());
    // Hidden and System include dot files and broken links, which a plain listing would pass over.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // Clearing must remove the link and not go through it into the linked folder.
    QVERIFY(QFile::exists(outside));
    QCOMPARE(QCoro::waitFor(CacheService::instance().getAppCacheSize()), qint64(0));
}

ORVANE_TEST_MAIN(TestStickerCache)
#include "tst_storage_sticker_cache.moc"
