// The server-settings editor against the test server as the root account:
// loading into the value holders, change tracking and undo, the form's checks,
// and saving as four requests in their fixed order, with a refusal at any step
// stopping the rest and the form read-only while a save runs.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_fields.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "support/session_test_fixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using ovtest::TestServer;

namespace {

// These paths serve both as the filter in settingsPaths and as the targets for injected faults.
// The tests expect a full save to visit them as e-mail, update, captcha, rate limits, and then the
// query path for the reload.
const QString kQuery = QStringLiteral("/auth/server_settings/query");
const QString kUpdate = QStringLiteral("/auth/server_settings/update");
const QString kEmailVerifyPath = QStringLiteral("/auth/change_email_verify");
const QString kCaptcha = QStringLiteral("/auth/change_captcha");
const QString kRate = QStringLiteral("/auth/change_rate_limits");
const QString kRootPassword = QStringLiteral("root-password");

// The settings requests the server saw, in order.
QStringList settingsPaths(const TestServer& server)
{
    // Requests to other paths, such as the sign-in, are skipped so they cannot upset the exact
    // list comparisons. Repeats stay in, so a request the client tries twice appears twice.
    static const QStringList paths{kQuery, kUpdate, kEmailVerifyPath, kCaptcha, kRate};
    QStringList seen;
    for (const auto& request : server.requests()) {
        if (paths.contains(request.path)) seen << request.path;
    }
    return seen;
}

// The request bodies sent to path without the credentials every request carries.
QList<OvJson> sentBodies(const SessionFixture& fixture, const QString& path)
{
    // The credentials are taken out of a local list, which lets the tests compare a whole body
    // with == or its full key list with keysOf.
    QList<OvJson> bodies = fixture.bodiesOf(path);
    for (OvJson& body : bodies) {
        for (const char* key : {"uid", "password", "detail_error"})
            body.erase(key);
    }
    return bodies;
}

} // namespace

// Each test runs with its own server fixture, signed in as root, and a new editor that has loaded
// nothing. Most tests start with load(), which also empties the request log, so later checks on
// paths and counts see just what the test itself caused. A slot ending in _data supplies the rows
// for the slot of the same name.
class TestServerSettingsEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void loadFillsTheHolders();
    void unlimitedSwitchRemembersTheTypedValue();
    void textPutBackIsClean_data();
    void textPutBackIsClean();
    void switchesAndChoicesPutBackAreClean();
    void undoReturnsToTheLoadedValues();
    void parseInteger_data();
    void parseInteger();
    void joinTargets_data();
    void joinTargets();
    void fieldChecks_data();
    void fieldChecks();
    void invalidFormSendsNothing();
    void saveSendsTheFormInOrder();
    void emailStep_data();
    void emailStep();
    void enablingEmailWithoutAddressStopsBeforeAnyRequest();
    void refusalStopsTheLaterSteps_data();
    void refusalStopsTheLaterSteps();
    void formIsReadOnlyWhileSaving();
    void lateReplyAfterTheEditorIsGoneIsDropped();
    void unreadableStoredSettingsFailTheSave();
    void failedLoadIsReportedOnlyWhenAsked();
    void onlyRootLoadsOrSaves();

private:
    // Returns true when the login gave back no error.
    bool signInAs(const QString& name, const QString& password);
    // Returns true when the load succeeded and the form is loaded and unchanged. It has the name
    // of the editor's own load, but also clears the server's request log.
    bool load();

    std::unique_ptr<SessionFixture> f;
    // Declared after the fixture so that it is destroyed first, in the same order cleanup() uses.
    std::unique_ptr<ServerSettingsEditor> editor;
};

// The order matters: the server must run before a user can be added, the user must exist before
// the sign-in, and the editor is made once root is the current account.
void TestServerSettingsEditor::init()
{
    // The flags are a process-wide singleton. A save puts its switches in force there, so without
    // the reset the forum switch turned off in one test would still be off in the next.
    FeatureFlags::instance().resetForTests();
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QVERIFY(f->server().addUser(QStringLiteral("rooty"), kRootPassword, QStringLiteral("root")) > 0);
    QVERIFY(signInAs(QStringLiteral("rooty"), kRootPassword));
    editor = std::make_unique<ServerSettingsEditor>();
}

void TestServerSettingsEditor::cleanup()
{
    // The editor goes first, while the server and session it works against still exist.
    editor.reset();
    f.reset();
    FeatureFlags::instance().resetForTests();
}

bool TestServerSettingsEditor::signInAs(const QString& name, const QString& password)
{
    // The setting is written before the login call so that the login already runs in that mode.
    SettingsService::instance().setValue(QStringLiteral("legacyAuthMode"), true);
    // The login result holds a value when it failed, hence the negation.
    return !runTask(AuthState::instance().login(name, password)).has_value();
}

bool TestServerSettingsEditor::load()
{
    const bool loaded = runTask(editor->load());
    // Clearing here drops the load's own query. That is why tests can expect zero queries after an
    // undo, or exactly one after a save.
    f->server().clearRequests();
    return loaded && editor->isLoaded() && !editor->isDirty();
}

