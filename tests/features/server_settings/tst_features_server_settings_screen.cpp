// The root account's server-settings page against the test server: loading
// and the sections, the layouts by width, search, the save bar with Save and
// Undo, read-only fields while a save runs, the question before unsaved edits
// are dropped, and the closed page for everybody but root.
#include "support/link_dialogs.h"
#include "support/test_registry.h"

#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_frame.h"
#include "features/server_settings/server_settings_inputs.h"
#include "features/server_settings/server_settings_screen.h"
#include "models/settings_service.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/kit_switch.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_controller.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using ovtest::TestServer;

namespace {

// The query and update paths serve twice: tests count requests to them through requestsTo() and
// hand them to injectFault() to make a load or a save misbehave.
const QString kQueryPath = QStringLiteral("/auth/server_settings/query");
const QString kUpdatePath = QStringLiteral("/auth/server_settings/update");
const QString kCaptchaPath = QStringLiteral("/auth/change_captcha");
const QString kRatePath = QStringLiteral("/auth/change_rate_limits");

// Counts from the start of the server's request log, which begins anew with the fixture in init(),
// so expected numbers are totals for the test so far: 1 after the first load, 2 after a reload.
// Because paths match by prefix, "/auth/change_" covers both the captcha and the rate-limit
// request.
int requestsTo(const TestServer& server, const QString& prefix)
{
    int count = 0;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(prefix)) ++count;
    }
    return count;
}

using uiprobe::openDialog;

// True until the last question has finished closing (its answer is then delivered).
bool questionOpen(QWidget* host)
{
    // Only overlays parented straight to the host count, so callers must pass the window and not
    // the screen inside it.
    return !host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

// Types into a one-line input as a user does.
void typeInto(QLineEdit* line, const QString& text)
{
    // The old text is selected and deleted first, so the new text replaces it. Real key events are
    // used because QLineEdit emits textEdited for them but not for setText().
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init() and cleanup() run around every row, so each row gets its own server, sign-in
// and window, and nothing on the server carries over.
class TestServerSettingsScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void loadsAndShowsTheSections();
    void layoutFollowsTheWidth_data();
    void layoutFollowsTheWidth();
    void searchFindsFields_data();
    void searchFindsFields();
    void pickingASectionClearsTheSearch();
    void visibilityRulesRebuildTheSection();
    void editingShowsTheSaveBarAndUndoHidesIt();
    void saveSendsAndTheBarGoesAway();
    void fieldsAreReadOnlyWhileSaving();
    void leaveGuardAsksWhenDirty();
    void refreshAsksBeforeDroppingEdits();
    void failedLoadOffersRetry();
    void sectionsKeepTheirScrollPosition();
    void othersGetTheClosedPage_data();
    void othersGetTheClosedPage();
    void losingRootClosesThePage();

private:
    ServerSettingsScreen* openScreen(int width = 1000, int height = 720);
    ServerSettingsScreen* openLoaded(int width = 1000, int height = 720);
    // Gives null when the field is not on the shown pane or has no one-line input. Look the line
    // up again after a section change, a search or a reload instead of keeping the pointer, since
    // the pane may have been rebuilt with new widgets.
    QLineEdit* lineOf(ServerSettingsScreen* screen, const QString& id) const;
    void makeDirty(ServerSettingsScreen* screen);

    // Declared before the window, so that even without cleanup() the window and its screen would
    // be destroyed first and the session they use last.
    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QWidget> m_window;
};

// The singletons outlive a test, so their state is put back by hand here. Without that, a layout
// mode such as forceNarrow from one row would still hold in the next, and an old snackbar message
// could satisfy a later check.
void TestServerSettingsScreen::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("auto"));
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    // alice is made root before she signs in. Tests that change her status later have to follow up
    // with AuthState's refreshProfile() so that the client learns of it.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("root")));
    // signIn() reports a problem as a value, so an empty optional means that it worked.
    QCOMPARE(f->signIn(), std::nullopt);
}

// The window owns the screen, so resetting it first takes the screen down while the session and
// the server still exist.
void TestServerSettingsScreen::cleanup()
{
    m_window.reset();
    f.reset();
}

