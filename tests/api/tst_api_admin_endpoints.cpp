// The administration and storage wrappers against the local test server: the
// keys each request carries and their order, the result on success, on an
// error reply and when no reply comes, the settings update's fixed key order,
// the account list and the role rules the server enforces.
#include "api/ov_api_client.h"
#include "support/endpoint_round_trip.h"
#include "support/test_registry.h"

#include <QTest>

using endpoint_test::EndpointFixture;
using endpoint_test::outcome;

namespace {

// A row of adminCalls() names here the account whose call must succeed. uidOf() turns it into one
// of the fixture's uids, and roundTrip() acts as that account for the success pass and again for
// the pass without a reply.
enum class Actor { Root, Admin, User };

// One row of the round trip: a call, the account allowed to make it, the body it must send and the
// three results it must give. Results are compared as short texts, so wrappers with different
// return types fit in one table. The name doubles as the QTest row name.
struct AdminCall {
    const char* name;
    QString path;
    Actor actor; // who succeeds
    const char*
        body; // the endpoint's keys as compact JSON ($target, $userFile, $targetFile filled in); null: not checked here
    QString success;    // the result, described
    // The failure text follows the wrapper's return type: a bool gives "false", an optional gives
    // "null", and a plain list gives "list:0". The storage call differs: the error object reaches
    // the caller as a map, so its row expects "error:RATE_LIMITED".
    QString error;      // ... on an error reply
    QString noReply;    // ... when the connection closes without a reply
    bool serverRefuses; // any user may call it: the error reply is staged instead of asked of an ordinary user
    // Takes the fixture as a parameter instead of capturing one, because the table outlives every
    // fixture. It reads f.actor when it runs, so the same function serves the allowed account and
    // the refused one in turn.
    std::function<QString(EndpointFixture&)> run;
};

// Joins the length of the user list with the pagination values the reply stated, so a page whose
// list and totals disagree shows up in one comparison. With the five seeded accounts it gives
// "users:5 page:1 total:5 pages:1 more:false". Each arg() fills the lowest marker left, so the
// calls must stay in the order of the text.
QString describeUsers(const std::optional<UserManageResult>& result)
{
    if (!result) return QStringLiteral("null");
    const auto& p = result->pagination;
    return QStringLiteral("users:%1 page:%2 total:%3 pages:%4 more:%5")
        .arg(result->users.size())
        .arg(p.page)
        .arg(p.total)
        .arg(p.totalPages)
        .arg(p.hasMore ? QStringLiteral("true") : QStringLiteral("false"));
}

// A document without a server name still gives a text that starts with "config:", so a
// configuration made of defaults cannot be mistaken for "null", the text for no document.
// settingsReplies() depends on that difference.
QString describeConfig(const std::optional<OvServerConfig>& config)
{
    return config ? QStringLiteral("config:") + config->serverName : QStringLiteral("null");
}

using endpoint_test::describeBool;

// Takes an optional so that it serves both kinds of listing. getUserFiles() returns a plain list,
// which converts to a filled optional; its failures therefore read "list:0" and not "null".
QString describeFiles(const std::optional<QList<OvJson>>& files)
{
    return files ? endpoint_test::describeCount(*files) : QStringLiteral("null");
}

// The first bytes of a PNG file.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000");

// The settings an editor holds after reading a server document and changing a few.
OvServerSettingsUpdate editedSettings()
{
    // Two optional fields stay unset here, proxyCount and platformAuthSharedToken, because their
    // presence decides whether their keys are sent. Tests that need them set them on their own
    // copy. Fields not assigned below keep the struct's defaults, and their keys are sent all the
    // same.
    OvServerSettingsUpdate s;
    s.serverName = QStringLiteral("Harbour Chat");
    s.fileLastTime = 30;
    s.groupsLimit = 100;
    s.singleGroupMaxPeople = 500;
    s.maxFileSize = 52428800;
    s.maxMessageLength = 4096;
    s.smtpHost = QStringLiteral("smtp.orvane.test");
    s.smtpPort = 465;
    s.smtpUseSsl = true;
    s.defaultJoinTargets = {QStringLiteral("G1"), QStringLiteral("F2")};
    s.legacyAuthEnabled = true;
    s.jwtExpiresSeconds = 3600;
    s.jwtRefreshExpiresSeconds = 2592000;
    s.jwtMaxPerUser = 10;
    s.maxSignLength = 100;
    s.maxIntroductionLength = 500;
    s.maxPostContentLength = 20000;
    s.maxAvatarSize = 5242880;
    s.userStorageQuota = 1073741824;
    // This value is above the 32-bit range, hence the LL suffix. settingsUpdateKeyOrder() looks
    // for exactly this number in the request body, which would catch a narrowing on the way.
    s.maxUserStorageQuota = 10737418240LL;
    s.maxStickerStorageQuota = 104857600;
    s.fileDownloadMode = QStringLiteral("direct");
    s.features.forum = false;
    s.externalAuthUrl = QStringLiteral("https://id.orvane.test");
    s.platformAuthIssuer = QStringLiteral("orvane-id");
    s.platformAuthAllowIps = QStringLiteral("127.0.0.1");
    return s;
}

// The table behind roundTrip(). The order of the rows has no meaning, since each runs on a server
// of its own, but within a row the body text must list the keys in the order the wrapper writes
// them.
const QList<AdminCall>& adminCalls()
{
    // Built on the first call and kept until the program ends, so the reference returned here and
    // the row names handed to QTest stay valid for the whole run.
    static const QList<AdminCall> calls = {
        {"manageListUsers", "/auth/manage/list", Actor::Admin, R"({"page":1,"page_size":50})",
         "users:5 page:1 total:5 pages:1 more:false", "null", "null", false,
         [](EndpointFixture& f) {
             // Only the page number is passed; the page_size of 50 in the expected body comes from
             // the wrapper. The template argument names the type the call delivers, which the
             // describing function then receives.
             return outcome<std::optional<UserManageResult>>(
                 OvApiClient::instance().admin().manageListUsers(f.actor, f.password, 1), describeUsers);
         }},
        {"manageDeleteUser", "/auth/manage/delete", Actor::Admin, R"({"change_uid":$target})", "true", "false", "false",
         false,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().admin().manageDeleteUser(f.actor, f.password, f.target),
                                  describeBool);
         }},
        {"manageBanUser", "/auth/manage/ban", Actor::Admin, R"({"change_uid":$target})", "true", "false", "false",
         false,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().admin().manageBanUser(f.actor, f.password, f.target),
                                  describeBool);
         }},
        {"manageChangeAuth", "/auth/change_auth", Actor::Root, R"({"change_uid":$target,"new_auth":"admin"})", "true",
         "false", "false", false,
         [](EndpointFixture& f) {
             // The row uses root because granting "admin" is refused to an administrator, as
             // roleRules() shows. An administrator may still send the role "user", which
             // accountLifecycle() uses to lift a ban.
             return outcome<bool>(OvApiClient::instance().admin().manageChangeAuth(f.actor, f.password, f.target,
                                                                                   QStringLiteral("admin")),
                                  describeBool);
         }},
        {"manageUpdateUser", "/auth/manage/update", Actor::Admin,
         R"({"change_uid":$target,"username":"david","target_password":"n3w secret","email":"david@orvane.test","sign":"Sailing","introduction":"Harbour master"})",
         "true", "false", "false", false,
         [](EndpointFixture& f) {
             // Every text is set, so the body shows the place of each key. newPassword travels as
             // target_password, between username and email, and its key is dropped when no new
             // password is given, as optionalAccountKeys() checks.
             OvManagedUserUpdate update;
             update.targetUid = f.target;
             update.username = QStringLiteral("david");
             update.newPassword = QStringLiteral("n3w secret");
             update.email = QStringLiteral("david@orvane.test");
             update.sign = QStringLiteral("Sailing");
             update.introduction = QStringLiteral("Harbour master");
             return outcome<bool>(OvApiClient::instance().admin().manageUpdateUser(f.actor, f.password, update),
                                  describeBool);
         }},
        {"manageCreateUser", "/auth/manage/create", Actor::Admin,
         R"({"username":"erin","target_password":"erin pw 1","new_auth":"user","email":"erin@orvane.test","sign":"New here","introduction":"Night shift"})",
         "true", "false", "false", false,
         [](EndpointFixture& f) {
             // No role is assigned, yet the expected body has "new_auth":"user": that is the
             // struct's default, and it is sent explicitly.
             OvManagedUserCreate account;
             account.username = QStringLiteral("erin");
             account.password = QStringLiteral("erin pw 1");
             account.email = QStringLiteral("erin@orvane.test");
             account.sign = QStringLiteral("New here");
             account.introduction = QStringLiteral("Night shift");
             return outcome<bool>(OvApiClient::instance().admin().manageCreateUser(f.actor, f.password, account),
                                  describeBool);
         }},
        {"adminGetAllFiles", "/file/admin_get_all_files", Actor::Admin, "{}", "list:11", "null", "null", false,
         [](EndpointFixture& f) {
             // Without a uid the body is empty and the listing covers all accounts, 11 files in
             // the seeded store. The next row passes the target's uid, which adds target_uid and
             // narrows the list to 2.
             return outcome<std::optional<QList<OvJson>>>(
                 OvApiClient::instance().admin().adminGetAllFiles(f.actor, f.password, std::nullopt), describeFiles);
         }},
        {"adminGetAllFiles of one user", "/file/admin_get_all_files", Actor::Admin, R"({"target_uid":$target})",
         "list:2", "null", "null", false,
         [](EndpointFixture& f) {
             return outcome<std::optional<QList<OvJson>>>(
                 OvApiClient::instance().admin().adminGetAllFiles(f.actor, f.password, f.target), describeFiles);
         }},
        {"adminForceDeleteFile", "/file/admin_force_delete_file", Actor::Admin, R"({"hash":"$targetFile"})", "true",
         "false", "false", false,
         [](EndpointFixture& f) {
             // The hash is known only after learnFileHashes() has run on this fixture. The same
             // entry fills $targetFile in the expected body, so the call and the expectation
             // cannot drift apart.
             return outcome<bool>(
                 OvApiClient::instance().admin().adminForceDeleteFile(f.actor, f.password, f.known.value("targetFile")),
                 describeBool);
         }},
        {"queryServerSettings", "/auth/server_settings/query", Actor::Root, "{}", "config:Orvane Test Server", "null",
         "null", false,
         [](EndpointFixture& f) {
             return outcome<std::optional<OvServerConfig>>(
                 OvApiClient::instance().admin().queryServerSettings(f.actor, f.password), describeConfig);
         }},
        {"updateServerSettings", "/auth/server_settings/update", Actor::Root, nullptr, "config:Harbour Chat", "null",
         "null", false,
         [](EndpointFixture& f) {
             // The row has no body text because the update's keys are checked in
             // settingsUpdateKeyOrder(). The success text holds the name from editedSettings(),
             // not the seeded "Orvane Test Server", so it shows that the reply reflects the
             // change.
             return outcome<std::optional<OvServerConfig>>(
                 OvApiClient::instance().admin().updateServerSettings(f.actor, f.password, editedSettings()),
                 describeConfig);
         }},
        {"changeRateLimits", "/auth/change_rate_limits", Actor::Root,
         R"({"rate_limits":{"message_send":30,"login":5}})", "true", "false", "false", false,
         [](EndpointFixture& f) {
             // The keys must reach the body in the order they are inserted here, message_send
             // before login. Sorted keys would come out the other way round and fail the
             // comparison.
             OvJson limits = OvJson::object();
             limits["message_send"] = 30;
             limits["login"] = 5;
             return outcome<bool>(OvApiClient::instance().admin().changeRateLimits(f.actor, f.password, limits),
                                  describeBool);
         }},
        {"changeRateLimits without limits", "/auth/change_rate_limits", Actor::Root, R"({"rate_limits":null})", "true",
         "false", "false", false,
         [](EndpointFixture& f) {
             // No limits are sent as an explicit null. The key stays in the body, unlike the
             // optional keys of the captcha and e-mail calls, which are left out.
             return outcome<bool>(OvApiClient::instance().admin().changeRateLimits(f.actor, f.password, std::nullopt),
                                  describeBool);
         }},
        {"changeCaptcha with keys", "/auth/change_captcha", Actor::Root,
         R"({"change_to":true,"captcha_provider":"turnstile","captcha_site_key":"0x4AAA-site","captcha_secret":"0x4AAA-secret"})",
         "true", "false", "false", false,
         [](EndpointFixture& f) {
             // The secret comes before the site key in the argument list but after it in the body.
             // Both are plain strings, so swapping them would compile; the two different values in
             // the expected body are what reveals it.
             return outcome<bool>(OvApiClient::instance().admin().changeCaptcha(
                                      f.actor, f.password, true, QStringLiteral("turnstile"),
                                      QStringLiteral("0x4AAA-secret"), QStringLiteral("0x4AAA-site")),
                                  describeBool);
         }},
        {"changeCaptcha without keys", "/auth/change_captcha", Actor::Root,
         R"({"change_to":false,"captcha_provider":"image"})", "true", "false", "false", false,
         [](EndpointFixture& f) {
             // With neither key given, both disappear from the body instead of being sent as null
             // or as empty text.
             return outcome<bool>(OvApiClient::instance().admin().changeCaptcha(
                                      f.actor, f.password, false, QStringLiteral("image"), std::nullopt, std::nullopt),
                                  describeBool);
         }},
        {"changeEmailVerify on", "/auth/change_email_verify", Actor::Root,
         R"({"change_to":true,"verify_email":"noreply@orvane.test","email_password":"smtp pass"})", "true", "false",
         "false", false,
         [](EndpointFixture& f) {
             return outcome<bool>(
                 OvApiClient::instance().admin().changeEmailVerify(
                     f.actor, f.password, true, QStringLiteral("noreply@orvane.test"), QStringLiteral("smtp pass")),
                 describeBool);
         }},
        {"changeEmailVerify off", "/auth/change_email_verify", Actor::Root, R"({"change_to":false})", "true", "false",
         "false", false,
         [](EndpointFixture& f) {
             // The address and the password are left to their default arguments, and the body then
             // holds change_to alone.
             return outcome<bool>(OvApiClient::instance().admin().changeEmailVerify(f.actor, f.password, false),
                                  describeBool);
         }},
        {"uploadDefaultAvatar", "/avatar/upload_default_avatar", Actor::Admin,
         R"({"type":"forum","pic":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAA="})", "true", "false", "false", false,
         [](EndpointFixture& f) {
             // The image is passed as raw bytes and the wrapper encodes it. The 29 bytes of kPng
             // become the 40 base64 characters in the expected "pic", the last of them padding.
             return outcome<bool>(OvApiClient::instance().admin().uploadDefaultAvatar(f.actor, f.password,
                                                                                      QStringLiteral("forum"), kPng),
                                  describeBool);
         }},
        {"getStorageInfo", "/file/get_storage_info", Actor::User, "{}", "map", "error:RATE_LIMITED", "null", true,
         [](EndpointFixture& f) {
             return outcome<std::optional<OvJson>>(OvApiClient::instance().admin().getStorageInfo(f.actor, f.password),
                                                   endpoint_test::describeMap);
         }},
        {"getUserFiles", "/file/get_user_files", Actor::User, "{}", "list:3", "list:0", "list:0", true,
         [](EndpointFixture& f) {
             // The wrapper returns a plain list, so an error reply and a lost connection both
             // arrive as an empty one. A caller cannot tell either from a user without files.
             return outcome<QList<OvJson>>(OvApiClient::instance().admin().getUserFiles(f.actor, f.password),
                                           describeFiles);
         }},
        {"deleteFile", "/file/delete_file", Actor::User, R"({"hash":"$userFile"})", "true", "false", "false", false,
         [](EndpointFixture& f) {
             // Any user may call this, but only for a file of their own, so the error pass needs
             // no staged reply: the fixture's other account asks for the same hash and the server
             // refuses it.
             return outcome<bool>(
                 OvApiClient::instance().admin().deleteFile(f.actor, f.password, f.known.value("userFile")),
                 describeBool);
         }},
        {"dereferenceFile", "/file/dereference_file", Actor::User, R"({"hash":"$userFile"})", "true", "false", "false",
         false,
         [](EndpointFixture& f) {
             return outcome<bool>(
                 OvApiClient::instance().admin().dereferenceFile(f.actor, f.password, f.known.value("userFile")),
                 describeBool);
         }},
    };
    return calls;
}