void TestServerSettingsEditor::loadFillsTheHolders()
{
    // This is a reference into the server's live document, so the edits must come before load()
    // for the editor to see them.
    OvJson& info = f->server().info();
    info["groups_limit"] = -1;
    info["rate_limits"] = OvJson::parse(R"({"/login": 5})");
    info["default_join_targets"] = OvJson::array({"U1", "G2"});
    info["captcha_provider"] = "";
    info["file_download_mode"] = "mirror";
    // Removing the two keys, rather than emptying them, is what tests the defaults 465 and 5
    // further down.
    info.erase("smtp_port");
    info.erase("jwt_max_per_user");
    info["settings_spec"] = OvJson::parse(R"([{"key": "server_name"}])");
    QVERIFY(load());

    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("Orvane Test Server"));
    QCOMPARE(editor->text(QStringLiteral("groupsLimit")), QStringLiteral("-1"));
    QVERIFY(editor->isUnlimited(QStringLiteral("groupsLimit")));
    // The sticker size and file size were not touched above, so these two lines rely on the
    // fixture's own document having one unlimited and one limited.
    QVERIFY(editor->isUnlimited(QStringLiteral("maxStickerSize")));
    QVERIFY(!editor->isUnlimited(QStringLiteral("maxFileSize")));
    // The JSON object is shown indented by two spaces, and the join targets array becomes one line
    // separated by blanks. Both are plain editable text from here on.
    QCOMPARE(editor->text(QStringLiteral("rateLimits")), QStringLiteral("{\n  \"/login\": 5\n}"));
    QCOMPARE(editor->text(QStringLiteral("defaultJoinTargets")), QStringLiteral("U1 G2"));
    // Absent keys show their defaults; a value outside the offered items is kept.
    QCOMPARE(editor->text(QStringLiteral("smtpPort")), QStringLiteral("465"));
    QCOMPARE(editor->text(QStringLiteral("jwtMaxPerUser")), QStringLiteral("5"));
    // An empty provider is treated like an absent one and becomes "image", whereas the unknown
    // mode "mirror" below is not empty and stays as it is.
    QCOMPARE(editor->captchaProvider(), QStringLiteral("image"));
    QCOMPARE(editor->fileDownloadMode(), QStringLiteral("mirror"));
    QCOMPARE(editor->tileValue(QStringLiteral("portTcp")), QString::number(info["port_tcp"].get<qint64>()));
    QCOMPARE(editor->tileValue(QStringLiteral("portApi")), QString::number(f->server().httpPort()));
    // The registry now follows the server's list.
    const QList<ServerSettingField> registry = buildServerSettingsRegistry(*editor);
    // The server listed one key, yet eleven fields remain, so the registry holds more than the
    // listed keys.
    QCOMPARE(registry.size(), 11);
}

void TestServerSettingsEditor::unlimitedSwitchRemembersTheTypedValue()
{
    f->server().info()["groups_limit"] = -1;
    QVERIFY(load());
    // The spy is attached after the load so that it counts just the changes made by the edits
    // below.
    QSignalSpy dirty(editor.get(), &ServerSettingsEditor::dirtyChanged);

    // Loaded as unlimited: off leaves the field empty, on again is clean.
    QVERIFY(editor->setUnlimited(QStringLiteral("groupsLimit"), false));
    QCOMPARE(editor->text(QStringLiteral("groupsLimit")), QString());
    QVERIFY(editor->isDirty());
    QVERIFY(editor->setUnlimited(QStringLiteral("groupsLimit"), true));
    QCOMPARE(editor->text(QStringLiteral("groupsLimit")), QStringLiteral("-1"));
    QVERIFY(!editor->isDirty());
    // One signal for becoming dirty and one for becoming clean again. The signal follows the state
    // and not the single edits.
    QCOMPARE(dirty.size(), 2);

    // A typed value comes back when Unlimited is turned off again.
    QVERIFY(editor->setText(QStringLiteral("maxFileSize"), QStringLiteral("30")));
    // Turning the switch on replaces the text by "-1", but the typed "30" is kept aside for the
    // moment the switch goes off.
    QVERIFY(editor->setUnlimited(QStringLiteral("maxFileSize"), true));
    QCOMPARE(editor->text(QStringLiteral("maxFileSize")), QStringLiteral("-1"));
    QVERIFY(editor->setUnlimited(QStringLiteral("maxFileSize"), false));
    QCOMPARE(editor->text(QStringLiteral("maxFileSize")), QStringLiteral("30"));

    // Only the fifteen unlimited-capable fields have the switch.
    QVERIFY(!editor->setUnlimited(QStringLiteral("maxMessageLength"), true));
    QVERIFY(!editor->isUnlimited(QStringLiteral("maxMessageLength")));
}

