// The devices page: the naming rules (platform, device, times, usage) as
// tables, and the page over the real router and the local test server with
// two signed-in sessions of one user: removal after confirmation, the current
// session that cannot be removed, signing out all others, renaming, the
// unsupported view, and administrator mode (refused for anyone else).
#include "chat/session.h"
#include "support/login_test_fixture.h"
#include "support/test_registry.h"

#include "api/ov_device_fields_source.h"
#include "base/app_localizations.h"
#include "features/account/account_screens.h"
#include "features/account/session_device_labels.h"
#include "features/account/session_devices_screen.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/empty_state.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/symbol_icons.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using Reply = ovtest::TestServer::EnvelopeReply;
using ovtest::TokenStore;

namespace {

using uiprobe::en;

using uiprobe::snackbar;

// Keeps the order of the server's request list and leaves out requests that came unencrypted.
// Callers take last() as the newest body, so at least one matching request must have been made by
// then.
QList<OvJson> encryptedBodiesOf(ovtest::TestServer& server, const QString& path)
{
    QList<OvJson> out;
    for (const auto& request : server.requests()) {
        if (request.path == path && request.encrypted) out << request.inner;
    }
    return out;
}

// A second device that signs the same user in.
class PhoneDevice : public OvDeviceFieldsSource
{
public:
    // The id is what the revoke and rename requests carry, and the name is what the rows show
    // while no label is set.
    OvDeviceFields deviceFields() override
    {
        return {QStringLiteral("phone-1"), QStringLiteral("Pixel 8"), SessionDeviceLabels::androidOs};
    }
};

// A missing row or title label gives an empty string, so a comparison fails with a readable
// difference instead of a crash.
QString rowTitle(QWidget* row)
{
    auto* label = row ? row->findChild<QLabel*>(QStringLiteral("sessionDeviceTitle")) : nullptr;
    return label ? label->text() : QString();
}

QStringList rowTitles(const QList<QWidget*>& rows)
{
    QStringList titles;
    for (QWidget* row : rows)
        titles << rowTitle(row);
    return titles;
}

// Looks for the badge by object name at any depth of the row. It tells the current device or
// session from the others; a null row counts as having none.
bool hasBadge(QWidget* row)
{
    return row && row->findChild<QLabel*>(QStringLiteral("sessionDevicesCurrentBadge"));
}

} // namespace

// Every test gets a fresh server and fixture. Most page tests start from signInTwice(), which
// leaves this computer as the current session and the phone as the other one, and then from
// openPage(), which returns with the lists loaded.
class TestSessionDevices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void platformRules_data();
    void platformRules();
    void deviceLabelRules_data();
    void deviceLabelRules();
    void timesAndUsage();
    void sessionCountsAndCurrentDevice();
    void twoSessionsListedOnBothTabs();
    void removeOtherSessionAfterConfirmation();
    void cancelledRemovalKeepsTheSession();
    void removeOtherDevice();
    void signOutAllOthers();
    void renameSessionDeviceSendsTrimmedLabel_data();
    void renameSessionDeviceSendsTrimmedLabel();
    void refusedActionsKeepTheLists();
    void withoutListTheUnsupportedView();
    void adminModeForAnAdministrator();
    void adminModeRefusedForOthers();
    void closingDuringRenameShowsNothing();

private:
    // Signs alice in (the current session) and opens a second session on the phone; its token.
    QString signInTwice();
    // With a map of uid and username as extra, the page is asked to show another user's devices.
    // Without it, it shows those of the signed-in user.
    SessionDevicesScreen* openPage(const QVariant& extra = {});

    std::unique_ptr<LoginFixture> m_f;
    SessionHolder m_sessions; // no session: these pages do not read one
};

void TestSessionDevices::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestSessionDevices::init()
{
    m_f = std::make_unique<LoginFixture>();
    QVERIFY(m_f->start());
    registerAccountScreens(m_sessions);
}

void TestSessionDevices::cleanup()
{
    m_f.reset();
}