// Maps a row's actor to the uid the fixture's server gave that account. The uids exist only after
// f.start(), so this cannot be worked out while the table is built.
qint64 uidOf(const EndpointFixture& f, Actor actor)
{
    switch (actor) {
    case Actor::Root:
        return f.root;
    case Actor::Admin:
        return f.admin;
    case Actor::User:
        return f.user;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when an enumerator is added without a case.
    return 0;
}

// Learns the hashes of the seeded files from root's listing: "userFile" is the
// user's notes, "targetFile" those of the target account.
bool learnFileHashes(EndpointFixture& f)
{
    // The fixture is left acting as root. Callers must call actAs() again before the request they
    // want to test, or it runs with root's rights.
    f.actAs(f.root);
    // A failed listing turns into an empty list here. The loop then finds nothing and the function
    // returns false, so the caller's QVERIFY stops the test at this point and not later on an
    // empty hash.
    const QList<OvJson> files =
        ApiTestEnvironment::wait(OvApiClient::instance().admin().adminGetAllFiles(f.root, f.password, {}))
            .value_or(QList<OvJson>{});
    for (const OvJson& file : files) {
        const qint64 owner = file.value("uid", qint64(0));
        const QString name = jsonString(file, "file_name").value_or(QString());
        const QString hash = jsonString(file, "hash").value_or(QString());
        // Both the owner and the ending of the name must match. The owner alone is not enough,
        // since an account has several files, and neither is the name, since notes exist for more
        // than one account.
        if (owner == f.user && name.endsWith(u"-notes.txt")) f.known.insert(QStringLiteral("userFile"), hash);
        if (owner == f.target && name.endsWith(u"-notes.txt")) f.known.insert(QStringLiteral("targetFile"), hash);
    }
    return f.known.contains(QStringLiteral("userFile")) && f.known.contains(QStringLiteral("targetFile"));
}

// Puts the values of the running server into a row's body text. $target stands unquoted in the
// rows, so a uid of 4 gives {"change_uid":4}, a JSON number, while the hashes land inside the
// quotes already there.
QString filledIn(QString text, const EndpointFixture& f)
{
    text.replace(QStringLiteral("$userFile"), f.known.value(QStringLiteral("userFile")));
    // The longer marker must be replaced before $target, which is its beginning. The other way
    // round, a uid of 4 would turn "$targetFile" into "4File" and no hash would be filled in.
    text.replace(QStringLiteral("$targetFile"), f.known.value(QStringLiteral("targetFile")));
    text.replace(QStringLiteral("$target"), QString::number(f.target));
    return text;
}

// Every key of a settings update in its place.
const QStringList kAllSettingKeys = {"server_name",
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

} // namespace

// QTest runs each _data slot before its test and then calls the test once per row. Every test
// builds its own EndpointFixture, so accounts, files and settings changed by one row do not reach
// the next. The client is shared through OvApiClient::instance(), which is why each test chooses
// its account with actAs() before calling.
class TestAdminEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void settingsUpdateKeyOrder_data();
    void settingsUpdateKeyOrder();
    void sharedTokenKeptReplacedOrCleared();
    void settingsReplies_data();
    void settingsReplies();
    void accountListPages();
    void accountListUnreadable_data();
    void accountListUnreadable();
    void accountLifecycle();
    void roleRules_data();
    void roleRules();
    void rateLimitShapes_data();
    void rateLimitShapes();
    void optionalAccountKeys_data();
    void optionalAccountKeys();
    void storageFollowsTheFileStore();
};