// The typed text must differ from what the fixture loads, or the first isDirty check would fail.
// The e-mail password row covers a field whose loaded text is empty, where putting back means
// clearing it.
void TestServerSettingsEditor::textPutBackIsClean_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("typed");
    QTest::newRow("server name") << QStringLiteral("serverName") << QStringLiteral("Elsewhere");
    QTest::newRow("number") << QStringLiteral("maxMessageLength") << QStringLiteral("4097");
    QTest::newRow("secret from empty") << QStringLiteral("emailPassword") << QStringLiteral("pw");
    QTest::newRow("join targets") << QStringLiteral("defaultJoinTargets") << QStringLiteral("U1");
}

void TestServerSettingsEditor::textPutBackIsClean()
{
    QFETCH(QString, id);
    QFETCH(QString, typed);
    QVERIFY(load());
    const QString original = editor->text(id);
    QVERIFY(editor->setText(id, typed));
    QVERIFY(editor->isDirty());
    QVERIFY(editor->setText(id, original));
    QVERIFY(!editor->isDirty());
    // A trailing blank is a change.
    QVERIFY(editor->setText(id, original + QLatin1Char(' ')));
    QVERIFY(editor->isDirty());
}

void TestServerSettingsEditor::switchesAndChoicesPutBackAreClean()
{
    QVERIFY(load());
    // Each switch is flipped and put back before the next one is touched, so a dirty state can be
    // blamed on the id named in the failure text.
    for (const QString& id : ServerSettingsEditor::switchFieldIds()) {
        const bool was = editor->switchValue(id);
        QVERIFY(editor->setSwitch(id, !was));
        QVERIFY2(editor->isDirty(), qPrintable(id));
        QVERIFY(editor->setSwitch(id, was));
        QVERIFY2(!editor->isDirty(), qPrintable(id));
    }
    QVERIFY(editor->setCaptchaProvider(QStringLiteral("turnstile")));
    QVERIFY(editor->isDirty());
    QVERIFY(!editor->setCaptchaProvider(QString())); // an empty choice is ignored
    // The refused empty choice left "turnstile" in place, so this is a real change back. Whether
    // it is clean again shows in the last isDirty check, which would fail if either choice still
    // differed.
    QVERIFY(editor->setCaptchaProvider(QStringLiteral("image")));
    QVERIFY(editor->setFileDownloadMode(QStringLiteral("proxy")));
    QVERIFY(editor->isDirty());
    QVERIFY(editor->setFileDownloadMode(QStringLiteral("redirect")));
    QVERIFY(!editor->isDirty());
    QVERIFY(!editor->setSwitch(QStringLiteral("noSuchSwitch"), true));
}

void TestServerSettingsEditor::undoReturnsToTheLoadedValues()
{
    QVERIFY(!editor->undo()); // nothing loaded yet
    QVERIFY(load());
    // One edit of each kind follows, a text, an unlimited switch, a plain switch and a choice, so
    // that undo has to restore all four kinds of holder.
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("Changed")));
    QVERIFY(editor->setUnlimited(QStringLiteral("maxAvatarSize"), true));
    QVERIFY(editor->setSwitch(QStringLiteral("featureSticker"), false));
    QVERIFY(editor->setCaptchaProvider(QStringLiteral("recaptcha")));
    QVERIFY(editor->isDirty());

    QVERIFY(editor->undo());
    QVERIFY(!editor->isDirty());
    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("Orvane Test Server"));
    // Undo must restore the number as well as the switch: the text was "-1" after Unlimited was
    // turned on, and 5242880 is the loaded value.
    QCOMPARE(editor->text(QStringLiteral("maxAvatarSize")), QStringLiteral("5242880"));
    QVERIFY(!editor->isUnlimited(QStringLiteral("maxAvatarSize")));
    QVERIFY(editor->switchValue(QStringLiteral("featureSticker")));
    QCOMPARE(editor->captchaProvider(), QStringLiteral("image"));
    QCOMPARE(f->server().requestCount(kQuery), 0); // undo does not ask the server
}

// An empty optional in the last column means the text is refused. That is different from -1, which
// is a real result standing for unlimited.
void TestServerSettingsEditor::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<bool>("allowUnlimited");
    QTest::addColumn<std::optional<qint64>>("expected");
    using Q = std::optional<qint64>;
    QTest::newRow("trimmed") << QStringLiteral(" 7 ") << qint64(1) << false << Q(7);
    // Read as octal, "010" would give 8; the expected 10 shows that a leading zero has no special
    // meaning.
    QTest::newRow("leading zero is decimal") << QStringLiteral("010") << qint64(1) << false << Q(10);
    QTest::newRow("plus sign") << QStringLiteral("+5") << qint64(1) << false << Q(5);
    // The prefix 0x is accepted, and 1F is 1 * 16 + 15 = 31.
    QTest::newRow("hexadecimal") << QStringLiteral("0x1F") << qint64(1) << false << Q(31);
    QTest::newRow("below minimum") << QStringLiteral("59") << qint64(60) << false << Q();
    QTest::newRow("minus one refused") << QStringLiteral("-1") << qint64(0) << false << Q();
    // With unlimited allowed, -1 passes although the minimum is 1. The next row shows that this
    // exception covers no other negative number: -2 is still refused.
    QTest::newRow("minus one unlimited") << QStringLiteral("-1") << qint64(1) << true << Q(-1);
    QTest::newRow("minus two") << QStringLiteral("-2") << qint64(0) << true << Q();
    QTest::newRow("decimal point") << QStringLiteral("1.5") << qint64(0) << false << Q();
    QTest::newRow("trailing letters") << QStringLiteral("12abc") << qint64(0) << false << Q();
    QTest::newRow("sign alone") << QStringLiteral("-") << qint64(0) << true << Q();
    QTest::newRow("empty") << QString() << qint64(0) << false << Q();
    // This is 2 to the power of 63, one more than the largest qint64, so it must be refused
    // instead of wrapping round to a negative number.
    QTest::newRow("too large") << QStringLiteral("9223372036854775808") << qint64(0) << false << Q();
}