// Returns at once without waiting for the load, which lets a test see the loading view, a failed
// load or the closed page. The window owns the screen, so the returned pointer is valid until the
// next call or cleanup().
ServerSettingsScreen* TestServerSettingsScreen::openScreen(int width, int height)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(width, height);
    auto* screen = new ServerSettingsScreen(m_window.get());
    // The screen sits in no layout, so resizing the window would not resize it. It gets its size
    // before the window is shown, because the choice between navigation and dropdown depends on
    // the width.
    screen->resize(width, height);
    m_window->show();
    return screen;
}

// Returns null when the form has not appeared within ten seconds. QVERIFY cannot be used here,
// because on failure it returns without a value, so every caller has to check the pointer itself.
ServerSettingsScreen* TestServerSettingsScreen::openLoaded(int width, int height)
{
    ServerSettingsScreen* screen = openScreen(width, height);
    if (!QTest::qWaitFor([screen] { return screen->view() == ServerSettingsScreen::View::editor; }, 10000))
        return nullptr;
    return screen;
}

QLineEdit* TestServerSettingsScreen::lineOf(ServerSettingsScreen* screen, const QString& id) const
{
    // Only fields on the pane now shown can be found, so the section or a search that shows the id
    // has to be chosen first.
    QWidget* field = screen->fieldWidget(id);
    return field ? field->findChild<QLineEdit*>(QStringLiteral("serverSettingLine")) : nullptr;
}

// Needs the general section on screen, where the server name is. The keys go in at the cursor,
// behind the loaded text, and later checks look for the ending " beta". A failed check in here
// only leaves this helper; the calling test runs on, though it is marked as failed.
void TestServerSettingsScreen::makeDirty(ServerSettingsScreen* screen)
{
    QLineEdit* name = lineOf(screen, QStringLiteral("serverName"));
    QVERIFY(name);
    QTest::keyClicks(name, QStringLiteral(" beta"));
    QTRY_VERIFY(screen->editor()->isDirty());
}

void TestServerSettingsScreen::loadsAndShowsTheSections()
{
    // Has to be set before the screen opens, since the first query already carries the name back.
    f->server().info()["server_name"] = "Harbour";
    ServerSettingsScreen* screen = openScreen();
    // The page opens on the loading view, then shows the first section.
    QCOMPARE(screen->view(), ServerSettingsScreen::View::loading);
    // From here on the event loop runs, which lets the reply arrive. Nothing waited before the
    // check above, so the loading view could not have passed unseen.
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::editor);
    QCOMPARE(requestsTo(f->server(), kQueryPath), 1);
    QVERIFY(screen->sectionRail());
    QCOMPARE(screen->sectionRail()->count(), 12);
    QCOMPARE(screen->selectedSection(), ServerSettingsSection::general);
    QCOMPARE(screen->shownFieldIds(),
             (QStringList{"serverName", "captcha", "captchaProvider"})); // the keys only for a third-party captcha
    QCOMPARE(lineOf(screen, QStringLiteral("serverName"))->text(), QStringLiteral("Harbour"));
    // The save bar belongs to the loaded form and shows even without edits; the note inside it is
    // what tells the user that something is unsaved.
    QVERIFY(screen->saveBar()->isVisible());
    QVERIFY(!screen->saveBar()->unsavedNote()->isVisible());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-general"));

    // A tap on a navigation row shows that section.
    QWidget* files = screen->sectionRail()->row(static_cast<int>(ServerSettingsSection::files));
    // Rows are addressed by the number of the enum value, so the navigation has to list the
    // sections in enum order. The selection and the field list change within the click and are
    // checked without waiting; only the slide between panes takes time.
    QTest::mouseClick(files, Qt::LeftButton);
    QCOMPARE(screen->selectedSection(), ServerSettingsSection::files);
    QCOMPARE(screen->shownFieldIds(),
             (QStringList{"fileLastTime", "maxFileSize", "fileDownloadMode", "mediaFeatures"}));
    // The screenshot below would otherwise catch the two panes in the middle of the slide.
    QTRY_VERIFY(!screen->paneSwitcher()->isAnimating());
    // The server's default unlimited file size shows as -1 behind the Unlimited switch.
    auto* size = qobject_cast<ServerSettingUnlimitedField*>(screen->fieldWidget(QStringLiteral("maxFileSize")));
    QVERIFY(size);
    // Compared with the editor and not with a fixed value, so the check is that field and form
    // agree. The text input is enabled exactly when the Unlimited switch is off.
    QCOMPARE(size->isUnlimited(), screen->editor()->isUnlimited(QStringLiteral("maxFileSize")));
    QCOMPARE(size->lineEdit()->isEnabled(), !size->isUnlimited());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-files"));

    // The server-info tiles show the loaded ports.
    QTest::mouseClick(screen->sectionRail()->row(static_cast<int>(ServerSettingsSection::serverInfo)), Qt::LeftButton);
    auto* api = qobject_cast<ServerSettingReadOnlyTile*>(screen->fieldWidget(QStringLiteral("portApi")));
    QVERIFY(api);
    QCOMPARE(api->valueLabel()->text(), screen->editor()->tileValue(QStringLiteral("portApi")));
    // The comparison above would also pass if the tile and the editor were both empty, so an empty
    // port is ruled out separately.
    QVERIFY(!api->valueLabel()->text().isEmpty());
}