void TestAdminEndpoints::roundTrip_data()
{
    QTest::addColumn<int>("index");
    // The column carries the index and not the row itself, since a QTest column needs a type known
    // to Qt's meta-type system and AdminCall is not registered with it.
    for (int i = 0; i < adminCalls().size(); ++i)
        QTest::newRow(adminCalls()[i].name) << i;
}

// Runs one row three times on the same server: as the allowed account, as a refused one, and with
// the connection closed before a reply. Success has to come first because it needs the seeded
// state; after manageDeleteUser, for example, the target account is gone. The later passes expect
// failure, so they do not need it back.
void TestAdminEndpoints::roundTrip()
{
    QFETCH(int, index);
    const AdminCall& call = adminCalls()[index];
    EndpointFixture f;
    QVERIFY(f.start());
    QVERIFY(learnFileHashes(f));

    // Success, with the endpoint's keys in their order.
    f.actAs(uidOf(f, call.actor));
    QCOMPARE(call.run(f), call.success);
    // Both sides are compared as text, which makes the order of the keys part of the check. The
    // expected text leaves out the uid and password that every call is given and holds the
    // endpoint's own keys.
    if (call.body) QCOMPARE(dumpJson(f.lastEndpointBody(call.path)), filledIn(QString::fromUtf8(call.body), f));

    // An error reply.
    if (call.serverRefuses)
        f.refuse(call.path);
    else
        f.actAs(f.other);
    QCOMPARE(call.run(f), call.error);
    // A refusal arrives with HTTP status 200. The wrapper therefore has to find the failure in the
    // body; looking at the status would report success.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 200);

    // No reply at all.
    f.actAs(uidOf(f, call.actor));
    // For rows with a staged refusal this has to win over it. getStorageInfo shows the difference:
    // "error:RATE_LIMITED" in the pass before, "null" in this one.
    f.dropReplies(call.path);
    QCOMPARE(call.run(f), call.noReply);
    // A status of 0 on the recorded request means that it reached the server and was left
    // unanswered, so the result above comes from a missing reply and not from a request that was
    // never sent.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 0);
}