void TestServerSettingsEditor::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(qint64, minimum);
    QFETCH(bool, allowUnlimited);
    // QTEST compares the result with the column named "expected", so that column must be declared
    // with the very type the function returns.
    QTEST(ServerSettingsEditor::parseIntegerField(text, minimum, allowUnlimited), "expected");
}

// L() means the text is refused, while L(QStringList()) is a valid list with nothing in it. An
// empty field is allowed, so the two must not be mixed up.
void TestServerSettingsEditor::joinTargets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QStringList>>("expected");
    using L = std::optional<QStringList>;
    // The parts are U12, G3 and U12 once in upper case. The second U12 is dropped and the first
    // occurrence keeps its place, giving U12, G3.
    QTest::newRow("lower case and repeats") << QStringLiteral("u12, g3 U12") << L(QStringList{"U12", "G3"});
    QTest::newRow("empty") << QString() << L(QStringList());
    QTest::newRow("separators only") << QStringLiteral(" ,\n, ") << L(QStringList());
    QTest::newRow("new lines and tabs") << QStringLiteral("\nG1,,U2\tG1") << L(QStringList{"G1", "U2"});
    QTest::newRow("zero id") << QStringLiteral("U0") << L();
    // U1 alone would be fine, but one bad part refuses the whole text; no partial list comes back.
    QTest::newRow("leading zero") << QStringLiteral("U1 U01") << L();
    QTest::newRow("unknown kind") << QStringLiteral("X1") << L();
    QTest::newRow("letters after the id") << QStringLiteral("U1a") << L();
}

void TestServerSettingsEditor::joinTargets()
{
    QFETCH(QString, text);
    QTEST(ServerSettingsEditor::parseDefaultJoinTargets(text), "expected");
}

void TestServerSettingsEditor::fieldChecks_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    auto row = [](const char* name, const char* id, const char* text, bool accepted) {
        QTest::newRow(name) << QString::fromLatin1(id) << QString::fromLatin1(text) << accepted;
    };
    // The two jwt rows sit on either side of the minimum: 59 seconds is refused and 60 accepted.
    row("jwt 59", "jwtExpiresSeconds", "59", false);
    row("jwt 60", "jwtExpiresSeconds", "60", true);
    row("refresh 59", "jwtRefreshExpiresSeconds", "59", false);
    row("username 3", "minUsernameLength", "3", false);
    // Zero is not a way to say unlimited. The sticker size refuses 0 and takes -1, while the file
    // size further down accepts 0.
    row("sticker size 0", "maxStickerSize", "0", false);
    row("sticker size -1", "maxStickerSize", "-1", true);
    row("file size 0", "maxFileSize", "0", true);
    row("message length -1", "maxMessageLength", "-1", false);
    row("retention -1", "fileLastTime", "-1", false);
    row("retention 0", "fileLastTime", "0", true);
    row("smtp port empty", "smtpPort", "", false); // checked while email activation is off too
    // With the proxy off an empty count does no harm, because the save then sends 1 in its place.
    row("proxy count empty, proxy off", "proxyCount", "", true);
    row("server name blank", "serverName", "   ", false);
    row("join targets", "defaultJoinTargets", "U1 X1", false);
    row("rate limits array", "rateLimits", "[]", false);
    row("rate limits number", "rateLimits", "5", false);
    row("rate limits broken", "rateLimits", "{\"a\":", false);
    row("rate limits empty object", "rateLimits", "{}", true);
    // Blank text is valid here although it is not JSON; saving it sends null for the rate limits.
    row("rate limits empty text", "rateLimits", "  ", true);
}