void TestServerSettingsScreen::layoutFollowsTheWidth_data()
{
    // The last two columns are separate results. The navigation follows the window width or the
    // forced mode, while pairing follows the width left for the card.
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("layoutMode");
    QTest::addColumn<bool>("rail");
    QTest::addColumn<bool>("jwtPaired");

    QTest::newRow("wide, card wide enough to pair") << 1000 << "auto" << true << true;
    // At 700 the navigation is still there but takes room from the card, so the two expiry fields
    // go below each other.
    QTest::newRow("wide, card too narrow to pair") << 700 << "auto" << true << false;
    QTest::newRow("narrow: dropdown") << 590 << "auto" << false << false;
    // The reverse case: without the navigation beside it, the card at 1000 is wide enough to pair
    // although the layout is the narrow one.
    QTest::newRow("forced narrow on a wide window") << 1000 << "forceNarrow" << false << true;
    QTest::newRow("forced wide on a narrow window") << 590 << "forceWide" << true << false;
}

void TestServerSettingsScreen::layoutFollowsTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, layoutMode);
    QFETCH(bool, rail);
    QFETCH(bool, jwtPaired);
    // Set before the screen is built, so that its first layout already follows the mode. init()
    // puts "auto" back for the next row.
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), layoutMode);
    ServerSettingsScreen* screen = openLoaded(width);
    QVERIFY(screen);
    QCOMPARE(screen->sectionRail() != nullptr, rail);
    // Exactly one of the two ways to pick a section exists; the other is null and not just hidden.
    QCOMPARE(screen->sectionDropdown() != nullptr, !rail);
    if (rail) QCOMPARE(screen->sectionRail()->width(), ServerSettingsSectionRail::kWidth);
    screen->selectSection(ServerSettingsSection::auth);
    const QStringList paired = screen->pairedFieldIds();
    QCOMPARE(paired.contains(QStringLiteral("jwtExpiresSeconds")), jwtPaired);
    QCOMPARE(paired.contains(QStringLiteral("jwtRefreshExpiresSeconds")), jwtPaired);
    if (jwtPaired) {
        QWidget* expiry = screen->fieldWidget(QStringLiteral("jwtExpiresSeconds"));
        QWidget* refresh = screen->fieldWidget(QStringLiteral("jwtRefreshExpiresSeconds"));
        QTRY_VERIFY(!screen->paneSwitcher()->isAnimating());
        // Pairing is checked on the real geometry as well as on the id list: the same height in
        // the screen and the expiry field further left mean side by side in the right order. Both
        // are mapped to the screen because their own positions are relative to their parents.
        QCOMPARE(expiry->mapTo(screen, QPoint()).y(), refresh->mapTo(screen, QPoint()).y());
        QVERIFY(expiry->mapTo(screen, QPoint()).x() < refresh->mapTo(screen, QPoint()).x());
    }
    // Email activation is off: no SMTP field is shown, so no SMTP pair.
    screen->selectSection(ServerSettingsSection::email);
    QCOMPARE(screen->shownFieldIds(), QStringList{"emailEnabled"});
    QVERIFY(screen->pairedFieldIds().isEmpty());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-layout-%1-%2").arg(width).arg(layoutMode));

    // The dropdown picks a section like the navigation does.
    if (!rail) {
        QComboBox* box = screen->sectionDropdown()->comboBox();
        QCOMPARE(box->count(), 12);
        box->setCurrentIndex(static_cast<int>(ServerSettingsSection::stickers));
        // QComboBox emits activated only for a choice made by the user, so setting the index in
        // code is not enough and the signal is emitted by hand.
        Q_EMIT box->activated(box->currentIndex());
        QCOMPARE(screen->selectedSection(), ServerSettingsSection::stickers);
        QCOMPARE(screen->shownFieldIds().first(), QStringLiteral("maxStickerPacks"));
    }
}