// The full list has 41 keys, two of them optional: without both there are 39, with the proxy count
// 40, with the token as well 41. The numbers are written out so that a key added to the list or
// lost from it does not go unnoticed.
void TestAdminEndpoints::settingsUpdateKeyOrder_data()
{
    QTest::addColumn<bool>("withProxyCount");
    QTest::addColumn<bool>("clearToken");
    QTest::addColumn<int>("keyCount");
    QTest::newRow("neither proxy count nor token") << false << false << 39;
    QTest::newRow("the editor's save: proxy count, token kept") << true << false << 40;
    QTest::newRow("clearing the token") << true << true << 41;
}

void TestAdminEndpoints::settingsUpdateKeyOrder()
{
    QFETCH(bool, withProxyCount);
    QFETCH(bool, clearToken);
    QFETCH(int, keyCount);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.root);

    OvServerSettingsUpdate settings = editedSettings();
    if (withProxyCount) settings.proxyCount = 1;
    // Assigning an empty string fills the optional, so the key is sent with empty text. Leaving
    // the optional without a value would drop the key, which means something else to the server.
    if (clearToken) settings.platformAuthSharedToken = QString();
    // The wait gives a result that can itself hold a failure, and value() takes the optional
    // document out of it. The optional is empty when the reply was readable but not a settings
    // document.
    const std::optional<OvServerConfig> saved =
        ApiTestEnvironment::wait(OvApiClient::instance().admin().updateServerSettings(f.root, f.password, settings))
            .value();
    QVERIFY(saved);

    const OvJson body = f.lastEndpointBody(QStringLiteral("/auth/server_settings/update"));
    // Starts from the full list and takes out the absent keys, so the remaining ones must keep
    // their relative order. A key that moved fails here even when the count is right.
    QStringList expected = kAllSettingKeys;
    if (!withProxyCount) expected.removeAll(QStringLiteral("proxy_count"));
    if (!clearToken) expected.removeAll(QStringLiteral("platform_auth_shared_token"));
    QCOMPARE(endpoint_test::keyList(body), expected);
    QCOMPARE(int(body.size()), keyCount);
    QVERIFY(body["max_user_storage_quota"] == OvJson(10737418240LL));
    QVERIFY(body["smtp_use_ssl"] == OvJson(true));
    QCOMPARE(dumpJson(body["default_join_targets"]), QStringLiteral(R"(["G1","F2"])"));
    // The expected object comes from the struct's own toJson(), so this checks that the features
    // are passed on unchanged, not which keys they have.
    QCOMPARE(dumpJson(body["features"]), dumpJson(settings.features.toJson()));
    if (clearToken) QVERIFY(body["platform_auth_shared_token"] == OvJson(""));

    // The reply is the stored document, read like the information document.
    QCOMPARE(saved->serverName, QStringLiteral("Harbour Chat"));
    QCOMPARE(saved->maxFileSize, std::optional<qint64>(52428800));
    QCOMPARE(saved->smtpHost, std::optional<QString>(QStringLiteral("smtp.orvane.test")));
    // When proxy_count was not sent, the stored document has none either, and it reads as no value
    // rather than as 0.
    QCOMPARE(saved->proxyCount, withProxyCount ? std::optional<qint64>(1) : std::nullopt);
    QVERIFY(!saved->features.forum);
    // Asks again with a separate request. The update's reply alone could be an echo of what was
    // sent; this shows that the server stored it.
    const std::optional<OvServerConfig> queried =
        ApiTestEnvironment::wait(OvApiClient::instance().admin().queryServerSettings(f.root, f.password)).value();
    QVERIFY(queried);
    QCOMPARE(queried->serverName, QStringLiteral("Harbour Chat"));
    QCOMPARE(queried->defaultJoinTargets, settings.defaultJoinTargets);
}