void TestServerSettingsEditor::fieldChecks()
{
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QVERIFY(load());
    // The loaded form has to be valid first. Otherwise a refusal below could come from some other
    // field than the one the row changes.
    QVERIFY(editor->validate().isValid());
    QVERIFY(editor->setText(id, text));
    const ServerSettingsEditor::Validation result = editor->validate();
    QCOMPARE(result.isValid(), accepted);
    // The failing field must be listed under its own id, and an accepted one must not be listed at
    // all, so this checks both outcomes.
    QCOMPARE(result.fields.contains(id), !accepted);
    if (accepted) return;
    QVERIFY(!result.fields.value(id).isEmpty());
    // Rate limits have a message of their own; the other refused rows share the general one.
    QCOMPARE(result.message, id == QLatin1String("rateLimits")
                                 ? QStringLiteral("Rate limits must be valid JSON")
                                 : QStringLiteral("Please check the server settings form and try again."));
}

void TestServerSettingsEditor::invalidFormSendsNothing()
{
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    QVERIFY(editor->setText(QStringLiteral("serverName"), QString()));
    // Two fields are now wrong at once, to see which of the two messages is shown. "[1]" is
    // well-formed JSON, but it is an array and not an object.
    QVERIFY(editor->setText(QStringLiteral("rateLimits"), QStringLiteral("[1]")));
    QVERIFY(!runTask(editor->save()));
    // The JSON message wins over the general one; nothing is sent and nothing is lost.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("Rate limits must be valid JSON"));
    QVERIFY(settingsPaths(f->server()).isEmpty());
    QVERIFY(!editor->isSaving());
    QCOMPARE(editor->text(QStringLiteral("rateLimits")), QStringLiteral("[1]"));
}

void TestServerSettingsEditor::saveSendsTheFormInOrder()
{
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    // The edits are picked so that the value sent differs from the text typed: blanks are trimmed,
    // lower-case targets with a repeat are tidied, an empty count is replaced and a hexadecimal
    // number is converted.
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("  New name ")));
    QVERIFY(editor->setText(QStringLiteral("defaultJoinTargets"), QStringLiteral("u12, g3 U12")));
    QVERIFY(editor->setText(QStringLiteral("proxyCount"), QString())); // the proxy is off: 1 is sent
    QVERIFY(editor->setSwitch(QStringLiteral("featureForum"), false));
    QVERIFY(editor->setText(QStringLiteral("captchaSecret"), QStringLiteral(" s3 ")));
    QVERIFY(editor->setText(QStringLiteral("captchaSiteKey"), QStringLiteral(" site ")));
    QVERIFY(editor->setCaptchaProvider(QStringLiteral("turnstile")));
    // A token is typed and the clear switch turned on as well, to settle which of the two counts.
    QVERIFY(editor->setText(QStringLiteral("platformAuthSharedToken"), QStringLiteral("typed")));
    QVERIFY(editor->setSwitch(QStringLiteral("platformAuthTokenClear"), true));
    QVERIFY(editor->setText(QStringLiteral("rateLimits"), QStringLiteral("{}")));
    QVERIFY(editor->setText(QStringLiteral("maxFileSize"), QStringLiteral("0x10")));

    QVERIFY(runTask(editor->save()));
    // There is no e-mail request, since the e-mail switch was not changed. The query at the end is
    // the reload that makes the form show the server's values again.
    QCOMPARE(settingsPaths(f->server()), (QStringList{kUpdate, kCaptcha, kRate, kQuery}));

    const OvJson update = sentBodies(*f, kUpdate).first();
    // The key list is compared whole and in order, so a key that is added, dropped or moved fails
    // the test.
    const QStringList expectedKeys{"server_name",
                                   "captcha",
                                   "file_last_time",
                                   "groups_limit",
                                   "single_group_max_people",
                                   "max_file_size",
                                   "max_message_length",
                                   "max_sticker_packs_per_user",
                                   "max_stickers_per_pack",
                                   "daily_sticker_pack_creation_limit",
                                   "max_sticker_size",
                                   "smtp_host",
                                   "smtp_port",
                                   "smtp_use_ssl",
                                   "reverse_proxy_enabled",
                                   "proxy_count",
                                   "default_join_targets",
                                   "legacy_auth_enabled",
                                   "jwt_expires_seconds",
                                   "jwt_refresh_expires_seconds",
                                   "jwt_max_per_user",
                                   "min_group_name_length",
                                   "max_group_name_length",
                                   "min_username_length",
                                   "min_password_length",
                                   "max_sign_length",
                                   "max_introduction_length",
                                   "max_post_content_length",
                                   "max_avatar_size",
                                   "user_storage_quota",
                                   "max_user_storage_quota",
                                   "max_sticker_storage_quota",
                                   "file_download_mode",
                                   "media_features",
                                   "features",
                                   "allow_register",
                                   "external_auth_url",
                                   "platform_auth_enabled",
                                   "platform_auth_issuer",
                                   "platform_auth_allow_ips",
                                   "platform_auth_shared_token"};
    QCOMPARE(keysOf(update), expectedKeys);
    QVERIFY(update["server_name"] == OvJson("New name"));
    QVERIFY(update["default_join_targets"] == OvJson::array({"U12", "G3"}));
    QVERIFY(update["proxy_count"] == OvJson(1));
    // "0x10" was typed, which is 1 * 16 + 0 = 16, and it goes out as a number and not as text.
    QVERIFY(update["max_file_size"] == OvJson(16));
    QVERIFY(update["platform_auth_shared_token"] == OvJson("")); // clear wins over the typed token
    QVERIFY(update["features"]["forum"] == OvJson(false));

    const OvJson captcha = sentBodies(*f, kCaptcha).first();
    QCOMPARE(keysOf(captcha), (QStringList{"change_to", "captcha_provider", "captcha_site_key", "captcha_secret"}));
    QVERIFY(captcha["captcha_secret"] == OvJson(" s3 ")); // sent exactly as typed
    QVERIFY(captcha["captcha_site_key"] == OvJson("site"));
    QVERIFY(sentBodies(*f, kRate).first() == OvJson::parse(R"({"rate_limits": {}})"));

    // The saved switches are in force at once; the form is the server's again.
    QVERIFY(!FeatureFlags::instance().flags().forum);
    QCOMPARE(messages.last().first().toString(), QStringLiteral("Server settings updated"));
    QVERIFY(!editor->isSaving());
    QVERIFY(!editor->isDirty());
    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("New name"));
    // The secret that was typed is gone after the reload, so the empty field is the baseline for
    // the next save.
    QCOMPARE(editor->text(QStringLiteral("captchaSecret")), QString());

    // A new token is sent trimmed; an empty secret is left out and empty rate limits send null.
    f->server().clearRequests();
    // The first save cleared the token, so the server has none at this point.
    QVERIFY(!editor->platformTokenSet());
    QVERIFY(editor->setText(QStringLiteral("platformAuthSharedToken"), QStringLiteral(" tok ")));
    QVERIFY(editor->setText(QStringLiteral("rateLimits"), QString()));
    QVERIFY(runTask(editor->save()));
    // Just two fields were edited, yet the update, captcha and rate limits requests all go out.
    // The save does not skip a step because its fields are unchanged; the e-mail step is the
    // exception.
    QCOMPARE(settingsPaths(f->server()), (QStringList{kUpdate, kCaptcha, kRate, kQuery}));
    QVERIFY(!sentBodies(*f, kCaptcha).first().contains("captcha_secret"));
    QVERIFY(sentBodies(*f, kUpdate).first()["platform_auth_shared_token"] == OvJson("tok"));
    QVERIFY(sentBodies(*f, kRate).first() == OvJson::parse(R"({"rate_limits": null})"));
    QVERIFY(editor->platformTokenSet());
    const ServerSettingField* token = serverSettingsField(QStringLiteral("platformAuthSharedToken"));
    QCOMPARE(serverSettingHelpText(*token, AppLocalizations::forContext(), *editor),
             QStringLiteral("Configured. Leave blank to keep it unchanged."));

    // Unchanged form with the token kept: the token is left out.
    f->server().clearRequests();
    QVERIFY(runTask(editor->save()));
    // Leaving the key out is what keeps the token. An empty string, as in the first save, would
    // clear it.
    QVERIFY(!sentBodies(*f, kUpdate).first().contains("platform_auth_shared_token"));
}