void TestServerSettingsScreen::searchFindsFields_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");

    // Fields are expected in page order, and a row with no ids also expects the "no match" text.
    QTest::newRow("keyword") << "nginx" << QStringList{"reverseProxyEnabled"};
    // Blanks around the query and upper case must not matter, so this row finds the same field as
    // the one before.
    QTest::newRow("keyword, any case and blanks") << "  NGINX " << QStringList{"reverseProxyEnabled"};
    QTest::newRow("label") << "captcha provider" << QStringList{"captchaProvider"};
    // A match on a section title brings in the whole section: these are the same four fields that
    // the files section shows when it is picked.
    QTest::newRow("section title, not the keyword file")
        << "files" << QStringList{"fileLastTime", "maxFileSize", "fileDownloadMode", "mediaFeatures"};
    // Email activation is off after a plain load, so the SMTP fields are not shown in their
    // section, and the search must not reveal them either.
    QTest::newRow("hidden fields are not found") << "smtp" << QStringList{};
    QTest::newRow("feature keyword") << "dm" << QStringList{"featurePrivateChat"};
}

void TestServerSettingsScreen::searchFindsFields()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    QVERIFY(screen->searchField()->isVisible());
    QTest::keyClicks(screen->searchField()->lineEdit(), query);
    // The controller keeps the text as typed, blanks included; "  NGINX " is only evened out for
    // matching.
    QCOMPARE(screen->searchController()->text(), query);
    QCOMPARE(screen->shownFieldIds(), ids);
    auto* noMatch = screen->paneSwitcher()->findChild<QLabel*>(QStringLiteral("serverSettingsNoMatchText"));
    // The label exists only when nothing matched. If it stayed after a hit, or were missing for an
    // empty result, this comparison would fail.
    QCOMPARE(noMatch != nullptr, ids.isEmpty());
    if (noMatch) QCOMPARE(noMatch->text(), QStringLiteral("No matching settings found"));
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-search-%1").arg(QTest::currentDataTag()));
    // The search text never counts as an edit.
    QVERIFY(!screen->editor()->isDirty());
}

void TestServerSettingsScreen::pickingASectionClearsTheSearch()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("jwt"));
    // The hits come from the auth section while general is still the selected one, so the search
    // looks through all sections.
    QCOMPARE(screen->shownFieldIds(), (QStringList{"jwtExpiresSeconds", "jwtRefreshExpiresSeconds", "jwtMaxPerUser"}));
    // A search hit is live: editing it edits the form.
    QTest::keyClicks(lineOf(screen, QStringLiteral("jwtExpiresSeconds")), QStringLiteral("0"));
    // The "0" lands behind the loaded number and so changes the value, which is all the dirty
    // check needs.
    QVERIFY(screen->editor()->isDirty());
    QTest::mouseClick(screen->sectionRail()->row(static_cast<int>(ServerSettingsSection::groups)), Qt::LeftButton);
    QCOMPARE(screen->searchController()->text(), QString());
    QCOMPARE(screen->selectedSection(), ServerSettingsSection::groups);
    QCOMPARE(screen->shownFieldIds(), (QStringList{"groupsLimit", "singleGroupMaxPeople", "defaultJoinTargets"}));
    // The edited field is no longer on screen, yet the form is still dirty: edits are held by the
    // editor and not by the widgets, so they outlive a change of pane.
    QVERIFY(screen->editor()->isDirty());
}

