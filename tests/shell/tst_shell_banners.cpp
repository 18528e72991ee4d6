/*
 * Checks the notices shown above the main screen and one wrapping text item as real widgets. The
 * connection banner is driven by rows of phase and expected look, with a click counted through its
 * retry callback. The HTTPS notice is run against a local server: a failed probe in the transport
 * reaches the notice service, the banner follows that service, and a dismissal goes to the
 * settings, where it has to outlast a reset. The services are shared singletons, so they are
 * initialised before a banner is built on them.
 */
#include "api/ov_api_client.h"
#include "api/security_notice_service.h"
#include "api/server_connection_status_service.h"
#include "models/settings_service.h"
#include "session/secure_credentials.h"
#include "shell/https_fallback_banner.h"
#include "shell/insecure_storage_banner.h"
#include "shell/server_connection_banner.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"
#include "ui/feature_item.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/notice_card.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

// Lets the two enums travel through the typed columns of the data function and back out with
// QFETCH.
Q_DECLARE_METATYPE(ServerConnectionBannerPhase)
Q_DECLARE_METATYPE(KitRole)

class TestBanners : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void connectionBannerPhases_data();
    void connectionBannerPhases();
    void httpsFallbackNoticeAndDismissal();
    void insecureStorageBannerStaysHiddenOnDesktop();
    void featureItemWraps();
};

void TestBanners::initTestCase()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
}

void TestBanners::connectionBannerPhases_data()
{
    QTest::addColumn<ServerConnectionBannerPhase>("phase");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("tapRetries");
    QTest::addColumn<KitRole>("surface");
    QTest::newRow("connecting") << ServerConnectionBannerPhase::connecting << "Connecting"
                                << "" << false << KitRole::primaryContainer;
    // The one phase in which a tap does something, so it is also the one with a hint.
    QTest::newRow("disconnected") << ServerConnectionBannerPhase::disconnected << "Disconnected"
                                  << "Tap to retry" << true << KitRole::errorContainer;
    QTest::newRow("connected") << ServerConnectionBannerPhase::connected << "Connected"
                               << "" << false << KitRole::tertiaryContainer;
    QTest::newRow("hidden") << ServerConnectionBannerPhase::hidden << ""
                            << "" << false << KitRole::surface;
}

void TestBanners::connectionBannerPhases()
{
    QFETCH(ServerConnectionBannerPhase, phase);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(bool, tapRetries);
    QFETCH(KitRole, surface);
    int retries = 0;
    ServerConnectionBanner banner(phase, [&] { ++retries; });
    // There is no layout around the banner to size it. The click below goes to its centre and
    // needs a sensible area.
    banner.resize(banner.sizeHint());
    banner.show();
    QCOMPARE(banner.text(), text);
    QCOMPARE(banner.hintText(), hint);
    // The expected colour is resolved through the banner itself, so the comparison follows
    // whatever theme is in force.
    QCOMPARE(banner.surfaceColor(), KitStyle::color(&banner, surface));
    QTest::mouseClick(&banner, Qt::LeftButton);
    // Every phase gets the click, which shows that the other phases ignore it: one retry when
    // disconnected, none otherwise.
    QCOMPARE(retries, tapRetries ? 1 : 0);
}

void TestBanners::httpsFallbackNoticeAndDismissal()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    SecurityNoticeService::instance().init();
    HttpsFallbackBanner banner;
    QCOMPARE(banner.stateKey(), QStringLiteral("https-fallback-banner-hidden"));

    // The entry asks for HTTPS on a port that only speaks HTTP: the probe fails.
    ServerInfo entry = env.httpEntry();
    entry.useHttps = true;
    env.selectServer(entry);
    QTest::ignoreMessage(QtWarningMsg, "SecurityNotice: HTTPS was requested but unreachable, fell back to HTTP");
    // Asking for the base URL is what runs the probe; the notice is raised by the time the wait
    // ends.
    ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    QCOMPARE(banner.stateKey(), QStringLiteral("https-fallback-banner"));
    QVERIFY(banner.card());
    QCOMPARE(banner.card()->titleLabel()->text(), QStringLiteral("Connection Fell Back to Unencrypted HTTP"));
    QCOMPARE(banner.card()->dismissButton()->accessibleName(), QStringLiteral("Dismiss"));

    QTest::mouseClick(banner.card()->dismissButton(), Qt::LeftButton);
    QCOMPARE(banner.stateKey(), QStringLiteral("https-fallback-banner-hidden"));
    // The state changes at once, but the card is removed a little later, so this is polled for.
    QTRY_VERIFY(!banner.card());
    // The default is false, so reading true proves that the dismissal was written.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("securityNoticeHttpsFallbackDismissedV1"), false),
             true);

    // After a restart, and for another server, the notice stays away.
    SecurityNoticeService::instance().resetForTests();
    SecurityNoticeService::instance().init();
    // Without this the transport could answer from its cache and no new probe would report the
    // fallback.
    OvApiClient::instance().transport().invalidateCache();
    QTest::ignoreMessage(QtWarningMsg, "SecurityNotice: HTTPS was requested but unreachable, fell back to HTTP");
    ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    // Shows that the fallback did happen again, so the banner below is hidden because of the
    // stored dismissal and not for lack of a reason.
    QVERIFY(SecurityNoticeService::instance().httpsFallbackActive());
    HttpsFallbackBanner afterRestart;
    QCOMPARE(afterRestart.stateKey(), QStringLiteral("https-fallback-banner-hidden"));
}

void TestBanners::insecureStorageBannerStaysHiddenOnDesktop()
{
    ApiTestEnvironment env;
    SecurityNoticeService::instance().init();
    InsecureStorageBanner banner;
    // The premise of the test: the banner stays hidden because the storage is not in the insecure
    // web state.
    QVERIFY(SecureCredentials::instance().status() != SecureStorageStatus::insecureWebContext);
    QCOMPARE(banner.stateKey(), QStringLiteral("insecure-storage-banner-hidden"));
    QVERIFY(!banner.card());
}

void TestBanners::featureItemWraps()
{
    // Forty copies of an eleven-character phrase make 440 characters, far too many for one line at
    // a width of 300.
    const QString description = QString(40, u'x').replace(QStringLiteral("x"), QStringLiteral("long words "));
    FeatureItem item(kitGlyphIcon(KitGlyph::info), QStringLiteral("End-to-end encryption"), description);
    // heightForWidth gives a negative value when a widget has no such rule; 200 is then used as
    // the height.
    item.resize(300, item.heightForWidth(300) > 0 ? item.heightForWidth(300) : 200);
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&item));
    QCOMPARE(item.icon()->size(), QSize(32, 32));
    QVERIFY(item.descriptionLabel()->wordWrap());
    // Taller than one line of its font means that the text really broke, beyond having wrapping
    // switched on.
    QVERIFY(item.descriptionLabel()->height() > item.descriptionLabel()->fontMetrics().height()); // wrapped
    QVERIFY(item.descriptionLabel()->geometry().right() < 300);
    const int textTop = item.titleLabel()->geometry().top();
    const int textBottom = item.descriptionLabel()->geometry().bottom();
    // The icon is centred on title and description together. With a top of 10 and a bottom of 90
    // the middle is 50, and the icon's centre may lie from 48 to 52, which leaves room for
    // rounding.
    QVERIFY(qAbs(item.icon()->geometry().center().y() - (textTop + textBottom) / 2) <= 2);
}

ORVANE_TEST_MAIN(TestBanners)
#include "tst_shell_banners.moc"
