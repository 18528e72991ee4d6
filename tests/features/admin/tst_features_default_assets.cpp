// The default images page against the test server with alice signed in as an
// administrator: the preview address rules, an upload that reaches the server
// and renews every preview, files refused before anything is sent, a refusal
// of the server, one upload at a time, a failed load and the page of someone
// without administrator access.
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/admin/default_assets_screen.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/admin_page_kit.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_controller.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

namespace {

using ovtest::TestServer;

const QString kUploadPath = QStringLiteral("/avatar/upload_default_avatar");

using uiprobe::snackbar;

// Image bytes of a w × h picture with a pattern (so the PNG does not shrink to nothing).
QByteArray imageBytes(int w, int h, const char* format)
{
    // The format has no alpha channel, so the same picture can be written as PNG and as JPEG.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 5 % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A missing key gives an empty string, which then fails the comparison with the expected value.
QString queryValue(const QUrl& url, const QString& key)
{
    return QUrlQuery(url).queryItemValue(key);
}

} // namespace

// The tests drive the real page through its buttons or through uploadAsset, with prepared dialogs
// in place of the file chooser and faults on the test server to slow or spoil answers. The results
// are read from the name of the body widget, the snackbar and the requests the server has counted.
// A test sets the server's info document before openScreen, because the page reads it while
// loading.
class TestDefaultAssets : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SessionFixture> f;
    std::shared_ptr<PreparedFileDialogs> picks;
    std::unique_ptr<QWidget> window;
    // Lives as long as the test object, so files stay between tests and a later one with the same
    // name overwrites the earlier.
    QTemporaryDir files;