// The order matters: the fixture signs in first and so holds the session the page runs under. The
// phone's login then goes straight through the account endpoints and adds a second session on the
// server. An empty token means that one of the two logins failed.
QString TestSessionDevices::signInTwice()
{
    // signIn() returns something that tests true on failure, hence the plain condition here and
    // the negation in the QVERIFY calls elsewhere.
    if (m_f->signIn()) return {};
    PhoneDevice phone;
    // The endpoints now point at a local object, so the source has to be put back before this
    // function returns. The login is waited for in between, so it still reads the phone's fields.
    OvAccountEndpoints::setDeviceFieldsSource(&phone);
    const OvLoginResult second = QCoro::waitFor(
        OvApiClient::instance().accounts().login(m_f->aliceUid, QString::fromLatin1(LoginFixture::kPassword), false));
    // From here on, requests describe this computer again. Otherwise the page would act as the
    // phone.
    OvAccountEndpoints::setDeviceFieldsSource(&DeviceIdentityService::instance());
    return second.token.value_or(QString());
}

// Pushes the page over /account instead of opening it first, so that it can be popped again, as
// closingDuringRenameShowsNothing does. Returns null if the page did not become the current one in
// time.
SessionDevicesScreen* TestSessionDevices::openPage(const QVariant& extra)
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/account"));
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/session-devices"), extra);
    // No test needs the result of the push. The page stays open after this handle is gone.
    Q_UNUSED(pushed)
    SessionDevicesScreen* screen = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (screen = qobject_cast<SessionDevicesScreen*>(router->currentPage())) && screen->isVisible(); });
    // Waits for the first load, so that callers can read rows, usage and buttons straight away.
    if (screen) (void)QTest::qWaitFor([&] { return !screen->isLoading(); });
    return screen;
}

// The icon and the label follow separate rules, so each row states both. They can differ for the
// same input, as the rows that mix a code with an agent show.
void TestSessionDevices::platformRules_data()
{
    QTest::addColumn<qint64>("platform");
    QTest::addColumn<QString>("ua");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("label");
    // Names an operating system and also begins with Mozilla, so it matches two rules at once.
    const QString browser = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    // Codes 1 to 6 each settle icon and label alone; the agent is empty in these rows.
    QTest::newRow("windows") << qint64(1) << QString() << "desktop_windows"
                             << "Windows";
    QTest::newRow("macos") << qint64(2) << QString() << "laptop_mac"
                           << "macOS";
    QTest::newRow("linux") << qint64(3) << QString() << "computer"
                           << "Linux";
    QTest::newRow("android") << qint64(4) << QString() << "android"
                             << "Android";
    QTest::newRow("ios") << qint64(5) << QString() << "mobile"
                         << "iOS";
    QTest::newRow("web") << qint64(6) << QString() << "language"
                         << "Web";
    // The agent says Windows, but code 3 is known, so the agent is not consulted for either
    // column.
    QTest::newRow("code wins over the agent") << qint64(3) << browser << "computer"
                                              << "Linux";
    // With code 0 both columns come from the agent, and each picks a different part: the icon
    // shows a browser, the label names the system it runs on.
    QTest::newRow("browser on windows, not stated") << qint64(0) << browser << "language"
                                                    << "Windows";
    // An unknown code other than 0 gives the general icon without a look at the agent, while the
    // label still comes from the agent. The same browser with code 0 got the web icon in the row
    // above.
    QTest::newRow("browser on windows, code 7") << qint64(7) << browser << "devices_other"
                                                << "Windows";
    // A negative code behaves like 7: general icon, label from the agent.
    QTest::newRow("negative code reads the agent for the label") << qint64(-1) << "Android 14"
                                                                 << "devices_other"
                                                                 << "Android";
    // The agent is enough to pick the laptop icon, but the label rule does not know the word and
    // falls through to the unknown text.
    QTest::newRow("darwin counts for the icon only") << qint64(0) << "Darwin/23.1"
                                                     << "laptop_mac"
                                                     << "Unknown platform";
    // Written with blanks, the system name satisfies the label rule as well, unlike the Darwin
    // row.
    QTest::newRow("mac os with a blank") << qint64(0) << "Orvane (Mac OS X 14)"
                                         << "laptop_mac"
                                         << "macOS";
    // The search in the agent ignores case.
    QTest::newRow("upper-case linux") << qint64(0) << "Orvane (LINUX x86_64)"
                                      << "computer"
                                      << "Linux";
    // The agent never says iOS; the device name alone leads to it.
    QTest::newRow("ipad") << qint64(0) << "Orvane (iPad)"
                          << "mobile"
                          << "iOS";
    // With no system named in the agent, Mozilla decides the label too. Compare the Windows
    // browser above, where the system's name came first.
    QTest::newRow("plain mozilla") << qint64(0) << "Mozilla/5.0"
                                   << "language"
                                   << "Web";
    QTest::newRow("nothing known") << qint64(0) << "curl/8.0"
                                   << "devices_other"
                                   << "Unknown platform";
    // An empty agent ends in the same place as one that matches nothing.
    QTest::newRow("empty") << qint64(0) << QString() << "devices_other"
                           << "Unknown platform";
}