// The rows pair what the server has stored with what the form asks for. The e-mail request is due
// when the switch changes, or when it stays on and a new password is typed.
void TestServerSettingsEditor::emailStep_data()
{
    QTest::addColumn<bool>("serverOn");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("body"); // empty: no e-mail request

    // The address loses its outer blanks but the password keeps them, so " app pw " must arrive
    // unchanged.
    QTest::newRow("turned on") << false << true << QStringLiteral(" app pw ")
                               << QByteArray(R"({"change_to":true,"verify_email":"ops@example.org",)"
                                             R"("email_password":" app pw "})");
    QTest::newRow("on, new password") << true << true << QStringLiteral("next")
                                      << QByteArray(R"({"change_to":true,"verify_email":"ops@example.org",)"
                                                    R"("email_password":"next"})");
    QTest::newRow("on, unchanged") << true << true << QString() << QByteArray();
    // Turning e-mail off sends the switch alone; the typed password must not appear in the body.
    QTest::newRow("turned off") << true << false << QStringLiteral("ignored") << QByteArray(R"({"change_to":false})");
    QTest::newRow("off, unchanged") << false << false << QString() << QByteArray();
}

void TestServerSettingsEditor::emailStep()
{
    QFETCH(bool, serverOn);
    QFETCH(bool, on);
    QFETCH(QString, password);
    QFETCH(QByteArray, body);
    f->server().info()["email_activate"] = serverOn;
    // The stored address matches the switch, so the rows that start with e-mail off also start
    // without an address.
    f->server().info()["verify_email"] = serverOn ? "ops@example.org" : "";
    QVERIFY(load());
    // In the unchanged rows this sets the value the switch already has and still returns true. The
    // result says that the edit was allowed, not that something changed.
    QVERIFY(editor->setSwitch(QStringLiteral("emailEnabled"), on));
    QVERIFY(editor->setText(QStringLiteral("verifyEmail"), QStringLiteral(" ops@example.org ")));
    QVERIFY(editor->setText(QStringLiteral("emailPassword"), password));

    QVERIFY(runTask(editor->save()));
    const QList<OvJson> sent = sentBodies(*f, kEmailVerifyPath);
    if (body.isEmpty()) {
        QVERIFY(sent.isEmpty());
        // Without an e-mail request the update leads; with one, the e-mail request has to come
        // before it, as the other branch checks.
        QCOMPARE(settingsPaths(f->server()).first(), kUpdate);
    } else {
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first() == OvJson::parse(body));
        QCOMPARE(settingsPaths(f->server()).first(), kEmailVerifyPath);
    }
    QCOMPARE(editor->switchValue(QStringLiteral("emailEnabled")), on); // as the server now stores it
}