// Three saves on one server, each building on the token state the one before left: a text sets the
// token, no value keeps it, an empty text clears it. The middle save means something only because
// a token is already stored. Replies do not show the token itself, just whether one is set.
void TestAdminEndpoints::sharedTokenKeptReplacedOrCleared()
{
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.root);
    auto& client = OvApiClient::instance();
    OvServerSettingsUpdate settings = editedSettings();
    settings.proxyCount = 1;

    settings.platformAuthSharedToken = QStringLiteral("shared-secret-1");
    auto saved = ApiTestEnvironment::wait(client.admin().updateServerSettings(f.root, f.password, settings)).value();
    QVERIFY(saved && saved->platformAuthSharedTokenSet);

    settings.platformAuthSharedToken.reset(); // no key: the stored token stays
    saved = ApiTestEnvironment::wait(client.admin().updateServerSettings(f.root, f.password, settings)).value();
    QVERIFY(saved && saved->platformAuthSharedTokenSet);

    settings.platformAuthSharedToken = QString(); // an empty text clears it
    saved = ApiTestEnvironment::wait(client.admin().updateServerSettings(f.root, f.password, settings)).value();
    QVERIFY(saved && !saved->platformAuthSharedTokenSet);
}

// The expected column holds the start of the outcome text. "null" stands for a reply that is not
// taken as settings, while "fails BAD_REPLY" stands for a document that was recognised but has a
// field of the wrong type.
void TestAdminEndpoints::settingsReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a settings document") << QByteArray(R"({"server_name":"Quay"})") << "config:Quay";
    // A refusal is not a document with every setting at its default.
    QTest::newRow("an error object") << QByteArray(R"({"error":"PERMISSION_DENIED","error_message":"no"})") << "null";
    QTest::newRow("a bare False") << QByteArray("False") << "null";
    // The transport's note capture already fails on it: the call has no reply.
    QTest::newRow("broken JSON") << QByteArray("{\"server_name\":") << "null";
    QTest::newRow("a strict field of the wrong type") << QByteArray(R"({"captcha":"yes"})") << "fails BAD_REPLY";
}

void TestAdminEndpoints::settingsReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.root);
    // The same reply is staged for the query and the update, since both must read it in the same
    // way.
    f.answer(QStringLiteral("/auth/server_settings/query"), reply);
    f.answer(QStringLiteral("/auth/server_settings/update"), reply);
    auto& client = OvApiClient::instance();
    const QString queried =
        outcome<std::optional<OvServerConfig>>(client.admin().queryServerSettings(f.root, f.password), describeConfig);
    const QString updated = outcome<std::optional<OvServerConfig>>(
        client.admin().updateServerSettings(f.root, f.password, editedSettings()), describeConfig);
    // Compares only as many characters as the expectation has. For "fails BAD_REPLY" these are the
    // first 15, so any detail that follows the error code does not matter. A shorter outcome is
    // returned whole by left() and still fails.
    QCOMPARE(queried.left(expected.size()), expected);
    QCOMPARE(updated.left(expected.size()), expected);
}