void TestSessionDevices::platformRules()
{
    QFETCH(qint64, platform);
    QFETCH(QString, ua);
    QFETCH(QString, symbol);
    QFETCH(QString, label);
    // Turns the glyph into its symbol so that the table can name the expected icon as text.
    const Symbols::Symbol drawn = kitGlyphSymbol(SessionDeviceLabels::platformGlyph(platform, ua));
    QCOMPARE(QString::fromLatin1(drawn.name), symbol);
    QCOMPARE(SessionDeviceLabels::platformLabel(en(), platform, ua), label);
    // The right name is not enough: the symbol must also be one that Symbols knows.
    QVERIFY(Symbols::exists(drawn));
}

// The rows walk down the order of choice: the label, then the device name, then the agent, then
// the unknown text. Each row leaves the earlier sources empty to reach the next one.
void TestSessionDevices::deviceLabelRules_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("ua");
    QTest::addColumn<QString>("shown");
    const QString ua80 = QString(80, u'u');
    QTest::newRow("label first") << "Desk"
                                 << "ThinkPad"
                                 << "agent"
                                 << "Desk";
    QTest::newRow("then the device name") << QString() << "ThinkPad"
                                          << "agent"
                                          << "ThinkPad";
    QTest::newRow("then the agent, trimmed") << QString() << QString() << "  curl/8  "
                                             << "curl/8";
    // The first 60 characters stay and an ellipsis follows, so an agent of 80 characters is shown
    // as 61.
    QTest::newRow("agent of 80 cut to 60") << QString() << QString() << ua80 << QString(60, u'u') + u'…';
    // The limit itself: 60 characters fit, so nothing is cut and no ellipsis is added.
    QTest::newRow("agent of exactly 60 whole") << QString() << QString() << QString(60, u'v') << QString(60, u'v');
    // An agent of blanks is empty once trimmed, so it must not be shown as a blank title.
    QTest::newRow("nothing") << QString() << QString() << "   "
                             << "Unknown device";
}

void TestSessionDevices::deviceLabelRules()
{
    QFETCH(QString, label);
    QFETCH(QString, deviceName);
    QFETCH(QString, ua);
    QFETCH(QString, shown);
    OvAuthTokenInfo session;
    session.label = label;
    session.deviceName = deviceName;
    session.ua = ua;
    QCOMPARE(SessionDeviceLabels::deviceLabel(en(), session), shown);
}

void TestSessionDevices::timesAndUsage()
{
    // Zero and negative times both mean that no time is known and give a dash, not a date around
    // 1970.
    QCOMPARE(SessionDeviceLabels::formatTime(0), QStringLiteral("—"));
    QCOMPARE(SessionDeviceLabels::formatTime(-5), QStringLiteral("—"));
    // Built from local date and time, and shown in local time again, so the expected text holds in
    // any time zone. The single-digit month, day, hour and minute check the padding with zeros.
    const qint64 when = QDateTime(QDate(2024, 3, 9), QTime(7, 5)).toSecsSinceEpoch();
    QCOMPARE(SessionDeviceLabels::formatTime(when), QStringLiteral("2024-03-09 07:05"));
    QCOMPARE(SessionDeviceLabels::usageText(en(), 3, 5), QStringLiteral("Logged in 3 / 5"));
    // A maximum of 0 stands for no limit and must not be printed as a number.
    QCOMPARE(SessionDeviceLabels::usageText(en(), 3, 0), QStringLiteral("Logged in 3 / Unlimited"));
    QCOMPARE(SessionDeviceLabels::usageText(AppLocalizations::forKind(AppLocalizations::Kind::Zh), 1, 0),
             QStringLiteral("已登录 1 / 不限"));
}

