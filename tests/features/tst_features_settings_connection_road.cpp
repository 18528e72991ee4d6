// The connection entries of the settings page in the composed program, as a
// signed-in user meets them, in English and in Chinese: every request is sent
// to a fixed address ("All connections" with 127.0.0.1 and the test server's
// port) and still succeeds even when the server's own name resolves nowhere;
// a line that is not an address is named in the dialog and nothing is saved;
// a pattern over a whole top-level domain is refused; the self-check page and
// the server key manager open from the page and lead back to it. With
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "api/ov_http_client.h"
#include "api/ov_user_endpoints.h"
#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/account/connectivity_self_check_screen.h"
#include "features/app_composition.h"
#include "features/login/rsa_key_management_screen.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "features/settings/connection_list_dialog.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/setting_nav_tile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::shownWidget;

bool openAccountTab(OrvaneApp& app)
{
    MainScreen* main = shownWidget<MainScreen>();
    if (!main) return false;
    const QList<MainDestination> destinations = MainScreen::buildDestinations();
    for (int i = 0; i < destinations.size(); ++i) {
        if (destinations.at(i).path != u"/account") continue;
        MainSectionNav* nav = main->rail()->isVisible() ? main->rail() : main->bottomBar();
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->itemRect(i).center());
        return true;
    }
    Q_UNUSED(app)
    return false;
}

// Scrolls the settings list to the widget and clicks it.
void tapInSettings(SettingsScreen* screen, QWidget* widget)
{
    if (auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("settingsContent")))
        scroll->ensureWidgetVisible(widget, 0, 80);
    QCoreApplication::processEvents();
    QTest::mouseClick(widget, Qt::LeftButton);
}

void showInSettings(SettingsScreen* screen, QWidget* widget)
{
    if (auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("settingsContent")))
        scroll->ensureWidgetVisible(widget, 0, 80);
    QTest::qWait(100);
}

void replaceText(QPlainTextEdit* edit, const QStringList& lines)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, lines.at(i));
    }
}

} // namespace

class TestSettingsConnectionRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void overrideTrustAndPagesFromTheScreen_data();
    void overrideTrustAndPagesFromTheScreen();

private:
    void resetConnectionSettings();

    std::unique_ptr<SessionFixture> m_f;
};

void TestSettingsConnectionRoad::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    QVERIFY(!m_f->signIn().has_value());
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestSettingsConnectionRoad::resetConnectionSettings()
{
    for (const char* key : {"ipOverrideMode", "ipOverrideEntries", "ipOverrideDomains", "trustedDomains"})
        SettingsService::instance().remove(QString::fromLatin1(key));
    m_f->env.selectServer(m_f->env.httpEntry());
    IpOverrideService::instance().refreshGlobal();
}

void TestSettingsConnectionRoad::cleanup()
{
    resetConnectionSettings();
}

void TestSettingsConnectionRoad::cleanupTestCase()
{
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    m_f.reset();
}

void TestSettingsConnectionRoad::overrideTrustAndPagesFromTheScreen_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