void TestServerSettingsEditor::enablingEmailWithoutAddressStopsBeforeAnyRequest()
{
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    QSignalSpy saving(editor.get(), &ServerSettingsEditor::savingChanged);
    QVERIFY(editor->setSwitch(QStringLiteral("emailEnabled"), true));
    // The password is filled in, so the missing address is the reason for the refusal.
    QVERIFY(editor->setText(QStringLiteral("emailPassword"), QStringLiteral("pw")));
    QVERIFY(!runTask(editor->save()));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(),
             QStringLiteral("Enabling email verification requires a verification email and an email password."));
    QVERIFY(settingsPaths(f->server()).isEmpty());
    QVERIFY(!editor->isSaving());
    // Saving was switched on and off again, so this check happens inside a save that has already
    // begun. The early exit has to release the form too, or it would stay read-only.
    QCOMPARE(saving.size(), 2);
    QVERIFY(editor->isDirty());
}

// Each row refuses one step. The expected list runs up to and including that step, so row by row
// it grows by one path. The first two steps share one message.
void TestServerSettingsEditor::refusalStopsTheLaterSteps_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message");
    QTest::newRow("email") << kEmailVerifyPath << QStringList{kEmailVerifyPath}
                           << QStringLiteral("Failed to update server settings");
    QTest::newRow("update") << kUpdate << QStringList{kEmailVerifyPath, kUpdate}
                            << QStringLiteral("Failed to update server settings");
    QTest::newRow("captcha") << kCaptcha << QStringList{kEmailVerifyPath, kUpdate, kCaptcha}
                             << QStringLiteral("Failed to update captcha settings");
    QTest::newRow("rate limits") << kRate << QStringList{kEmailVerifyPath, kUpdate, kCaptcha, kRate}
                                 << QStringLiteral("Failed to update rate limits");
}

void TestServerSettingsEditor::refusalStopsTheLaterSteps()
{
    QFETCH(QString, refused);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    // E-mail is turned on with an address and a password so that all four requests are due;
    // otherwise the e-mail row would have nothing to refuse.
    QVERIFY(editor->setSwitch(QStringLiteral("emailEnabled"), true));
    QVERIFY(editor->setText(QStringLiteral("verifyEmail"), QStringLiteral("ops@example.org")));
    QVERIFY(editor->setText(QStringLiteral("emailPassword"), QStringLiteral("pw")));
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("Renamed")));

    // No reply at all, also to the client's second try.
    TestServer::Fault refusal;
    refusal.dropConnection = true;
    // More than the client's tries for one request, so no retry gets through and rescues the save.
    refusal.times = 5;
    f->server().injectFault(refused, refusal);
    QVERIFY(!runTask(editor->save()));
    QStringList seen = settingsPaths(f->server());
    // With the e-mail step refused, for example, two tries leave the path in the list twice, and
    // this brings it back to one.
    seen.removeDuplicates(); // the client tries a dropped request again
    QCOMPARE(seen, sent);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), message);
    // The page keeps the edited values and its baseline from the last load.
    QVERIFY(!editor->isSaving());
    QVERIFY(editor->isDirty());
    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("Renamed"));
    QCOMPARE(editor->text(QStringLiteral("emailPassword")), QStringLiteral("pw"));

    // A second save runs every step again.
    f->server().clearFaults();
    f->server().clearRequests();
    QVERIFY(runTask(editor->save()));
    // The e-mail request goes out again even in the rows where it got through the first time. The
    // failed save did not reload, so the form still has the old baseline and the typed password.
    QCOMPARE(settingsPaths(f->server()), (QStringList{kEmailVerifyPath, kUpdate, kCaptcha, kRate, kQuery}));
    QVERIFY(!editor->isDirty());
}