void TestSessionDevices::sessionCountsAndCurrentDevice()
{
    OvTokenListResult list;
    OvAuthTokenInfo a;
    a.deviceId = QStringLiteral("d1");
    a.isCurrent = true;
    OvAuthTokenInfo b;
    b.deviceId = QStringLiteral("d1");
    OvAuthTokenInfo c; // no device: counted for none
    // Two sessions share d1, so its count is 2. The whole hash is compared, so an entry for the
    // session without a device would fail the test.
    list.sessions = {a, b, c};
    const QHash<QString, int> counts = SessionDeviceLabels::sessionCountByDevice(list);
    QCOMPARE(counts, (QHash<QString, int>{{QStringLiteral("d1"), 2}}));
    // One current session is enough to make the device current, even though the other session on
    // d1 is not.
    QVERIFY(SessionDeviceLabels::isCurrentDevice(list, QStringLiteral("d1")));
    QVERIFY(!SessionDeviceLabels::isCurrentDevice(list, QStringLiteral("d2")));
    // Without a list, nothing is counted and no device is current. The page is in that state when
    // the session list cannot be loaded.
    QVERIFY(SessionDeviceLabels::sessionCountByDevice(std::nullopt).isEmpty());
    QVERIFY(!SessionDeviceLabels::isCurrentDevice(std::nullopt, QStringLiteral("d1")));
}

void TestSessionDevices::twoSessionsListedOnBothTabs()
{
    QVERIFY(!signInTwice().isEmpty());
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Session Devices"));
    QCOMPARE(page->tabBar()->tabText(0), QStringLiteral("Devices"));
    QCOMPARE(page->tabBar()->tabText(1), QStringLiteral("Sessions"));
    QVERIFY(page->refreshButton()->isEnabled());
    QCOMPARE(page->refreshButton()->toolTip(), QStringLiteral("Retry"));

    // Devices: this computer (current, cannot be removed) and the phone.
    const QList<QWidget*> devices = page->rows(SessionDevicesScreen::devicesTab);
    QCOMPARE(devices.size(), 2);
    QWidget* phone = nullptr;
    QWidget* computer = nullptr;
    // Any title other than the phone's counts as the computer. If the phone's name were wrong,
    // phone would stay null and the next check would fail.
    for (QWidget* row : devices)
        (rowTitle(row) == u"Pixel 8" ? phone : computer) = row;
    QVERIFY(phone && computer);
    QVERIFY(hasBadge(computer));
    QVERIFY(!hasBadge(phone));
    QVERIFY(!SessionDevicesScreen::removeButtonOf(computer)->isEnabled());
    QVERIFY(SessionDevicesScreen::removeButtonOf(phone)->isEnabled());
    QCOMPARE(SessionDevicesScreen::removeButtonOf(phone)->toolTip(), QStringLiteral("Remove device"));
    QCOMPARE(SessionDevicesScreen::renameButtonOf(phone)->toolTip(), QStringLiteral("Rename"));
    // The lines below the title: first the platform, then the session count with the last
    // activity.
    QStringList phoneLines;
    for (QLabel* label : phone->findChildren<QLabel*>(QStringLiteral("sessionDeviceSubtitle")))
        phoneLines << label->text();
    QCOMPARE(phoneLines.size(), 2);
    QCOMPARE(phoneLines[0], QStringLiteral("Android"));
    // Only the beginning is compared because the time that follows changes with each run. On
    // failure the whole line is printed.
    QVERIFY2(phoneLines[1].startsWith(QStringLiteral("Sessions: 1 · Last active ")), qPrintable(phoneLines[1]));

    // Sessions: usage, the sign-out button, and the current row without removal.
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    // Two sessions out of the 10 that the test server allows.
    QCOMPARE(page->usageLabel()->text(), QStringLiteral("Logged in 2 / 10"));
    // The button exists because there is another session to end.
    // removeOtherSessionAfterConfirmation shows it gone once only the current one is left.
    QVERIFY(page->signOutOthersButton());
    QCOMPARE(page->signOutOthersButton()->text(), QStringLiteral("Sign out all other sessions"));
    const QList<QWidget*> sessions = page->rows(SessionDevicesScreen::sessionsTab);
    QCOMPARE(sessions.size(), 2);
    // Counted, so that a list with no current row, or with two, fails as well.
    int current = 0;
    for (QWidget* row : sessions) {
        if (!hasBadge(row)) continue;
        ++current;
        QVERIFY(!SessionDevicesScreen::removeButtonOf(row)->isEnabled());
        // The current session cannot be removed from here, but it can be renamed.
        QVERIFY(SessionDevicesScreen::renameButtonOf(row)->isEnabled());
    }
    QCOMPARE(current, 1);
    QVERIFY(rowTitles(sessions).contains(QStringLiteral("Pixel 8")));
    ovtest::saveShot(*m_f->window, QStringLiteral("session_devices_sessions_en"));
}