void TestSettingsConnectionRoad::overrideTrustAndPagesFromTheScreen()
{
    QFETCH(QString, language);
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    resetConnectionSettings();
    const QString shot = QStringLiteral("settings-connection-") + language + u'-';
    const AppLocalizations& l10n =
        AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);

    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1200, 800));
    QVERIFY(app);
    QTRY_VERIFY_WITH_TIMEOUT(shownWidget<MainScreen>(), 10000);
    QVERIFY(openAccountTab(*app));
    AccountScreen* account = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((account = shownWidget<AccountScreen>()) != nullptr, 10000);
    QTest::mouseClick(account->menuRow(QStringLiteral("accountMenuSettings")), Qt::LeftButton);
    SettingsScreen* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = shownWidget<SettingsScreen>()) != nullptr, 10000);
    QTest::qWait(400); // the page transition

    // The connection category from the list beside the entries.
    auto* categories = screen->findChild<QListWidget*>(QStringLiteral("settingsCategoryList"));
    QVERIFY(categories);
    QListWidgetItem* connection = nullptr;
    for (int i = 0; i < categories->count(); ++i) {
        if (categories->item(i)->data(Qt::UserRole).toInt() == static_cast<int>(SettingCategory::connection))
            connection = categories->item(i);
    }
    QVERIFY(connection);
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualItemRect(connection).center());
    SettingNavTile* status = nullptr;
    QTRY_VERIFY((status = shownWidget<SettingNavTile>(QStringLiteral("connectionStatusTile"))) != nullptr);
    QVERIFY(status->subtitleLabel()->text().endsWith(u" · off · "_qs + l10n.connOverrideNoIp()));
    showInSettings(screen, status);
    ovtest::saveShot(*app, shot + QStringLiteral("1-connection"));

    // Every connection goes to the fixed address.
    auto* mode = screen->findChild<QComboBox*>(QStringLiteral("settingDropdown_ipOverrideMode"));
    QVERIFY(mode);
    mode->activated(mode->findData(QStringLiteral("complete")));
    QTRY_COMPARE(IpOverrideService::instance().mode(), IpOverrideMode::complete);

    auto* entries = shownWidget<SettingNavTile>(QStringLiteral("connectionListTile_ipOverrideEntries"));
    QVERIFY(entries);
    tapInSettings(screen, entries);
    ConnectionListDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownWidget<ConnectionListDialog>()) != nullptr);
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(m_f->server().httpPort());
    replaceText(dialog->textEdit(), {address, QStringLiteral("chat.example.com:443")});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The host name is named and nothing is saved; the text stays as typed.
    QVERIFY(dialog->problemLabel()->isVisible());
    QVERIFY(dialog->problemLabel()->text().contains(u"chat.example.com:443"_qs));
    QCOMPARE(dialog->textEdit()->toPlainText(), address + QStringLiteral("\nchat.example.com:443"));
    QVERIFY(IpOverrideService::instance().entries().isEmpty());
    QTest::qWait(200);
    ovtest::saveShot(*app, shot + QStringLiteral("2-address-refused"));

    replaceText(dialog->textEdit(), {address});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownWidget<ConnectionListDialog>());
    QTRY_VERIFY(status->subtitleLabel()->text().endsWith(u" · complete · 127.0.0.1"_qs));
    QCOMPARE(entries->subtitleLabel()->text(), address);
    const std::optional<OvDialRule> rule = OvHttpClient::globalDialRule();
    QVERIFY(rule);
    QCOMPARE(rule->ip, u"127.0.0.1"_qs);
    QCOMPARE(rule->port, std::optional<int>(m_f->server().httpPort()));

    // The server's own name now resolves nowhere: requests still arrive through the fixed address.
    ServerInfo nowhere = m_f->env.httpEntry();
    nowhere.address = QStringLiteral("road.orvane.test");
    nowhere.apiPort = QStringLiteral("9");
    m_f->env.selectServer(nowhere);
    const std::optional<UserProfile> me =
        ApiTestEnvironment::wait(OvApiClient::instance().users().getUserByUid(m_f->aliceUid));
    QVERIFY(me.has_value());
    QCOMPARE(me->uid, QString::number(m_f->aliceUid));
    m_f->env.selectServer(m_f->env.httpEntry());
    showInSettings(screen, status);
    ovtest::saveShot(*app, shot + QStringLiteral("3-override-on"));

    // Trusting a whole top-level domain is refused with the reason.
    auto* trusted = shownWidget<SettingNavTile>(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(trusted);
    tapInSettings(screen, trusted);
    QTRY_VERIFY((dialog = shownWidget<ConnectionListDialog>()) != nullptr);
    QTest::qWait(200);
    ovtest::saveShot(*app, shot + QStringLiteral("6-trusted-domains"));
    replaceText(dialog->textEdit(), {QStringLiteral("docs.example.com"), QStringLiteral("*.com")});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(dialog->problemLabel()->isVisible());
    QVERIFY(dialog->problemLabel()->text().contains(u"*.com"_qs));
    QTest::qWait(200);
    ovtest::saveShot(*app, shot + QStringLiteral("7-trusted-refused"));
    replaceText(dialog->textEdit(), {QStringLiteral("docs.example.com"), QStringLiteral("*.example.org")});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownWidget<ConnectionListDialog>());
    QTRY_COMPARE(trusted->subtitleLabel()->text(), u"docs.example.com, *.example.org"_qs);
    showInSettings(screen, trusted);
    ovtest::saveShot(*app, shot + QStringLiteral("8-trusted-saved"));

    // Both pages, in every window of the run: a page closed here must leave nothing behind
    // that the next restyling of the program (a new window) trips over.
    {
        // The status row leads to the self-check page; its back control returns here.
        tapInSettings(screen, status);
        ConnectivitySelfCheckScreen* check = nullptr;
        QTRY_VERIFY((check = shownWidget<ConnectivitySelfCheckScreen>()) != nullptr);
        QTest::mouseClick(check->runButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!check->isRunning() && !check->results().isEmpty(), 15000);
        for (const auto& result : check->results())
            QVERIFY2(result.ok, qPrintable(result.host));
        QTest::qWait(200);
        ovtest::saveShot(*app, shot + QStringLiteral("4-self-check"));
        QTest::mouseClick(check->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!shownWidget<ConnectivitySelfCheckScreen>());
        QVERIFY(screen->isVisible());

        // The self-check entry opens the same page; Escape leaves it.
        auto* selfCheck = shownWidget<SettingNavTile>(QStringLiteral("settingNav_connectivitySelfCheck"));
        QVERIFY(selfCheck);
        tapInSettings(screen, selfCheck);
        QTRY_VERIFY((check = shownWidget<ConnectivitySelfCheckScreen>()) != nullptr);
        QTest::keyClick(check, Qt::Key_Escape);
        QTRY_VERIFY(!shownWidget<ConnectivitySelfCheckScreen>());
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/settings"));

        // The server key manager, and back.
        auto* keys = shownWidget<SettingNavTile>(QStringLiteral("settingNav_savedRsaKeys"));
        QVERIFY(keys);
        tapInSettings(screen, keys);
        RsaKeyManagementScreen* keyScreen = nullptr;
        QTRY_VERIFY((keyScreen = shownWidget<RsaKeyManagementScreen>()) != nullptr);
        QTest::qWait(300);
        ovtest::saveShot(*app, shot + QStringLiteral("5-key-manager"));
        auto* keyBack = keyScreen->findChild<QToolButton*>(QStringLiteral("backButton"));
        QVERIFY(keyBack);
        QTest::mouseClick(keyBack, Qt::LeftButton);
        QTRY_VERIFY(!shownWidget<RsaKeyManagementScreen>());
        QVERIFY(screen->isVisible());
    }

    // Back to the account page.
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/account"));
    // The pages closed above go with their deferred deletions before the next window starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ORVANE_TEST_MAIN(TestSettingsConnectionRoad)
#include "tst_features_settings_connection_road.moc"
