/*
 * Checks how a FileThumbnail moves from the fallback label it is handed to the picture fetched for
 * a file hash. The tests run against a test server started by ApiTestEnvironment, and the view
 * depends on the shared FileCacheService: without a cache manager it stays on the fallback, so the
 * tests that expect a request first wait for _ensureCacheManager(). Because that service is a
 * singleton, what one view loaded is there for the next, which the cache test relies on.
 */
#include "features/messages/media/file_thumbnail.h"
#include "http_message.h"
#include "storage/file_cache_service.h"
#include "support/api_test_environment.h"
#include "support/test_images.h"
#include "support/test_registry.h"
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>

namespace {} // namespace

class TestFileThumbnail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    }

    // The address: base URL, "/file/get_thumbnail/", the encoded hash.
    void url_of_the_hash_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain hash") << "ab12"
                                    << "/file/get_thumbnail/ab12";
        // The space becomes %20 and the slash inside the hash becomes %2F, so the hash stays a
        // single path segment.
        QTest::newRow("characters are encoded") << "a b/c"
                                                << "/file/get_thumbnail/a%20b%2Fc";
    }
    void url_of_the_hash()
    {
        QFETCH(QString, hash);
        QFETCH(QString, path);
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // Leaves the service without a cache manager, the state that the last checks of this test
        // need.
        FileCacheService::instance().resetForTests();
        auto* fallback = new QLabel(QStringLiteral("icon"));
        FileThumbnail view(hash, fallback);
        QCOMPARE(view.size(), QSize(44, 44));
        // Until there is a thumbnail the fallback stands in.
        QVERIFY(!view.fallback()->isHidden());
        // The address may arrive after construction, hence the polling; the optional may be
        // dereferenced only once this has passed.
        QTRY_VERIFY(view.thumbnailUrl());
        QCOMPARE(*view.thumbnailUrl(), env.server().httpBaseUrl() + path);
        // No cache manager yet: still the fallback, and nothing is fetched.
        view.show();
        // An absence cannot be polled for, so a wrong load gets 50 ms to show itself.
        QTest::qWait(50);
        QVERIFY(!view.showsThumbnail());
        QVERIFY(view.fallback()->isVisible());
    }

    void thumbnail_replaces_the_fallback_and_comes_from_the_cache_next_time()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        const QString path = QStringLiteral("/file/get_thumbnail/thumb-ok");
        env.server().onPlain("GET", path, [](const ovtest::HttpRequest&) {
            ovtest::HttpResponse response =
                ovtest::HttpResponse::text(200, ovtest::pngBytes(80, 40, Qt::blue), "image/png");
            return response;
        });
        // An entry left from an earlier run could serve the first view without any request, and
        // the count below would then be 0.
        ApiTestEnvironment::wait(FileCacheService::instance().clearCache());
        QVERIFY(ApiTestEnvironment::wait(FileCacheService::instance()._ensureCacheManager()));
        {
            FileThumbnail view(QStringLiteral("thumb-ok"), new QLabel(QStringLiteral("icon")));
            view.show();
            QTRY_VERIFY(view.showsThumbnail());
            QVERIFY(view.fallback()->isHidden());
            // Cropped to cover the square.
            QTRY_COMPARE(view.grab().toImage().pixelColor(22, 22), QColor(Qt::blue));
        }
        // One fetch (the network stack may resend a GET whose kept-alive
        // connection the server closed, so the server can count it twice).
        const int fetched = env.server().requestCount(path);
        QVERIFY(fetched >= 1);
        // A new view of the same hash: it must find the picture in the cache, so the request count
        // has to stay where the first view left it.
        FileThumbnail again(QStringLiteral("thumb-ok"), new QLabel(QStringLiteral("icon")));
        again.show();
        QTRY_VERIFY(again.showsThumbnail());
        QCOMPARE(env.server().requestCount(path), fetched);
    }

    void missing_thumbnail_keeps_the_fallback()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        QVERIFY(ApiTestEnvironment::wait(FileCacheService::instance()._ensureCacheManager()));
        FileThumbnail view(QStringLiteral("no-such-file"), new QLabel(QStringLiteral("icon")));
        view.show();
        QTRY_VERIFY(env.server().requestCount(QStringLiteral("/file/get_thumbnail/no-such-file")) >= 1);
        // The request has reached the server; this pause lets the failed reply get back to the
        // view before the fallback is checked.
        QTest::qWait(100);
        QVERIFY(!view.showsThumbnail());
        QVERIFY(view.fallback()->isVisible());
    }
};

ORVANE_TEST_MAIN(TestFileThumbnail)
#include "tst_features_file_thumbnail.moc"