void TestServerSettingsEditor::formIsReadOnlyWhileSaving()
{
    QVERIFY(load());
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("Slow")));
    TestServer::Fault slow;
    // The delay holds the update open long enough for the checks below to run in the middle of the
    // save.
    slow.delayMs = 300;
    f->server().injectFault(kUpdate, slow);

    // The task starts at the call and runs up to its first wait, so the editor is already saving
    // before anything awaits it.
    QCoro::Task<bool> running = editor->save();
    QVERIFY(editor->isSaving());
    QVERIFY(!editor->setText(QStringLiteral("serverName"), QStringLiteral("Other")));
    QVERIFY(!editor->setSwitch(QStringLiteral("captcha"), true));
    QVERIFY(!editor->setUnlimited(QStringLiteral("maxFileSize"), true));
    QVERIFY(!editor->setCaptchaProvider(QStringLiteral("hcaptcha")));
    QVERIFY(!editor->setFileDownloadMode(QStringLiteral("proxy")));
    QVERIFY(!editor->undo());
    // A load or a second save during a save gives up with false and must not disturb the one that
    // is running.
    QVERIFY(!runTask(editor->load()));
    QVERIFY(!runTask(editor->save()));
    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("Slow"));

    // The task can be awaited once and not copied, so it is moved into runTask. The first save
    // still has to succeed after all the refused calls.
    QVERIFY(runTask(std::move(running)));
    // A single update shows that the refused second save sent nothing, and the single query below
    // shows the same for the refused load.
    QCOMPARE(f->server().requestCount(kUpdate), 1);
    QCOMPARE(f->server().requestCount(kQuery), 1); // only the reload after the save
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("Editable again")));
}

void TestServerSettingsEditor::lateReplyAfterTheEditorIsGoneIsDropped()
{
    QVERIFY(load());
    TestServer::Fault slow;
    slow.delayMs = 200;
    f->server().injectFault(kUpdate, slow);
    QCoro::Task<bool> running = editor->save();
    // The editor is destroyed while the update is still waiting for its reply. The task lives on
    // in this function and must end with false without using the editor that is gone.
    editor.reset();
    QVERIFY(!runTask(std::move(running)));
    // Nothing after the pending step goes out.
    QCOMPARE(settingsPaths(f->server()), QStringList{kUpdate});
}

// The server answers the update with a document the reader refuses (a strict
// field of the wrong type): the save fails like a refusal and sends nothing more.
void TestServerSettingsEditor::unreadableStoredSettingsFailTheSave()
{
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    QVERIFY(editor->setText(QStringLiteral("serverName"), QStringLiteral("Renamed")));
    // The handler answers in place of the server's normal update. The request itself succeeds;
    // what fails is reading "yes" where the reader wants another type.
    f->server().onEnvelope(kUpdate, [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::bare(R"({"captcha":"yes"})");
    });
    f->server().clearRequests();
    QVERIFY(!runTask(editor->save()));
    // The captcha and rate limits requests would come next, and so would the reload, so a list
    // with just the update shows that the save stopped there.
    QCOMPARE(settingsPaths(f->server()), QStringList{kUpdate});
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("Failed to update server settings"));
    QVERIFY(!editor->isSaving());
    QVERIFY(editor->isDirty());
    QCOMPARE(editor->text(QStringLiteral("serverName")), QStringLiteral("Renamed"));
}

void TestServerSettingsEditor::failedLoadIsReportedOnlyWhenAsked()
{
    QVERIFY(load());
    QSignalSpy messages(editor.get(), &ServerSettingsEditor::message);
    TestServer::Fault refusal;
    refusal.dropConnection = true;
    // High enough to cover both failing loads below together with the client's retries.
    refusal.times = 10;
    f->server().injectFault(kQuery, refusal);

    QVERIFY(!runTask(editor->load()));
    QVERIFY(messages.isEmpty());
    // A failed load also gives up what was loaded before. There is no baseline left, which is why
    // undo returns false as well.
    QVERIFY(!editor->isLoaded());
    QVERIFY(!editor->isLoading());
    QVERIFY(!editor->undo());

    // Passing true asks for the message; the load above without it failed silently.
    QVERIFY(!runTask(editor->load(true)));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("Failed to load server settings"));
    f->server().clearFaults();
    QVERIFY(runTask(editor->load(true))); // Retry
    // Still the one message from the failed try: a load that succeeds reports nothing, even when
    // asked to report.
    QCOMPARE(messages.size(), 1);
}

// The editor was made in init() while root was signed in. The account is therefore checked when
// load or save is called, not once when the editor is created.
void TestServerSettingsEditor::onlyRootLoadsOrSaves()
{
    QVERIFY(f->server().addUser(QStringLiteral("staff"), QStringLiteral("staff-pw"), QStringLiteral("admin")) > 0);
    QVERIFY(signInAs(QStringLiteral("staff"), QStringLiteral("staff-pw")));
    QVERIFY(!ServerSettingsEditor::canManageServer());
    f->server().clearRequests();
    // Reporting is asked for here, yet the result is a plain false.
    QVERIFY(!runTask(editor->load(true)));
    QVERIFY(!runTask(editor->save()));
    QVERIFY(!editor->isLoaded());
    // The refusal happens on the client: neither call reached any of the settings paths.
    QVERIFY(settingsPaths(f->server()).isEmpty());
}

// The class is declared in a source file and uses Q_OBJECT, so its moc output has to be included
// below, after the class is complete.
ORVANE_TEST_MAIN(TestServerSettingsEditor)
#include "tst_features_server_settings_editor.moc"