void TestServerSettingsScreen::visibilityRulesRebuildTheSection()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    screen->selectSection(ServerSettingsSection::email);
    auto* email = qobject_cast<ServerSettingSwitchRow*>(screen->fieldWidget(QStringLiteral("emailEnabled")));
    QVERIFY(email);
    QTest::mouseClick(email->toggle(), Qt::LeftButton);
    // Turning the switch on changes which fields are visible. The check retries, so the rebuild
    // may also happen after the click has returned.
    QTRY_COMPARE(screen->shownFieldIds(),
                 (QStringList{"emailEnabled", "smtpHost", "smtpPort", "smtpUseSsl", "verifyEmail", "emailPassword"}));
    QVERIFY(screen->pairedFieldIds().contains(QStringLiteral("smtpHost")));
    // The row is looked up again instead of using the pointer from before the click, because the
    // rebuilt section may have replaced it. The new row has to show the switch as on.
    QVERIFY(qobject_cast<ServerSettingSwitchRow*>(screen->fieldWidget(QStringLiteral("emailEnabled")))->value());
    // The third-party captcha brings its keys.
    screen->selectSection(ServerSettingsSection::general);
    auto* provider = qobject_cast<ServerSettingChoiceField*>(screen->fieldWidget(QStringLiteral("captchaProvider")));
    QVERIFY(provider);
    // As in the dropdown test, activated has to be emitted by hand after the index is set. Index 1
    // is the choice that the editor reports as "turnstile" below.
    provider->comboBox()->setCurrentIndex(1);
    Q_EMIT provider->comboBox()->activated(1);
    QTRY_COMPARE(screen->shownFieldIds(),
                 (QStringList{"serverName", "captcha", "captchaProvider", "captchaSiteKey", "captchaSecret"}));
    QCOMPARE(screen->editor()->captchaProvider(), QStringLiteral("turnstile"));
}

void TestServerSettingsScreen::editingShowsTheSaveBarAndUndoHidesIt()
{
    f->server().info()["server_name"] = "Harbour";
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    ServerSettingsSaveBar* bar = screen->saveBar();
    QVERIFY(!bar->undoButton()->isEnabled());
    QVERIFY(bar->saveButton()->isEnabled()); // Save also sends unchanged values
    QLineEdit* name = lineOf(screen, QStringLiteral("serverName"));
    QTest::keyClicks(name, QStringLiteral("s"));
    QVERIFY(bar->unsavedNote()->isVisible());
    QVERIFY(bar->undoButton()->isEnabled());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-dirty"));
    // Typing the old value back is clean again.
    QTest::keyClick(name, Qt::Key_Backspace);
    // "Harbour" became "Harbours" and is "Harbour" again. Dirty therefore means different from the
    // loaded values, not touched at some point.
    QVERIFY(!bar->unsavedNote()->isVisible());
    QVERIFY(!bar->undoButton()->isEnabled());

    // A switch and a text edit, then Undo puts both back and keeps the section.
    screen->selectSection(ServerSettingsSection::features);
    auto* forum = qobject_cast<ServerSettingSwitchRow*>(screen->fieldWidget(QStringLiteral("featureForum")));
    QVERIFY(forum);
    QVERIFY(forum->value());
    QTest::mouseClick(forum->toggle(), Qt::LeftButton);
    QVERIFY(!screen->editor()->switchValue(QStringLiteral("featureForum")));
    QVERIFY(bar->unsavedNote()->isVisible());
    QTest::mouseClick(bar->undoButton(), Qt::LeftButton);
    QVERIFY(!bar->unsavedNote()->isVisible());
    // The row pointer from before Undo is used on purpose: Undo has to put the value back into the
    // widget on screen and not only into the editor.
    QVERIFY(forum->value());
    QCOMPARE(screen->selectedSection(), ServerSettingsSection::features);
    QVERIFY(!screen->editor()->isDirty());
    // Neither editing nor Undo may reach the server; only Save sends an update.
    QCOMPARE(requestsTo(f->server(), kUpdatePath), 0);
}