void TestAdminEndpoints::accountListPages()
{
    EndpointFixture f;
    QVERIFY(f.start());
    // The 48 new accounts and the five seeded ones make 53, which at 50 per page gives a full
    // first page and 3 on the second. The number is padded to two digits, from member00 to
    // member47.
    for (int i = 0; i < 48; ++i)
        QVERIFY(f.server().addUser(QStringLiteral("member%1").arg(i, 2, 10, QChar(u'0')), f.password) > 0);
    f.actAs(f.admin);
    auto& client = OvApiClient::instance();

    const auto first = ApiTestEnvironment::wait(client.admin().manageListUsers(f.admin, f.password, 1));
    QCOMPARE(describeUsers(first), QStringLiteral("users:50 page:1 total:53 pages:2 more:true"));
    // The reference points into the list held by first, which lives to the end of the test. The
    // comparison before it has already ended the test if there was no list, because the text would
    // then be "null".
    const UserProfile& root = first->users.first();
    // The profile keeps the uid as text although the server and the fixture use a number, hence
    // the conversion.
    QCOMPARE(root.uid, QString::number(f.root));
    QCOMPARE(root.username, QStringLiteral("rootadmin"));
    QCOMPARE(root.stat, QStringLiteral("root"));
    QCOMPARE(root.email, QStringLiteral("root@orvane.test"));
    QCOMPARE(root.avatarUrl,
             f.server().httpBaseUrl() + QStringLiteral("/avatar/get_avatar/user/") + QString::number(f.root));

    const auto second = ApiTestEnvironment::wait(client.admin().manageListUsers(f.admin, f.password, 2));
    QCOMPARE(describeUsers(second), QStringLiteral("users:3 page:2 total:53 pages:2 more:false"));
    // The recorded body belongs to the latest request, so this checks that the page number was
    // passed on as 2 with the page size unchanged.
    QCOMPARE(dumpJson(f.lastEndpointBody(QStringLiteral("/auth/manage/list"))),
             QStringLiteral(R"({"page":2,"page_size":50})"));
}

// Separates what the reader tolerates from what voids the whole list. A missing has_more counts as
// false and a total of 1.9 is cut to 1. A missing or wrongly typed part, a single bad user entry
// or a page number given as text yields no result at all, not a partial list.
void TestAdminEndpoints::accountListUnreadable_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("has_more missing, a fractional total")
        << QByteArray(R"({"users":[{"uid":7,"username":"quinn","stat":"user"}],)"
                      R"("pagination":{"page":1,"total":1.9,"total_pages":1}})")
        << "users:1 page:1 total:1 pages:1 more:false";
    QTest::newRow("pagination missing") << QByteArray(R"({"users":[]})") << "null";
    QTest::newRow("pagination not an object") << QByteArray(R"({"users":[],"pagination":3})") << "null";
    QTest::newRow("users missing") << QByteArray(R"({"pagination":{}})") << "null";
    QTest::newRow("a user that is not an object") << QByteArray(R"({"users":[5],"pagination":{}})") << "null";
    QTest::newRow("a user without a role")
        << QByteArray(R"({"users":[{"uid":7,"username":"quinn"}],"pagination":{}})") << "null";
    QTest::newRow("a page number in text") << QByteArray(R"({"users":[],"pagination":{"page":"2"}})") << "null";
    QTest::newRow("users not a list") << QByteArray(R"({"users":{},"pagination":{}})") << "null";
    QTest::newRow("a bare False") << QByteArray("False") << "null";
    QTest::newRow("broken JSON") << QByteArray("{\"users\":[") << "null";
}

void TestAdminEndpoints::accountListUnreadable()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.admin);
    f.answer(QStringLiteral("/auth/manage/list"), reply);
    QCOMPARE(describeUsers(
                 ApiTestEnvironment::wait(OvApiClient::instance().admin().manageListUsers(f.admin, f.password, 1))),
             expected);
}

// Takes one account through creation, renaming, ban, return and deletion. The steps depend on each
// other: the uid found after creation is used throughout, and the ban and its lifting are looked
// up under the new name.
void TestAdminEndpoints::accountLifecycle()
{
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.admin);
    auto& client = OvApiClient::instance();
    // Fetches the list anew on every call, so it reports the server's state at that moment. The
    // first page is enough, as six accounts fit well within 50. "no list" and "absent" are kept
    // apart so that a failed request does not pass for a deleted account.
    const auto statOf = [&](const QString& name) -> QString {
        const auto page = ApiTestEnvironment::wait(client.admin().manageListUsers(f.admin, f.password, 1));
        if (!page) return QStringLiteral("no list");
        for (const UserProfile& user : page->users) {
            if (user.username == name) return user.stat;
        }
        return QStringLiteral("absent");
    };

    OvManagedUserCreate account;
    account.username = QStringLiteral("frank");
    account.password = QStringLiteral("frank pw");
    QVERIFY(ApiTestEnvironment::wait(client.admin().manageCreateUser(f.admin, f.password, account)));
    QCOMPARE(statOf(QStringLiteral("frank")), QStringLiteral("user"));
    // The new account signs in with its password; its name is taken now.
    const ovtest::TestUser* frank = f.server().data().userByName(QStringLiteral("frank"));
    QVERIFY(frank && f.server().data().checkPassword(frank->uid, QStringLiteral("frank pw")));
    // The same account is sent a second time. The refusal can come only from the name, since this
    // very request succeeded a moment ago.
    QVERIFY(!ApiTestEnvironment::wait(client.admin().manageCreateUser(f.admin, f.password, account)));

    OvManagedUserUpdate update;
    // The update finds the account by uid, which makes a new name possible: afterwards "frank" is
    // absent and "franklin" holds the role. No new password is set, so none is sent.
    update.targetUid = frank->uid;
    update.username = QStringLiteral("franklin");
    update.email = QStringLiteral("franklin@orvane.test");
    QVERIFY(ApiTestEnvironment::wait(client.admin().manageUpdateUser(f.admin, f.password, update)));
    QCOMPARE(statOf(QStringLiteral("frank")), QStringLiteral("absent"));
    QCOMPARE(statOf(QStringLiteral("franklin")), QStringLiteral("user"));

    QVERIFY(ApiTestEnvironment::wait(client.admin().manageBanUser(f.admin, f.password, frank->uid)));
    QCOMPARE(statOf(QStringLiteral("franklin")), QStringLiteral("banned"));
    // Lifting the ban sends the role "user".
    QVERIFY(ApiTestEnvironment::wait(
        client.admin().manageChangeAuth(f.admin, f.password, frank->uid, QStringLiteral("user"))));
    QCOMPARE(statOf(QStringLiteral("franklin")), QStringLiteral("user"));

    QVERIFY(ApiTestEnvironment::wait(client.admin().manageDeleteUser(f.admin, f.password, frank->uid)));
    QCOMPARE(statOf(QStringLiteral("franklin")), QStringLiteral("absent"));
    QVERIFY(!ApiTestEnvironment::wait(client.admin().manageDeleteUser(f.admin, f.password, frank->uid)));
}