// Follows one removal through the dialog, the message, the reloaded list and the server's own
// record of the token.
void TestSessionDevices::removeOtherSessionAfterConfirmation()
{
    const QString phoneToken = signInTwice();
    QVERIFY(!phoneToken.isEmpty());
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    QWidget* phone = nullptr;
    // With two sessions, the row without a badge can only be the phone's.
    for (QWidget* row : page->rows(SessionDevicesScreen::sessionsTab)) {
        if (!hasBadge(row)) phone = row;
    }
    QVERIFY(phone);
    SessionDevicesScreen::removeButtonOf(phone)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Remove device?")));
    QVERIFY(alertButton(dialog, QStringLiteral("Cancel")));
    alertButton(dialog, QStringLiteral("Remove device"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Device removed"));
    // The message may appear before the lists have been loaded again, so both the end of loading
    // and the new row count are waited for.
    TRY_VERIFY_IN_ORDER(!page->isLoading() && page->rows(SessionDevicesScreen::sessionsTab).size() == 1);
    // The phone's token no longer works; the page now offers no sign-out of others.
    QVERIFY(m_f->server().tokens().lookup(phoneToken).state != TokenStore::State::Valid);
    QVERIFY(!page->signOutOthersButton());
    // The usage follows the reloaded list: 2 / 10 before, 1 / 10 now.
    QCOMPARE(page->usageLabel()->text(), QStringLiteral("Logged in 1 / 10"));
    // Ending another session must not touch the one this page runs under.
    QVERIFY(AuthState::instance().isSignedIn());
}

void TestSessionDevices::cancelledRemovalKeepsTheSession()
{
    const QString phoneToken = signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    QWidget* phone = nullptr;
    for (QWidget* row : page->rows(SessionDevicesScreen::devicesTab)) {
        if (!hasBadge(row)) phone = row;
    }
    QVERIFY(phone);
    SessionDevicesScreen::removeButtonOf(phone)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Remove device?")));
    alertButton(dialog, QStringLiteral("Cancel"))->click();
    TRY_VERIFY_IN_ORDER(!findAlert(QStringLiteral("Remove device?")));
    // A request that must not happen cannot be waited for, so this leaves time for a wrongly sent
    // one to reach the server before the count is read.
    QTest::qWait(50);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/devices/revoke")), 0);
    // The server still accepts the phone's token, so nothing was ended behind the closed dialog.
    QCOMPARE(m_f->server().tokens().lookup(phoneToken).state, TokenStore::State::Valid);
    QCOMPARE(snackbar(), QString());
}

// The same removal from the devices tab, where the request names a device instead of a session.
void TestSessionDevices::removeOtherDevice()
{
    const QString phoneToken = signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    QWidget* phone = nullptr;
    for (QWidget* row : page->rows(SessionDevicesScreen::devicesTab)) {
        if (!hasBadge(row)) phone = row;
    }
    QVERIFY(phone);
    SessionDevicesScreen::removeButtonOf(phone)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Remove device?")));
    alertButton(dialog, QStringLiteral("Remove device"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Device removed"));
    TRY_COMPARE_IN_ORDER(page->rows(SessionDevicesScreen::devicesTab).size(), 1);
    const OvJson sent = encryptedBodiesOf(m_f->server(), QStringLiteral("/auth/devices/revoke")).last();
    QCOMPARE(fromStd(sent["device_id"].get<std::string>()), QStringLiteral("phone-1"));
    // The target is sent only in administrator mode; for one's own account the field is left out
    // entirely.
    QVERIFY(!sent.contains("target_uid"));
    // Removing the device also ends the session that was opened on it.
    QVERIFY(m_f->server().tokens().lookup(phoneToken).state != TokenStore::State::Valid);
}

void TestSessionDevices::signOutAllOthers()
{
    const QString phoneToken = signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    QVERIFY(page->signOutOthersButton());
    page->signOutOthersButton()->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Sign out all other sessions?")));
    // The promise made in this text is what the last two checks test against the server.
    QCOMPARE(
        dialog->messageLabel()->text(),
        QStringLiteral("All other devices will be signed out immediately. You will stay signed in on this device."));
    alertButton(dialog, QStringLiteral("Sign out all other sessions"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("All other sessions signed out"));
    TRY_COMPARE_IN_ORDER(page->rows(SessionDevicesScreen::sessionsTab).size(), 1);
    QVERIFY(m_f->server().tokens().lookup(phoneToken).state != TokenStore::State::Valid);
    // The counterpart to the phone's token: the session that asked for the sign-out is spared.
    QCOMPARE(m_f->server().tokens().lookup(*AuthState::instance().token()).state, TokenStore::State::Valid);
}

// The first row loses its outer blanks but keeps the one inside. In the second, nothing is left
// after trimming, which removes the label instead of being refused.
void TestSessionDevices::renameSessionDeviceSendsTrimmedLabel_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("trimmed") << "  Work phone  "
                             << "Work phone";
    QTest::newRow("only blanks clear it") << "   "
                                          << "";
}

void TestSessionDevices::renameSessionDeviceSendsTrimmedLabel()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    QWidget* phone = nullptr;
    for (QWidget* row : page->rows(SessionDevicesScreen::sessionsTab)) {
        // Found by title here, since the name is also what the rename is going to change.
        if (rowTitle(row) == u"Pixel 8") phone = row;
    }
    QVERIFY(phone);
    SessionDevicesScreen::renameButtonOf(phone)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Rename device")));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("renameDeviceField"));
    QVERIFY(field);
    QCOMPARE(field->text(), QString()); // the label, not the name shown
    // The field itself limits the length, so a longer label cannot be typed in the first place.
    QCOMPARE(field->maxLength(), 50);
    QCOMPARE(field->placeholderText(), QStringLiteral("e.g. My iPhone"));
    field->setText(typed);
    ovtest::saveShot(*m_f->window, QStringLiteral("session_devices_rename"));
    alertButton(dialog, QStringLiteral("Save"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Device renamed"));
    // The session has a device: the device's label is set.
    const OvJson request = encryptedBodiesOf(m_f->server(), QStringLiteral("/auth/devices/update_label")).last();
    QCOMPARE(fromStd(request["device_id"].get<std::string>()), QStringLiteral("phone-1"));
    QCOMPARE(fromStd(request["label"].get<std::string>()), sent);
    // With a new label, the row shows it: "  Work phone  " becomes "Work phone". With the label
    // cleared, the title falls back to the device name, the second choice in deviceLabelRules.
    const QString shown = sent.isEmpty() ? QStringLiteral("Pixel 8") : sent;
    TRY_VERIFY_IN_ORDER(!page->isLoading() && rowTitles(page->rows(SessionDevicesScreen::sessionsTab)).contains(shown));
}

// A refused sign-out must leave the page as it was: same rows, no new load, and the button ready
// for another try.
void TestSessionDevices::refusedActionsKeepTheLists()
{
    signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    // Taken before the action, so the later comparison shows that a refusal does not load the
    // lists again.
    const int listsBefore = m_f->server().requestCount(QStringLiteral("/auth/sessions/list"));
    // The request itself succeeds and the refusal sits in the body. The page therefore has to read
    // the success value and not just the absence of an error.
    m_f->server().onEnvelope(QStringLiteral("/auth/sessions/revoke_all"),
                             [](const ovtest::TestServer::EnvelopeRequest&) {
                                 return Reply::ok({{"success", false}});
                             });
    page->signOutOthersButton()->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Sign out all other sessions?")));
    alertButton(dialog, QStringLiteral("Sign out all other sessions"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Failed to sign out other sessions, please try again"));
    // The page must be free again as soon as the message shows; no waiting is allowed for here.
    QVERIFY(!page->isBusy());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/sessions/list")), listsBefore);
    QCOMPARE(page->rows(SessionDevicesScreen::sessionsTab).size(), 2);
    QVERIFY(page->signOutOthersButton()->isEnabled());
}

// Breaks the session list alone, so that one tab shows the unsupported view while the other still
// works, and then recovers through "Retry".
void TestSessionDevices::withoutListTheUnsupportedView()
{
    QVERIFY(!m_f->signIn());
    // The reply is neither an encrypted envelope nor JSON, so no list can be read from it. It is
    // set up before the page opens because the first load has to meet it.
    ovtest::TestServer::Fault broken;
    broken.plainBody = true;
    broken.rawBody = QByteArray("not json");
    m_f->server().injectFault(QStringLiteral("/auth/sessions/list"), broken);
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    // No list at all, which differs from a list without sessions. This is what brings up the
    // unsupported view.
    QVERIFY(!page->sessions());
    page->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    auto* unsupported = page->tabContent(SessionDevicesScreen::sessionsTab);
    QCOMPARE(unsupported->objectName(), QStringLiteral("sessionDevicesUnsupported"));
    auto* view = qobject_cast<EmptyState*>(unsupported);
    QVERIFY(view);
    QCOMPARE(view->titleLabel()->text(),
             QStringLiteral("This server doesn't support JWT authentication. Device management is unavailable."));
    // The device list came back: this computer.
    QCOMPARE(page->rows(SessionDevicesScreen::devicesTab).size(), 1);
    // "Retry" loads again, now with the list.
    auto* retry = qobject_cast<KitButton*>(view->action());
    QVERIFY(retry);
    QCOMPARE(retry->text(), QStringLiteral("Retry"));
    // The reload may delete the view or merely hide it. The guarded pointer lets the last check
    // accept either without touching a deleted widget.
    QPointer<EmptyState> failure(view);
    // The next request gets a proper answer, so the same page fills in without being opened again.
    retry->click();
    TRY_VERIFY_IN_ORDER(page->sessions().has_value() && !page->isLoading());
    QCOMPARE(page->rows(SessionDevicesScreen::sessionsTab).size(), 1);
    // The list took the failure's place on the open tab.
    QVERIFY(page->tabContent(SessionDevicesScreen::sessionsTab)->isVisible());
    QVERIFY(!failure || !failure->isVisible());
}

void TestSessionDevices::adminModeForAnAdministrator()
{
    // alice on her phone; carol, an administrator, looks at alice's sessions.
    PhoneDevice phone;
    // alice signs in from the phone only, without signInTwice(), so her device list holds exactly
    // one entry and this computer is not in it.
    OvAccountEndpoints::setDeviceFieldsSource(&phone);
    QCoro::waitFor(
        OvApiClient::instance().accounts().login(m_f->aliceUid, QString::fromLatin1(LoginFixture::kPassword), false));
    OvAccountEndpoints::setDeviceFieldsSource(&DeviceIdentityService::instance());
    // The third argument gives carol the administrator role, on which the whole test depends. A
    // uid above 0 shows that the user was created.
    QVERIFY(m_f->server().addUser(QStringLiteral("carol"), QString::fromLatin1(LoginFixture::kPassword),
                                  QStringLiteral("admin")) > 0);
    // carol becomes the signed-in user, so the page runs under her session while the map below
    // names alice.
    QVERIFY(!m_f->signIn(QStringLiteral("carol")));
    SessionDevicesScreen* page =
        openPage(QVariantMap{{QStringLiteral("uid"), m_f->aliceUid}, {QStringLiteral("username"), "alice"}});
    QVERIFY(page);
    QVERIFY(page->isAdminMode());
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Session Devices · alice"));
    QCOMPARE(rowTitles(page->rows(SessionDevicesScreen::devicesTab)), QStringList{QStringLiteral("Pixel 8")});
    QVERIFY(encryptedBodiesOf(m_f->server(), QStringLiteral("/auth/sessions/list")).last().contains("target_uid"));
    // No renaming of another user's devices; removal carries the target.
    QWidget* row = page->rows(SessionDevicesScreen::devicesTab).first();
    // The button is missing altogether for another user's device, not merely disabled.
    QVERIFY(!SessionDevicesScreen::renameButtonOf(row));
    SessionDevicesScreen::removeButtonOf(row)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Remove device?")));
    alertButton(dialog, QStringLiteral("Remove device"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Device removed"));
    // The removal has to name alice; without the target it would concern carol's own devices.
    QCOMPARE(
        encryptedBodiesOf(m_f->server(), QStringLiteral("/auth/devices/revoke")).last()["target_uid"].get<qint64>(),
        m_f->aliceUid);
    // Removing her last device leaves an empty list. There is no current row here to protect,
    // because the current session is carol's.
    TRY_VERIFY_IN_ORDER(!page->isLoading() && page->rows(SessionDevicesScreen::devicesTab).isEmpty());
}

// Checks the refusal twice: the page drops the request for another user, and the server turns down
// the same calls made directly.
void TestSessionDevices::adminModeRefusedForOthers()
{
    // bob, no administrator, with a session of his own.
    const qint64 bob = m_f->server().addUser(QStringLiteral("bob"), QString::fromLatin1(LoginFixture::kPassword));
    // Gives bob a live session that could be listed or ended, and keeps his token for the check at
    // the end.
    const OvLoginResult bobs = QCoro::waitFor(
        OvApiClient::instance().accounts().login(bob, QString::fromLatin1(LoginFixture::kPassword), false));
    QVERIFY(bobs.token);
    QVERIFY(!m_f->signIn());
    // The same kind of map as in the administrator test; the difference lies in who is signed in.
    SessionDevicesScreen* page =
        openPage(QVariantMap{{QStringLiteral("uid"), bob}, {QStringLiteral("username"), "bob"}});
    QVERIFY(page);
    // The page shows alice's own account.
    QVERIFY(!page->isAdminMode());
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Session Devices"));
    // The page did not even ask for bob's list. Its one session below is therefore alice's own.
    QVERIFY(!encryptedBodiesOf(m_f->server(), QStringLiteral("/auth/sessions/list")).last().contains("target_uid"));
    QCOMPARE(page->rows(SessionDevicesScreen::sessionsTab).size(), 1);

    // And the server refuses the target to her: bob's session stays.
    OvApiClient& client = OvApiClient::instance();
    // Goes past the page on purpose, so the refusal cannot come from the page's own check.
    const std::optional<OvTokenListResult> listed = QCoro::waitFor(client.accounts().listSessions(bob));
    // No answer and an empty answer are both acceptable, as long as none of bob's sessions comes
    // back.
    QVERIFY(!listed || listed->sessions.isEmpty());
    // Expects a definite false. An empty optional, meaning no answer, would not pass.
    QCOMPARE(QCoro::waitFor(client.accounts().revokeAllOtherSessions(bob)), std::optional<bool>(false));
    // The device id need not exist, since the request has to be refused because of its target.
    QCOMPARE(QCoro::waitFor(client.accounts().revokeDevice(QStringLiteral("any"), bob)), std::optional<bool>(false));
    QCOMPARE(m_f->server().tokens().lookup(*bobs.token).state, TokenStore::State::Valid);
}

// Closes the page while its rename is still under way. The coroutine's later steps must then leave
// the deleted page alone and show no message.
void TestSessionDevices::closingDuringRenameShowsNothing()
{
    signInTwice();
    SessionDevicesScreen* page = openPage();
    QVERIFY(page);
    QWidget* phone = nullptr;
    for (QWidget* row : page->rows(SessionDevicesScreen::devicesTab)) {
        if (rowTitle(row) == u"Pixel 8") phone = row;
    }
    QVERIFY(phone);
    ovtest::TestServer::Fault slow;
    // Long enough for the page to be closed and deleted before the reply arrives.
    slow.delayMs = 300;
    m_f->server().injectFault(QStringLiteral("/auth/devices/update_label"), slow);
    SessionDevicesScreen::renameButtonOf(phone)->click();
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER(dialog = findAlert(QStringLiteral("Rename device")));
    dialog->findChild<QLineEdit*>(QStringLiteral("renameDeviceField"))->setText(QStringLiteral("Late"));
    alertButton(dialog, QStringLiteral("Save"))->click();
    // Makes sure the rename has started before the page is closed; otherwise there would be
    // nothing to interrupt.
    TRY_VERIFY_IN_ORDER(page->isBusy());
    // Every row's buttons wait while it runs.
    for (QWidget* row : page->rows(SessionDevicesScreen::devicesTab))
        QVERIFY(!SessionDevicesScreen::removeButtonOf(row)->isEnabled() &&
                !SessionDevicesScreen::renameButtonOf(row)->isEnabled());
    QPointer<SessionDevicesScreen> alive(page);
    // Works because openPage() put the page above /account.
    QVERIFY(m_f->router->pop());
    QTRY_VERIFY(!alive);
    // Proves that the request really went out. Without this, the missing message at the end would
    // say nothing.
    TRY_VERIFY_IN_ORDER(m_f->server().requestCount(QStringLiteral("/auth/devices/update_label")) == 1);
    // Longer than the 300 ms delay, so the reply has arrived and had its chance to cause a
    // message.
    QTest::qWait(400);
    QCOMPARE(snackbar(), QString());
}

ORVANE_TEST_MAIN(TestSessionDevices)
#include "tst_features_session_devices.moc"