void TestServerSettingsScreen::saveSendsAndTheBarGoesAway()
{
    f->server().info()["server_name"] = "Harbour";
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    // The blanks around the name are part of the case: they are typed, but the request checked
    // below has to carry "Lighthouse" without them.
    typeInto(lineOf(screen, QStringLiteral("serverName")), QStringLiteral("  Lighthouse  "));
    QVERIFY(screen->saveBar()->unsavedNote()->isVisible());
    QTest::mouseClick(screen->saveBar()->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message(),
                              std::optional(QStringLiteral("Server settings updated")), 10000);
    const QList<OvJson> updates = f->bodiesOf(kUpdatePath);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(fromStd(updates.first()["server_name"].get<std::string>()), QStringLiteral("Lighthouse"));
    // One Save sends three requests, each exactly once: the settings update, the captcha change
    // and the rate limits. The last two go out although only the name was edited.
    QCOMPARE(requestsTo(f->server(), kCaptchaPath), 1);
    QCOMPARE(requestsTo(f->server(), kRatePath), 1);
    // Reloaded: the saved value is the new baseline.
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::editor);
    // The second query is the reload after the save. The field then shows the trimmed name that
    // the server stored, and since this is the new baseline, the form is clean.
    QCOMPARE(requestsTo(f->server(), kQueryPath), 2);
    QVERIFY(!screen->editor()->isDirty());
    QVERIFY(!screen->saveBar()->unsavedNote()->isVisible());
    QCOMPARE(lineOf(screen, QStringLiteral("serverName"))->text(), QStringLiteral("Lighthouse"));
}

void TestServerSettingsScreen::fieldsAreReadOnlyWhileSaving()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    makeDirty(screen);
    // The checks below need the save to be still running, so the fault on the update request has
    // to be in place before Save is pressed.
    f->server().injectFault(kUpdatePath, {1500, 0});
    QTest::mouseClick(screen->saveBar()->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(screen->editor()->isSaving());

    QLineEdit* name = lineOf(screen, QStringLiteral("serverName"));
    // Text inputs become read-only, while switches, choices and buttons are disabled, so the two
    // kinds need different checks.
    QVERIFY(name->isReadOnly());
    const QString before = name->text();
    QTest::keyClicks(name, QStringLiteral("x"));
    // Sending a key shows that the state really holds the text: a letter typed now would otherwise
    // become an edit that the running save does not contain.
    QCOMPARE(name->text(), before);
    auto* captcha = qobject_cast<ServerSettingSwitchRow*>(screen->fieldWidget(QStringLiteral("captcha")));
    QVERIFY(!captcha->toggle()->isEnabled());
    auto* provider = qobject_cast<ServerSettingChoiceField*>(screen->fieldWidget(QStringLiteral("captchaProvider")));
    QVERIFY(!provider->comboBox()->isEnabled());
    QVERIFY(!screen->refreshButton()->isEnabled());
    QVERIFY(!screen->saveBar()->undoButton()->isEnabled());
    QVERIFY(!screen->saveBar()->saveButton()->isEnabled());
    QVERIFY(screen->saveBar()->isSpinning());
    // A section picked during the save is read-only too.
    screen->selectSection(ServerSettingsSection::limits);
    auto* sign = qobject_cast<ServerSettingUnlimitedField*>(screen->fieldWidget(QStringLiteral("maxSignLength")));
    QVERIFY(sign);
    QVERIFY(!sign->unlimitedSwitch()->isEnabled());
    QVERIFY(sign->lineEdit()->isReadOnly());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-saving"));

    // Neither a second press nor a refresh starts anything.
    runTask(screen->save());
    runTask(screen->refresh());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->editor()->isSaving(), 10000);
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::editor);
    QCOMPARE(requestsTo(f->server(), kUpdatePath), 1);
    QCOMPARE(requestsTo(f->server(), kQueryPath), 2); // the first load and the one after the save
    // The line is null if the limits section is not the one shown after the reload. The check
    // accepts that and only refuses a field that is still read-only.
    QVERIFY(!lineOf(screen, QStringLiteral("maxSignLength")) ||
            !lineOf(screen, QStringLiteral("maxSignLength"))->isReadOnly());
    screen->selectSection(ServerSettingsSection::general);
    QVERIFY(!lineOf(screen, QStringLiteral("serverName"))->isReadOnly());
}