    // Returns an empty path when the file can't be opened. The QFile closes on return, so the
    // bytes are on disk before the page reads them.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(bytes);
        return path;
    }

    // The window has no layout, so the screen is given its size by hand; the window owns it as its
    // parent. When the load takes more than five seconds there is only a warning, and the caller's
    // own checks have to fail.
    DefaultAssetsScreen* openScreen(bool waitForLoad = true)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 1400);
        auto* screen = new DefaultAssetsScreen(window.get());
        screen->resize(900, 1400);
        window->show();
        // The callers check what the page shows once loaded.
        if (waitForLoad && !QTest::qWaitFor([screen] { return !screen->isLoading(); }, 5000))
            qWarning("DefaultAssetsScreen is still loading");
        return screen;
    }

    // The page swaps its body widget with its state, and the object name tells which one is shown:
    // list, loading, error or no access.
    QString bodyName(DefaultAssetsScreen* screen) const { return screen->scaffold()->body()->objectName(); }

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void init()
    {
        f = std::make_unique<SessionFixture>();
        QVERIFY(f->start());
        // Given before the sign-in, so the client knows alice as an administrator from the start.
        // Tests of lost access change the role later and refresh the profile.
        QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
        QCOMPARE(f->signIn(), std::nullopt);
        OrvaneSnackbarService::instance().resetForTests();
        // Shared with FileDialogs, so a test can still set the path to be picked and read how
        // often a dialog was opened.
        picks = std::make_shared<PreparedFileDialogs>();
        FileDialogs::install(picks);
        const QString base = f->server().httpBaseUrl();
        // One entry for each case of the preview rules: another host, no address, a relative path
        // with a query of its own, and a full address on the test server itself.
        f->server().info()["default_asset_urls"] = OvJson{{"logo", "https://cdn.elsewhere.example/logo.png"},
                                                          {"forum", ""},
                                                          {"user", "/avatar/get_default/user?size=big&v=1"},
                                                          {"group", toStd(base + "/avatar/get_default/group")}};
    }

    void cleanup()
    {
        // The page goes first, and the empty wait lets pending events run while the dialogs and
        // the server still exist.
        window.reset();
        QTest::qWait(0);
        FileDialogs::install(nullptr);
        f.reset();
    }

    // ---------------------------------------------------------------- previews

    void previewAddressRules_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected"); // empty: no preview

        const QString base = QStringLiteral("http://chat.example:7001");
        // The version passed in is always 42, so an accepted address ends in v=42.
        QTest::newRow("relative path gets the base")
            << QStringLiteral("/avatar/default/user") << base
            << QStringLiteral("http://chat.example:7001/avatar/default/user?v=42");
        // Only the host has to match, and capitals don't matter in it. The entry keeps its own
        // scheme and port, here https without 7001.
        QTest::newRow("same host absolute as it comes")
            << QStringLiteral("https://CHAT.example/assets/logo.png") << base
            << QStringLiteral("https://chat.example/assets/logo.png?v=42");
        // The old v is taken out and the new one added at the end, so the other values keep their
        // order: size, x, v.
        QTest::newRow("query kept, v replaced")
            << QStringLiteral("/a/logo.png?size=2&v=old&x=y") << base
            << QStringLiteral("http://chat.example:7001/a/logo.png?size=2&x=y&v=42");
        QTest::newRow("surrounding spaces")
            << QStringLiteral("  /a/forum  ") << base << QStringLiteral("http://chat.example:7001/a/forum?v=42");
        QTest::newRow("another host is not fetched")
            << QStringLiteral("https://tracker.example/pixel.png") << base << QString();
        QTest::newRow("user info trick is another host")
            << QStringLiteral("@tracker.example/pixel.png") << base << QString();
        // The host matches here, so the scheme alone rules it out. A check for a leading "http"
        // would not be enough.
        QTest::newRow("not http") << QStringLiteral("httpx://chat.example/a") << base << QString();
        QTest::newRow("blank entry") << QStringLiteral("   ") << base << QString();
        QTest::newRow("no base address") << QStringLiteral("/avatar/default/user") << QString() << QString();
        // The port is above 65535, so QUrl finds the address invalid.
        QTest::newRow("unparsable address") << QStringLiteral("http://chat.example:99999999/a") << base << QString();
    }

    void previewAddressRules()
    {
        QFETCH(QString, entry);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QMap<QString, QString> urls;
        urls.insert(QStringLiteral("user"), entry);
        // An empty base in the table stands for no base address at all.
        const std::optional<QString> baseUrl = base.isEmpty() ? std::nullopt : std::optional(base);
        const std::optional<QUrl> url =
            DefaultAssetsScreen::resolveAssetUrl(urls, QStringLiteral("user"), baseUrl, QStringLiteral("42"));
        // No preview is compared as an empty string, matching the empty expected column.
        QCOMPARE(url ? url->toString() : QString(), expected);
        // A kind the server names no address for has no preview.
        QCOMPARE(DefaultAssetsScreen::resolveAssetUrl(urls, QStringLiteral("logo"), baseUrl, QStringLiteral("42")),
                 std::nullopt);
    }

    // ---------------------------------------------------------------- upload

    void uploadReachesServerAndRenewsEveryPreview()
    {
        DefaultAssetsScreen* screen = openScreen();
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsList"));
        // The version goes into the v of each preview address. A new version makes a new address,
        // so the picture is not taken from a cache under the old one.
        const QString oldVersion = screen->version();
        QCOMPARE(queryValue(*screen->previewUrl(QStringLiteral("user")), QStringLiteral("v")), oldVersion);
        // The server's entry was "?size=big&v=1": size stays, and v=1 has given way to the page's
        // version.
        QCOMPARE(queryValue(*screen->previewUrl(QStringLiteral("user")), QStringLiteral("size")),
                 QStringLiteral("big"));
        // The relative entry was completed with the test server's address.
        QCOMPARE(screen->previewUrl(QStringLiteral("user"))->host(), QStringLiteral("127.0.0.1"));
        QVERIFY(screen->previewUrl(QStringLiteral("group")));
        // A preview elsewhere, and none at all, show the plain box instead.
        QCOMPARE(screen->previewUrl(QStringLiteral("logo")), std::nullopt);
        QCOMPARE(screen->previewUrl(QStringLiteral("forum")), std::nullopt);
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("defaultAssetCard_logo"))
                    ->findChild<QWidget*>(QStringLiteral("defaultAssetNoPreview")));
        ovtest::saveShot(*window, QStringLiteral("default-assets-list"));

        const QByteArray png = imageBytes(48, 27, "PNG");
        // The prepared dialog answers with this path, so it must be set before the click.
        picks->openPath = writeFile(QStringLiteral("avatar.png"), png);
        // The upload answers late and the reload of the server's document too.
        f->server().injectFault(kUploadPath, {400});
        // Created before the click, so the signal can't be missed.
        QSignalSpy ended(screen, &DefaultAssetsScreen::uploadEnded);
        QTest::mouseClick(screen->uploadButton(QStringLiteral("user")), Qt::LeftButton);
        // Holds right after the click: one dialog was opened, and it offered PNG files only.
        QCOMPARE(picks->openExtensions, QList<QStringList>{QStringList{QStringLiteral("png")}});
        QTRY_COMPARE(screen->uploadingKind(), std::optional(QStringLiteral("user")));
        // Only the button of the running kind is disabled. The others stay enabled, though a click
        // on them starts nothing meanwhile.
        QVERIFY(!screen->uploadButton(QStringLiteral("user"))->isEnabled());
        QVERIFY(screen->uploadButton(QStringLiteral("logo"))->isEnabled());
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("defaultAssetUploading")));
        // Injected only now, after the first load, so the delay meets the reload that follows the
        // upload and the loading body can be seen.
        f->server().injectFault(QStringLiteral("/info"), {400});
        QTRY_COMPARE(bodyName(screen), QStringLiteral("defaultAssetsLoading"));
        QVERIFY(!screen->refreshButton()->isEnabled());
        // The signal comes after the reload, not just after the upload, so the checks below read
        // the finished page without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);

        const QList<OvJson> bodies = f->bodiesOf(kUploadPath);
        QCOMPARE(bodies.size(), 1);
        QStringList keys = keysOf(bodies.first());
        // Takes out the common fields, so what is left must be exactly the upload's own fields in
        // their order.
        keys.removeIf([](const QString& key) {
            return key == u"token" || key == u"uid" || key == u"password" || key == u"detail_error";
        });
        QCOMPARE(keys, (QStringList{QStringLiteral("type"), QStringLiteral("pic")}));
        QCOMPARE(fromStd(bodies.first()["type"].get<std::string>()), QStringLiteral("user"));
        // The file goes out as base64 of its bytes unchanged, neither scaled nor encoded anew.
        QCOMPARE(QByteArray::fromStdString(bodies.first()["pic"].get<std::string>()), png.toBase64());

        QCOMPARE(snackbar(), QStringLiteral("Updated Default User Avatar."));
        QCOMPARE(screen->uploadingKind(), std::nullopt);
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsList"));
        QVERIFY(screen->version() != oldVersion);
        // Only the user picture was uploaded, yet the group preview gets the new version too.
        for (const QString& kind : {QStringLiteral("user"), QStringLiteral("group")})
            QCOMPARE(queryValue(*screen->previewUrl(kind), QStringLiteral("v")), screen->version());
    }

    void refusedFilesSendNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxAvatarSize");
        QTest::addColumn<QString>("message");

        const QString notPng = QStringLiteral("The chosen file is not a PNG image.");
        // The content decides, not the name: all rows are saved as picked.png, and this one holds
        // JPEG data.
        QTest::newRow("JPEG named .png") << imageBytes(32, 32, "JPG") << qint64(5242880) << notPng;
        QTest::newRow("text named .png") << QByteArray("just some text, not an image") << qint64(5242880) << notPng;
        QTest::newRow("empty file") << QByteArray() << qint64(5242880) << notPng;
        // The PNG signature has eight bytes and these are its first six, so a check must not read
        // past the end of a short file. The length is given because the bytes are data, not text.
        QTest::newRow("cut-off signature") << QByteArray("\x89PNG\r\n", 6) << qint64(5242880) << notPng;
        // A real PNG, so it passes the signature check and is stopped by the size. The patterned
        // picture takes more than the 200 bytes allowed, and the message names that limit.
        QTest::newRow("PNG over the server's limit")
            << imageBytes(64, 64, "PNG") << qint64(200)
            << QStringLiteral("The image is larger than the server allows (200 B).");
    }

    void refusedFilesSendNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxAvatarSize);
        QFETCH(QString, message);
        // Set before the screen opens, since the page takes the limit from the server's info
        // document.
        f->server().info()["max_avatar_size"] = maxAvatarSize;
        DefaultAssetsScreen* screen = openScreen();
        picks->openPath = writeFile(QStringLiteral("picked.png"), bytes);
        // Started without waiting for its end; the event loop of the checks below carries it on.
        QCoro::Task<void> upload = screen->uploadAsset(QStringLiteral("forum"));
        Q_UNUSED(upload)
        QTRY_COMPARE(snackbar(), message);
        QCOMPARE(screen->uploadingKind(), std::nullopt);
        QVERIFY(screen->uploadButton(QStringLiteral("forum"))->isEnabled());
        // Gives a wrongly sent request time to arrive before the count is read.
        QTest::qWait(100);
        QCOMPARE(f->server().requestCount(kUploadPath), 0);
    }

    void serverRefusalNamesTheAssetAndKeepsPreviews()
    {
        DefaultAssetsScreen* screen = openScreen();
        const QString version = screen->version();
        picks->openPath = writeFile(QStringLiteral("logo.png"), imageBytes(16, 9, "PNG"));
        TestServer::Fault broken;
        // The upload reaches the server, but its answer can't be read as a reply, so the page has
        // to treat it as failed.
        broken.rawBody = QByteArray("not an envelope");
        f->server().injectFault(kUploadPath, broken);
        QSignalSpy ended(screen, &DefaultAssetsScreen::uploadEnded);
        QTest::mouseClick(screen->uploadButton(QStringLiteral("logo")), Qt::LeftButton);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(f->server().requestCount(kUploadPath), 1);
        QCOMPARE(snackbar(), QStringLiteral("Failed to update Server Logo."));
        // A failed upload must not renew anything: the same version keeps the preview addresses as
        // they were.
        QCOMPARE(screen->version(), version);
        QCOMPARE(queryValue(*screen->previewUrl(QStringLiteral("user")), QStringLiteral("v")), version);
        QVERIFY(screen->uploadButton(QStringLiteral("logo"))->isEnabled());
    }

    void secondUploadWhileOneRunsDoesNothing()
    {
        DefaultAssetsScreen* screen = openScreen();
        picks->openPath = writeFile(QStringLiteral("a.png"), imageBytes(16, 9, "PNG"));
        // Holds the first upload open for half a second, so the second click falls into it.
        f->server().injectFault(kUploadPath, {500});
        QSignalSpy ended(screen, &DefaultAssetsScreen::uploadEnded);
        QTest::mouseClick(screen->uploadButton(QStringLiteral("user")), Qt::LeftButton);
        QTRY_COMPARE(screen->uploadingKind(), std::optional(QStringLiteral("user")));
        QVERIFY(screen->uploadButton(QStringLiteral("group"))->isEnabled());
        QTest::mouseClick(screen->uploadButton(QStringLiteral("group")), Qt::LeftButton);
        // Still the first dialog: the second click is turned away before a file is asked for, not
        // only before sending.
        QCOMPARE(picks->opened, 1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(f->server().requestCount(kUploadPath), 1);
        // The one request that arrived is that of the first click.
        QCOMPARE(fromStd(f->bodiesOf(kUploadPath).first()["type"].get<std::string>()), QStringLiteral("user"));
    }

    void cancelledPickSendsNothing()
    {
        DefaultAssetsScreen* screen = openScreen();
        // No path stands for a dialog closed without a choice.
        picks->openPath.reset();
        QCoro::Task<void> upload = screen->uploadAsset(QStringLiteral("group"));
        Q_UNUSED(upload)
        QTRY_COMPARE(picks->opened, 1);
        QTest::qWait(50);
        QCOMPARE(screen->uploadingKind(), std::nullopt);
        QCOMPARE(f->server().requestCount(kUploadPath), 0);
        // Cancelling is not a failure, so nothing is reported.
        QCOMPARE(snackbar(), QString());
    }

    // ---------------------------------------------------------------- load

    void failedLoadShowsErrorAndRetries()
    {
        // Set before the screen opens, so the very first load fails.
        f->server().setInfoStatus(503);
        DefaultAssetsScreen* screen = openScreen();
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsError"));
        // The first load says nothing beyond the placeholder; the refresh button does.
        QCOMPARE(snackbar(), QString());
        // Created after the first load, so it counts only the later ones: 1 after the refresh
        // button, 2 after the retry button.
        QSignalSpy loaded(screen, &DefaultAssetsScreen::loadFinished);
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(snackbar(), QStringLiteral("Failed to load default images"));
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsError"));

        f->server().setInfoStatus(200);
        // Fetched after the second failure, since a load may replace the body. The retry swaps
        // this widget for the list, so the pointer is not used after that.
        auto* failed = qobject_cast<AdminErrorState*>(screen->scaffold()->body());
        QVERIFY(failed);
        QTest::mouseClick(failed->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsList"));
        QVERIFY(screen->uploadButton(QStringLiteral("logo")));
    }

    void nonAdministratorSeesNoticeAndSendsNothing()
    {
        QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
        // Brings the new role to the client before the page is built, so it opens with the notice
        // straight away.
        runTask(AuthState::instance().refreshProfile());
        QVERIFY(!AuthState::instance().isAdmin());
        // Forgets what the sign-in asked, so the zero counts below speak for this page alone.
        f->server().clearRequests();

        DefaultAssetsScreen* screen = openScreen();
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsNoAccess"));
        QVERIFY(!screen->uploadButton(QStringLiteral("user")));
        picks->openPath = writeFile(QStringLiteral("a.png"), imageBytes(16, 9, "PNG"));
        // There is no upload button to click, so the method is called directly: it has to check
        // the access itself.
        QCoro::Task<void> upload = screen->uploadAsset(QStringLiteral("user"));
        Q_UNUSED(upload)
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QTest::qWait(100);
        // Without access not even the file dialog may open.
        QCOMPARE(picks->opened, 0);
        QCOMPARE(f->server().requestCount(kUploadPath), 0);
        QCOMPARE(f->server().requestCount(QStringLiteral("/info")), 0);
        QCOMPARE(bodyName(screen), QStringLiteral("defaultAssetsNoAccess"));
        QCOMPARE(qobject_cast<AdminEmptyState*>(screen->scaffold()->body())->titleLabel()->text(),
                 QStringLiteral("You do not have administrator access."));
    }

    void accessLostWhilePickingSendsNothing()
    {
        DefaultAssetsScreen* screen = openScreen();
        picks->openPath = writeFile(QStringLiteral("a.png"), imageBytes(16, 9, "PNG"));
        // The role goes away while the dialog is open.
        SessionFixture* session = f.get();
        // Runs between the opening of the dialog and its answer. The upload starts with access and
        // returns from the dialog without it, so the role has to be checked again before sending.
        picks->whileOpen = [session] {
            session->server().data().setUserStat(session->aliceUid, QStringLiteral("user"));
            runTask(AuthState::instance().refreshProfile());
        };
        QCoro::Task<void> upload = screen->uploadAsset(QStringLiteral("user"));
        Q_UNUSED(upload)
        QTRY_COMPARE(bodyName(screen), QStringLiteral("defaultAssetsNoAccess"));
        QVERIFY(!AuthState::instance().isAdmin());
        QTest::qWait(100);
        // The dialog did open, so the first check passed and the later one stopped the upload.
        QCOMPARE(picks->opened, 1);
        QCOMPARE(f->server().requestCount(kUploadPath), 0);
    }
};

ORVANE_TEST_MAIN(TestDefaultAssets)
#include "tst_features_default_assets.moc"