// The action is a phrase that roleRules() compares word for word, so a new phrase needs a branch
// there. The exception is "create ", where whatever follows is sent as the role; this lets the
// table try roles such as "guest" that the server does not know.
void TestAdminEndpoints::roleRules_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin bans a user") << "admin"
                                       << "ban user" << true;
    QTest::newRow("admin bans an admin") << "admin"
                                         << "ban admin" << false;
    QTest::newRow("root bans an admin") << "root"
                                        << "ban admin" << true;
    QTest::newRow("admin bans itself") << "admin"
                                       << "ban self" << false;
    QTest::newRow("admin grants admin") << "admin"
                                        << "grant admin" << false;
    QTest::newRow("root grants admin") << "root"
                                       << "grant admin" << true;
    QTest::newRow("admin creates an admin") << "admin"
                                            << "create admin" << false;
    QTest::newRow("root creates an admin") << "root"
                                           << "create admin" << true;
    QTest::newRow("admin creates a root") << "admin"
                                          << "create root" << false;
    QTest::newRow("admin creates a banned account") << "admin"
                                                    << "create banned" << true;
    QTest::newRow("root creates a banned account") << "root"
                                                   << "create banned" << true;
    QTest::newRow("admin creates an unknown role") << "admin"
                                                   << "create guest" << false;
    QTest::newRow("admin reads the settings") << "admin"
                                              << "query settings" << false;
    QTest::newRow("root reads the settings") << "root"
                                             << "query settings" << true;
    QTest::newRow("admin changes the captcha") << "admin"
                                               << "captcha" << false;
    QTest::newRow("user lists all files") << "user"
                                          << "all files" << false;
    QTest::newRow("admin lists all files") << "admin"
                                           << "all files" << true;
}

void TestAdminEndpoints::roleRules()
{
    QFETCH(QString, actor);
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    EndpointFixture f;
    QVERIFY(f.start());
    // Any name other than "root" and "admin" falls through to the ordinary user, the account with
    // the fewest rights.
    const qint64 uid = actor == u"root" ? f.root : actor == u"admin" ? f.admin : f.user;
    f.actAs(uid);
    auto& client = OvApiClient::instance();
    bool result = false;
    if (action == u"ban user") {
        result = ApiTestEnvironment::wait(client.admin().manageBanUser(uid, f.password, f.target));
    } else if (action == u"ban admin") {
        result = ApiTestEnvironment::wait(client.admin().manageBanUser(uid, f.password, f.admin));
    } else if (action == u"ban self") {
        result = ApiTestEnvironment::wait(client.admin().manageBanUser(uid, f.password, uid));
    } else if (action == u"grant admin") {
        result = ApiTestEnvironment::wait(
            client.admin().manageChangeAuth(uid, f.password, f.target, QStringLiteral("admin")));
    } else if (action.startsWith(u"create ")) {
        OvManagedUserCreate account;
        account.username = QStringLiteral("gina");
        account.password = QStringLiteral("gina pw");
        // "create " has seven characters, so mid(7) leaves the role: "create banned" gives
        // "banned".
        account.role = action.mid(7);
        result = ApiTestEnvironment::wait(client.admin().manageCreateUser(uid, f.password, account));
        // The account exists exactly when the call succeeded, with the role asked for.
        const ovtest::TestUser* gina = f.server().data().userByName(account.username);
        // Looks into the server's own data as well as at the reply, so a refusal that created the
        // account anyway would fail, and so would a success that created nothing.
        QCOMPARE(gina != nullptr, result);
        if (gina) QCOMPARE(gina->stat, account.role);
    } else if (action == u"query settings") {
        result = ApiTestEnvironment::wait(client.admin().queryServerSettings(uid, f.password)).value().has_value();
    } else if (action == u"captcha") {
        result = ApiTestEnvironment::wait(
            client.admin().changeCaptcha(uid, f.password, true, QStringLiteral("image"), std::nullopt, std::nullopt));
    } else if (action == u"all files") {
        // A refused listing becomes an empty list through value_or(), so a list with entries
        // counts as allowed. This works because the seeded store is not empty.
        result = !ApiTestEnvironment::wait(client.admin().adminGetAllFiles(uid, f.password, std::nullopt))
                      .value_or(QList<OvJson>{})
                      .isEmpty();
    } else {
        // QFAIL ends the test here. Without this branch a misspelt action would leave result at
        // false and pass in every row that expects a refusal.
        QFAIL("unknown action");
    }
    QCOMPARE(result, allowed);
}

// Two shapes are accepted per endpoint, a bare count or an object with both requests and range.
// The rows probe the edges: -1 requests is still accepted and -2 is not, and a range of 0 is
// refused.
void TestAdminEndpoints::rateLimitShapes_data()
{
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("requests and range per endpoint")
        << QByteArray(R"({"/message/send":{"requests":30,"range":60},"/auth/login":{"requests":-1,"range":1}})")
        << true;
    QTest::newRow("a bare request count") << QByteArray(R"({"/auth/login":5})") << true;
    QTest::newRow("no limits") << QByteArray("{}") << true;
    QTest::newRow("range missing") << QByteArray(R"({"/auth/login":{"requests":5}})") << false;
    QTest::newRow("range of no seconds") << QByteArray(R"({"/auth/login":{"requests":5,"range":0}})") << false;
    QTest::newRow("requests as text") << QByteArray(R"({"/auth/login":{"requests":"5","range":60}})") << false;
    QTest::newRow("requests below -1") << QByteArray(R"({"/auth/login":{"requests":-2,"range":60}})") << false;
    QTest::newRow("a list") << QByteArray(R"({"/auth/login":[5,60]})") << false;
}