void TestServerSettingsScreen::leaveGuardAsksWhenDirty()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    // The signal stands for the page really going away, so its count separates an allowed exit
    // from one that was only asked about.
    QSignalSpy leaving(screen, &ServerSettingsScreen::leaving);
    // Nothing changed: the page goes at once.
    QVERIFY(!screen->takeBackRequest());
    QVERIFY(!openDialog(m_window.get()));

    makeDirty(screen);
    QVERIFY(screen->takeBackRequest());
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QVERIFY(dialog->findChild<QLabel*>() != nullptr);
    QVERIFY(linktest::buttonOf(dialog, QStringLiteral("Discard changes")));
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-leave-question"));
    // A second back request while the question is open asks nothing more.
    QVERIFY(screen->takeBackRequest());
    QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    // Waits for the overlay to be gone, because the answer is delivered only then. Checking the
    // count earlier would pass even if Cancel let the page go.
    QTRY_VERIFY(!questionOpen(m_window.get()));
    QCOMPARE(leaving.count(), 0);
    QVERIFY(screen->editor()->isDirty());
    QVERIFY(lineOf(screen, QStringLiteral("serverName"))->text().endsWith(QStringLiteral(" beta")));

    // Asked again once the first question has given its answer.
    QTRY_VERIFY(screen->takeBackRequest() && (dialog = openDialog(m_window.get())));
    // The retried condition above may call takeBackRequest() several times before the dialog is
    // found. That opens no second question, since a request made while one is open asks nothing
    // more.
    QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Discard changes")), Qt::LeftButton);
    QTRY_COMPARE(leaving.count(), 1);
    // The permission stays after the signal. Without it the real step back would meet the guard
    // again and ask a second time, as the form is still dirty.
    QVERIFY(screen->leaveAllowed());
    // Once allowed, the way back is free.
    QVERIFY(!screen->takeBackRequest());
}

void TestServerSettingsScreen::refreshAsksBeforeDroppingEdits()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    QCOMPARE(screen->refreshButton()->toolTip(), QStringLiteral("Retry"));
    makeDirty(screen);
    // refresh() stops at the question, so its task is kept and the dialog is answered before
    // runTask() waits for the end. Waiting first would never finish, because the answer comes from
    // this same function.
    QCoro::Task<void> asking = screen->refresh();
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    runTask(std::move(asking));
    // Still the query of the first load: Cancel must not reload, and the edits stay.
    QCOMPARE(requestsTo(f->server(), kQueryPath), 1);
    QVERIFY(screen->editor()->isDirty());

    QCoro::Task<void> refreshing = screen->refresh();
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Discard & refresh")), Qt::LeftButton);
    // Here the reload itself is waited for, first by the request reaching the server and then by
    // the form coming back without the edits.
    QTRY_COMPARE(requestsTo(f->server(), kQueryPath), 2);
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::editor);
    QVERIFY(!screen->editor()->isDirty());
    QVERIFY(!lineOf(screen, QStringLiteral("serverName"))->text().endsWith(QStringLiteral(" beta")));

    // Without edits the refresh reloads at once.
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    QTRY_COMPARE(requestsTo(f->server(), kQueryPath), 3);
    QVERIFY(!openDialog(m_window.get()));
}

void TestServerSettingsScreen::failedLoadOffersRetry()
{
    // A reply that cannot be opened counts as no settings.
    TestServer::Fault garbled;
    garbled.rawBody = QByteArray("not an envelope");
    // A fault serves one request. It is set again before the second attempt, and the third attempt
    // loads normally because none is left.
    f->server().injectFault(kQueryPath, garbled);
    ServerSettingsScreen* screen = openScreen();
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::loadFailed);
    // The first load fails quietly; no search bar and no save bar.
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::nullopt);
    QVERIFY(!screen->saveBar()->isVisible());
    // Without loaded settings the search field does not exist at all, while the save bar exists
    // and is hidden, hence the two kinds of check.
    QVERIFY(!screen->searchField());
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-load-failed"));

    auto* retry = screen->findChild<KitButton*>(QStringLiteral("serverSettingsRetry"));
    QVERIFY(retry);
    f->server().injectFault(kQueryPath, garbled);
    QTest::mouseClick(retry, Qt::LeftButton);
    // Unlike the first load, a retry was asked for by the user, so its failure is reported in the
    // snackbar.
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional(QStringLiteral("Failed to load server settings")));
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::loadFailed);

    // Looked up again, because the retry went through the loading view and the failed view may
    // have been drawn with a new button.
    retry = screen->findChild<KitButton*>(QStringLiteral("serverSettingsRetry"));
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(screen->view(), ServerSettingsScreen::View::editor);
    QVERIFY(screen->saveBar()->isVisible());
}