void TestAdminEndpoints::rateLimitShapes()
{
    QFETCH(QByteArray, limits);
    QFETCH(bool, accepted);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.root);
    const OvJson sent = OvJson::parse(limits.toStdString());
    QCOMPARE(ApiTestEnvironment::wait(OvApiClient::instance().admin().changeRateLimits(f.root, f.password, sent)),
             accepted);
    // A refused change leaves the limits the server had.
    const OvJson held = f.server().info().value("rate_limits", OvJson::object());
    QVERIFY2(held == (accepted ? sent : OvJson::object()), held.dump().c_str());
}

// "filled" means every optional text for a creation but just the new password for an update. The
// two also treat empty texts differently: a creation leaves their keys out, while an update still
// sends email, sign and introduction when the test sets none of them.
void TestAdminEndpoints::optionalAccountKeys_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("create, empty optional texts")
        << true << false << QStringList{"username", "target_password", "new_auth"};
    QTest::newRow("create, all texts") << true << true
                                       << QStringList{"username", "target_password", "new_auth", "email",
                                                      "sign",     "introduction"};
    QTest::newRow("update, no new password")
        << false << false << QStringList{"change_uid", "username", "email", "sign", "introduction"};
    QTest::newRow("update, new password")
        << false << true << QStringList{"change_uid", "username", "target_password", "email", "sign", "introduction"};
}

void TestAdminEndpoints::optionalAccountKeys()
{
    QFETCH(bool, create);
    QFETCH(bool, filled);
    QFETCH(QStringList, keys);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.admin);
    auto& client = OvApiClient::instance();
    QString path;
    if (create) {
        OvManagedUserCreate account;
        account.username = QStringLiteral("hannah");
        account.password = QStringLiteral("hannah pw");
        if (filled) {
            account.email = QStringLiteral("hannah@orvane.test");
            account.sign = QStringLiteral("Hi");
            account.introduction = QStringLiteral("Night shift");
        }
        QVERIFY(ApiTestEnvironment::wait(client.admin().manageCreateUser(f.admin, f.password, account)));
        path = QStringLiteral("/auth/manage/create");
    } else {
        OvManagedUserUpdate update;
        update.targetUid = f.target;
        update.username = QStringLiteral("davey");
        if (filled) update.newPassword = QStringLiteral("another pw");
        QVERIFY(ApiTestEnvironment::wait(client.admin().manageUpdateUser(f.admin, f.password, update)));
        path = QStringLiteral("/auth/manage/update");
    }
    // The keys are compared as an ordered list, so target_password must come right after username
    // in both calls, whether or not the other optional keys follow.
    QCOMPARE(endpoint_test::keyList(f.lastEndpointBody(path)), keys);
}

// Follows one file, the guide, through its release by one holder and its removal by the
// administrator. Each check relies on the state before it: the amount in use, then the holder
// count, then the length of the listing.
void TestAdminEndpoints::storageFollowsTheFileStore()
{
    EndpointFixture f;
    QVERIFY(f.start());
    QVERIFY(learnFileHashes(f));
    auto& client = OvApiClient::instance();

    f.actAs(f.user);
    const auto before = ApiTestEnvironment::wait(client.admin().getStorageInfo(f.user, f.password));
    QVERIFY(before);
    // The sum names the three files' sizes, together 1398784. The fallback of -1 keeps a reply
    // without "used" apart from one that reports nothing in use.
    QCOMPARE(before->value("used", qint64(-1)), qint64(2048 + 348160 + 1048576));
    const auto files = ApiTestEnvironment::wait(client.admin().getUserFiles(f.user, f.password));
    QCOMPARE(files.size(), 3);
    QVERIFY(files.first().contains("upload_time"));

    // Dropping the shared guide frees its size for this user only.
    QString guide;
    for (const OvJson& file : files) {
        if (jsonString(file, "file_name") == QStringLiteral("welcome-guide.pdf")) guide = *jsonString(file, "hash");
    }
    QVERIFY(!guide.isEmpty());
    // Holding a file is not enough to delete it. The refused attempt must leave the file in place,
    // because the next line releases the same hash and is expected to succeed.
    QVERIFY(!ApiTestEnvironment::wait(client.admin().deleteFile(f.user, f.password, guide))); // not the uploader
    QVERIFY(ApiTestEnvironment::wait(client.admin().dereferenceFile(f.user, f.password, guide)));
    const auto after = ApiTestEnvironment::wait(client.admin().getStorageInfo(f.user, f.password));
    // The guide's 1048576 no longer counts and the other two sizes stay, so releasing a file
    // lowers this user's amount even though others still hold it.
    QCOMPARE(after->value("used", qint64(-1)), qint64(2048 + 348160));

    // The administrator sees one holder less, then removes the guide for everybody.
    f.actAs(f.admin);
    const QList<OvJson> all =
        ApiTestEnvironment::wait(client.admin().adminGetAllFiles(f.admin, f.password, std::nullopt))
            .value_or(QList<OvJson>{});
    // The count is checked only for an entry with the guide's hash. This flag makes the test fail
    // when no such entry is listed, where the loop alone would pass without checking anything.
    bool seen = false;
    for (const OvJson& file : all) {
        if (jsonString(file, "hash") == guide) {
            seen = true;
            QCOMPARE(file.value("ref_count", 0), 4);
        }
    }
    QVERIFY(seen);
    QVERIFY(ApiTestEnvironment::wait(client.admin().adminForceDeleteFile(f.admin, f.password, guide)));
    // The listing has one entry for the guide however many hold it, so removing it with four
    // holders left shortens the list by one and not by four.
    QCOMPARE(ApiTestEnvironment::wait(client.admin().adminGetAllFiles(f.admin, f.password, std::nullopt))
                 .value_or(QList<OvJson>{})
                 .size(),
             all.size() - 1);
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the full class definition. Without that include the class's meta-object
// would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestAdminEndpoints)
#include "tst_api_admin_endpoints.moc"