void TestServerSettingsScreen::sectionsKeepTheirScrollPosition()
{
    // The low window makes the limits section longer than its view; at the usual height there
    // might be nothing to scroll.
    ServerSettingsScreen* screen = openLoaded(1000, 420);
    QVERIFY(screen);
    screen->selectSection(ServerSettingsSection::limits);
    QTRY_VERIFY(!screen->paneSwitcher()->isAnimating());
    auto* list = screen->paneSwitcher()->findChild<QScrollArea*>(QStringLiteral("server-settings-limits"));
    QVERIFY(list);
    // The range is known only once the list has been laid out. A scroll bar cuts a value off at
    // its maximum, so setting 100 too early would leave a smaller position.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 100);
    list->verticalScrollBar()->setValue(100);
    screen->selectSection(ServerSettingsSection::groups);
    QTRY_VERIFY(!screen->paneSwitcher()->isAnimating());
    screen->selectSection(ServerSettingsSection::limits);
    QTRY_VERIFY(!screen->paneSwitcher()->isAnimating());
    // The pane is searched again after coming back, since it may be a new widget. The position is
    // checked with retries because it can only be restored once the list has its range.
    list = screen->paneSwitcher()->findChild<QScrollArea*>(QStringLiteral("server-settings-limits"));
    QVERIFY(list);
    QTRY_COMPARE(list->verticalScrollBar()->value(), 100);
}

void TestServerSettingsScreen::othersGetTheClosedPage_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("text");
    // Both accounts are kept out, but with different texts: an administrator learns that root is
    // needed, a user that administrator access is missing.
    QTest::newRow("administrator") << "admin"
                                   << "Only the root account can manage server settings.";
    QTest::newRow("user") << "user"
                          << "You do not have administrator access.";
}

void TestServerSettingsScreen::othersGetTheClosedPage()
{
    QFETCH(QString, stat);
    QFETCH(QString, text);
    QVERIFY(f->server().data().setUserStat(f->aliceUid, stat));
    // init() signed alice in as root, so the client has to fetch the changed status before the
    // screen opens. The next line makes sure that it did, or the test would be looking at a root
    // page.
    runTask(AuthState::instance().refreshProfile());
    QCOMPARE(AuthState::instance().profile()->normalizedStat(), stat);
    ServerSettingsScreen* screen = openScreen();
    // Checked without waiting: the closed page is chosen when the screen is built, with no loading
    // view before it.
    QCOMPARE(screen->view(), ServerSettingsScreen::View::noAccess);
    auto* label = screen->findChild<QLabel*>(QStringLiteral("serverSettingsNoAccessText"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(!screen->searchField());
    QVERIFY(!screen->saveBar()->isVisible());
    QVERIFY(!screen->refreshButton()->isEnabled());
    // Nothing reaches the server, not even through the actions.
    runTask(screen->save());
    runTask(screen->refresh());
    // A request that must not come cannot be waited for, so a stray one gets a short time to
    // arrive before the counts are taken. The first prefix covers query and update, the second
    // captcha and rate limits.
    QTest::qWait(100);
    QCOMPARE(requestsTo(f->server(), QStringLiteral("/auth/server_settings")), 0);
    QCOMPARE(requestsTo(f->server(), QStringLiteral("/auth/change_")), 0);
    ovtest::saveShot(*m_window, QStringLiteral("server-settings-closed-%1").arg(stat));
}

void TestServerSettingsScreen::losingRootClosesThePage()
{
    ServerSettingsScreen* screen = openLoaded();
    QVERIFY(screen);
    makeDirty(screen);
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    // The screen is already open with unsaved edits. The new profile has to reach it and close the
    // form without asking about those edits.
    runTask(AuthState::instance().refreshProfile());
    // Drawn again at once, without the form.
    QCOMPARE(screen->view(), ServerSettingsScreen::View::noAccess);
    QVERIFY(!screen->saveBar()->isVisible());
    QVERIFY(!screen->searchField());
    // Nor does a save that was already on its way send anything.
    runTask(screen->save());
    QTest::qWait(100);
    QCOMPARE(requestsTo(f->server(), kUpdatePath), 0);
    QCOMPARE(requestsTo(f->server(), QStringLiteral("/auth/change_")), 0);
}

// The class with Q_OBJECT is declared in a .cpp, so the generated .moc has to be included after
// it; otherwise its meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestServerSettingsScreen)
#include "tst_features_server_settings_screen.moc"
