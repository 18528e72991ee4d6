/*
 * Checks how OvServerConfig::fromJson turns a JSON document into typed settings, and how its parts
 * (feature flags, ICE servers, auth providers, setting specs) behave on odd input. Two reading
 * rules run through the cases: lenient fields fall back to a default or to no value when the type
 * is wrong, while strict fields make the whole document fail with OvServerConfigError. Most tests
 * are table driven: a data slot supplies raw JSON fragments and expected values, and the matching
 * slot splices the fragment into a document, parses it and compares. The feature tests share one
 * index order for the nine switches, so the helpers, pointer tables and row numbers have to stay
 * in step.
 */
#include "api/ov_server_config.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

OvJson doc(const char* text)
{
    return OvJson::parse(text);
}

// The nine switches in declaration order.
QList<bool> switches(const OvFeatureFlags& f)
{
    // The position in this list is the index used by allOnBut and by the pointer tables further
    // down. Reordering it changes which switch a row number means: 0 is privateChat, 1 is
    // groupChat, 8 is presence.
    return {f.privateChat, f.groupChat, f.groupCreate,  f.friendRequest, f.readReceipt,
            f.forum,       f.sticker,   f.announcement, f.presence};
}

// Builds the expected list for one switch turned off: allOnBut(1) is nine trues except groupChat.
// A negative index turns nothing off, which is how the rows ask for the all-on default; an index
// above 8 would run past the list.
QList<bool> allOnBut(int off)
{
    QList<bool> out(9, true);
    if (off >= 0) out[off] = false;
    return out;
}

// Maps the JSON key of a row to the field it should fill, so one test body can serve several
// integer settings. A row with a new key needs a branch here as well.
qint64 intField(const OvServerConfig& c, const QString& key)
{
    if (key == u"port_api") return c.portApi;
    if (key == u"port_tcp") return c.portTcp;
    if (key == u"min_search_length") return c.minSearchLength;
    if (key == u"max_group_name_length") return c.maxGroupNameLength;
    if (key == u"daily_sticker_pack_creation_limit") return c.dailyStickerPackLimit;
    // qFatal aborts the program and does not return, so an unlisted key stops the run instead of
    // comparing against a made-up number.
    qFatal("unknown key");
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a test slot once per row of its
// data slot. QFETCH looks columns up by name and type at run time, so a renamed column or a
// changed type only shows up when the test runs.
class TestOvServerConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A slot whose name ends in _data fills the table for the slot with the rest of the name. The
    // link is the name alone, so rename both together.
    void emptyDocumentGivesDefaults_data();
    void emptyDocumentGivesDefaults();
    void integers_data();
    void integers();
    void optionalIntegers_data();
    void optionalIntegers();
    void boolish_data();
    void boolish();
    void strictFieldsOfWrongTypeRejectDocument_data();
    void strictFieldsOfWrongTypeRejectDocument();
    void strictFieldsOfRightTypeAreRead();
    void texts();
    void maps();
    void featureObject_data();
    void featureObject();
    void featureFlagsJsonForm_data();
    void featureFlagsJsonForm();
    void featureFlagsCopyWith_data();
    void featureFlagsCopyWith();
    void iceServers();
    void providers();
    void settingSpecs();
    void thirdPartyCaptcha_data();
    void thirdPartyCaptcha();
};

// Both rows go through the same assertions, which is what proves that a null value and a missing
// key give equal results.
void TestOvServerConfig::emptyDocumentGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("{}") << QByteArray("{}");
    // A key that holds null counts as absent, also for strictly read fields.
    QTest::newRow("all null") << QByteArray(R"({"captcha":null,"captcha_provider":null,"captcha_site_key":null,
        "email_activate":null,"port_api":null,"port_tcp":null,"server_name":null,"max_file_size":null,
        "min_search_length":null,"verify_email":null,"rate_limits":null,"default_asset_urls":null,
        "smtp_use_ssl":null,"default_join_targets":null,"external_auth_url":null,"allow_register":null,
        "platform_auth_enabled":null,"external_auth_providers":null,"platform_auth_issuer":null,
        "media_features":null,"ice_servers":null,"features":null,"settings_spec":null})");
}

// Pins the default of each field listed here. Changing a default in the config means changing it
// here, and also in the rows of integers_data and boolish_data that expect the fallback.
void TestOvServerConfig::emptyDocumentGivesDefaults()
{
    QFETCH(QByteArray, json);
    const OvServerConfig c = OvServerConfig::fromJson(OvJson::parse(json.constData()));
    QCOMPARE(c.captcha, false);
    QCOMPARE(c.captchaProvider, u"image");
    QVERIFY(c.captchaSiteKey.isEmpty());
    QCOMPARE(c.emailActivate, false);
    QCOMPARE(c.portApi, 7001);
    QCOMPARE(c.portTcp, 21474);
    QCOMPARE(c.serverName, u"Orvane");
    // No value is kept apart from a number: the optional limits report that the document said
    // nothing, whereas fields such as dailyStickerPackLimit below have a concrete default of -1.
    QCOMPARE(c.fileLastTime, std::nullopt);
    QCOMPARE(c.groupsLimit, std::nullopt);
    QCOMPARE(c.singleGroupMaxPeople, std::nullopt);
    QCOMPARE(c.maxFileSize, std::nullopt);
    QCOMPARE(c.maxMessageLength, std::nullopt);
    QCOMPARE(c.minSearchLength, 2);
    QCOMPARE(c.minGroupNameLength, 1);
    QCOMPARE(c.maxGroupNameLength, 50);
    QCOMPARE(c.verifyEmail, std::nullopt);
    QVERIFY(!c.rateLimits);
    QVERIFY(c.defaultAssetUrls.isEmpty());
    QCOMPARE(c.minUsernameLength, 4);
    QCOMPARE(c.minPasswordLength, 1);
    QCOMPARE(c.maxStickerPacks, 24);
    QCOMPARE(c.maxStickersPerPack, 24);
    QCOMPARE(c.dailyStickerPackLimit, -1);
    QCOMPARE(c.maxStickerSize, -1);
    QCOMPARE(c.smtpHost, std::nullopt);
    QCOMPARE(c.smtpUseSsl, std::nullopt);
    QCOMPARE(c.reverseProxyEnabled, std::nullopt);
    QVERIFY(c.defaultJoinTargets.isEmpty());
    QCOMPARE(c.legacyAuthEnabled, std::nullopt);
    QCOMPARE(c.externalAuthUrl, std::nullopt);
    QCOMPARE(c.allowRegister, true);
    QCOMPARE(c.platformAuthEnabled, false);
    QVERIFY(c.externalAuthProviders.isEmpty());
    QVERIFY(c.platformAuthIssuer.isEmpty());
    QVERIFY(c.platformAuthAllowIps.isEmpty());
    QCOMPARE(c.platformAuthSharedTokenSet, false);
    QCOMPARE(c.fileDownloadMode, std::nullopt);
    QCOMPARE(c.mediaFeatures, true);
    QVERIFY(c.iceServers.isEmpty());
    // With no features object, all nine switches are on, so a server that says nothing about a
    // feature does not turn it off.
    QCOMPARE(switches(c.features), allOnBut(-1));
    QVERIFY(c.settingsSpec.isEmpty());
    // Follows from the default provider "image", which does not count as third party.
    QCOMPARE(c.isThirdPartyCaptcha(), false);
}

// Each row gives a key, the raw JSON value and the number expected. Where the value cannot be read
// as a whole number, the expected number is the default of that key, for example 7001 for
// port_api.
void TestOvServerConfig::integers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << "port_api" << QByteArray("8443") << qint64(8443);
    // Quotes inside the raw literal make this a JSON text, so the row shows that digits sent as
    // text are accepted like a number.
    QTest::newRow("numeric text") << "port_api" << QByteArray(R"("8080")") << qint64(8080);
    QTest::newRow("word") << "port_api" << QByteArray(R"("x")") << qint64(7001);
    QTest::newRow("empty text") << "port_tcp" << QByteArray(R"("")") << qint64(21474);
    // A sign is accepted and no range check applies: a port of -3 comes through as -3 and is not
    // replaced by 21474.
    QTest::newRow("negative text") << "port_tcp" << QByteArray(R"("-3")") << qint64(-3);
    // The result is the default 50, neither 80 nor 81, so a fraction counts as unreadable and is
    // not cut down to a whole number.
    QTest::newRow("fraction is not rounded") << "max_group_name_length" << QByteArray("80.5") << qint64(50);
    QTest::newRow("fraction text") << "max_group_name_length" << QByteArray(R"("80.5")") << qint64(50);
    // Text is read as decimal only. If the base were taken from the prefix the result would be 16;
    // here the default 2 is expected.
    QTest::newRow("hex text") << "min_search_length" << QByteArray(R"("0x10")") << qint64(2);
    // A boolean is not taken as 1 or 0, so the default 2 stays.
    QTest::newRow("boolean") << "min_search_length" << QByteArray("true") << qint64(2);
    QTest::newRow("list") << "min_search_length" << QByteArray("[3]") << qint64(2);
    QTest::newRow("negative integer") << "daily_sticker_pack_creation_limit" << QByteArray("-7") << qint64(-7);
    // This is 2^53 + 1, the first whole number a double cannot hold. Reading it by way of a double
    // would give 9007199254740992 and fail the row.
    QTest::newRow("64-bit") << "daily_sticker_pack_creation_limit" << QByteArray("9007199254740993")
                            << qint64(9007199254740993LL);
    // 2^64 - 1 lies above the largest qint64, 9223372036854775807, so the default -1 is expected.
    QTest::newRow("beyond 64 bits") << "daily_sticker_pack_creation_limit" << QByteArray("18446744073709551615")
                                    << qint64(-1);
    QTest::newRow("beyond 64 bits as text")
        << "daily_sticker_pack_creation_limit" << QByteArray(R"("99999999999999999999")") << qint64(-1);
}

void TestOvServerConfig::integers()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    // The value is pasted in unquoted, so the row decides the JSON type: port_api with "8080" in
    // quotes becomes {"port_api":"8080"}, and without them a plain number.
    const OvJson d = OvJson::parse(QByteArray("{\"" + key.toUtf8() + "\":" + value + "}").constData());
    QCOMPARE(intField(OvServerConfig::fromJson(d), key), expected);
}

// Same reading rule as the integers above, but these fields have no default number, so an
// unreadable value ends as nullopt.
void TestOvServerConfig::optionalIntegers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("integer") << QByteArray("1048576") << std::optional<qint64>(1048576);
    // A sent -1 is kept as the value -1 and must not be folded into nullopt, which stands for
    // nothing usable being sent.
    QTest::newRow("no limit") << QByteArray("-1") << std::optional<qint64>(-1);
    QTest::newRow("numeric text") << QByteArray(R"("2048")") << std::optional<qint64>(2048);
    QTest::newRow("word") << QByteArray(R"("big")") << std::optional<qint64>();
    QTest::newRow("fraction") << QByteArray("3.5") << std::optional<qint64>();
    QTest::newRow("object") << QByteArray("{}") << std::optional<qint64>();
}

void TestOvServerConfig::optionalIntegers()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<qint64>, expected);
    // One value goes into two keys at once, for example {"max_file_size":3.5,"smtp_port":3.5}, to
    // show that both follow the same rule.
    const OvJson d =
        OvJson::parse(QByteArray("{\"max_file_size\":" + value + ",\"smtp_port\":" + value + "}").constData());
    const OvServerConfig c = OvServerConfig::fromJson(d);
    QCOMPARE(c.maxFileSize, expected);
    QCOMPARE(c.smtpPort, expected);
}

// The two expected columns belong to fields with opposite defaults. A recognised value gives the
// same result in both, while an unrecognised one leaves each at its default, so "true, false" in a
// row means the value was ignored.
void TestOvServerConfig::boolish_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("allowRegister");       // default true
    QTest::addColumn<bool>("platformAuthEnabled"); // default false
    QTest::newRow("true") << QByteArray("true") << true << true;
    QTest::newRow("false") << QByteArray("false") << false << false;
    // Surrounding blanks and letter case do not matter, so "No " counts as false even for the
    // field that defaults to true.
    QTest::newRow("text No with blank") << QByteArray(R"("No ")") << false << false;
    QTest::newRow("text maybe") << QByteArray(R"("maybe")") << true << false;
    QTest::newRow("text TRUE") << QByteArray(R"(" TRUE")") << true << true;
    QTest::newRow("text yes") << QByteArray(R"("Yes")") << true << true;
    QTest::newRow("text 1") << QByteArray(R"("1")") << true << true;
    QTest::newRow("text 0") << QByteArray(R"("0")") << false << false;
    // The text "2" is not a known word and falls back to the defaults, although the number 2
    // further down counts as true.
    QTest::newRow("text 2") << QByteArray(R"("2")") << true << false;
    QTest::newRow("empty text") << QByteArray(R"("")") << true << false;
    QTest::newRow("zero") << QByteArray("0") << false << false;
    QTest::newRow("zero fraction") << QByteArray("0.0") << false << false;
    // Numbers follow a zero test: 0 and 0.0 are false, while 2, -1 and 0.5 are true.
    QTest::newRow("two") << QByteArray("2") << true << true;
    QTest::newRow("negative") << QByteArray("-1") << true << true;
    QTest::newRow("fraction") << QByteArray("0.5") << true << true;
    QTest::newRow("list") << QByteArray("[true]") << true << false;
}

void TestOvServerConfig::boolish()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, allowRegister);
    QFETCH(bool, platformAuthEnabled);
    // The third key also defaults to false, so it is compared with the platformAuthEnabled column
    // instead of having one of its own.
    const OvJson d = OvJson::parse(QByteArray("{\"allow_register\":" + value + ",\"platform_auth_enabled\":" + value +
                                              ",\"platform_auth_shared_token_set\":" + value + "}")
                                       .constData());
    const OvServerConfig c = OvServerConfig::fromJson(d);
    QCOMPARE(c.allowRegister, allowRegister);
    QCOMPARE(c.platformAuthEnabled, platformAuthEnabled);
    QCOMPARE(c.platformAuthSharedTokenSet, platformAuthEnabled);
}

// Every row must be refused as a whole, not repaired field by field. Moving a field from strict to
// lenient reading means moving its row out of this table.
void TestOvServerConfig::strictFieldsOfWrongTypeRejectDocument_data()
{
    QTest::addColumn<QByteArray>("json");
    // The text "true" is fine for allow_register but not for captcha, and one bad strict field is
    // enough to lose the whole document.
    QTest::newRow("captcha as text") << QByteArray(R"({"captcha":"true","allow_register":"true"})");
    QTest::newRow("captcha as number") << QByteArray(R"({"captcha":1})");
    QTest::newRow("captcha_provider number") << QByteArray(R"({"captcha_provider":5})");
    QTest::newRow("captcha_site_key bool") << QByteArray(R"({"captcha_site_key":false})");
    QTest::newRow("email_activate text") << QByteArray(R"({"email_activate":"no"})");
    QTest::newRow("server_name list") << QByteArray(R"({"server_name":["a"]})");
    QTest::newRow("verify_email number") << QByteArray(R"({"verify_email":3})");
    QTest::newRow("smtp_host object") << QByteArray(R"({"smtp_host":{}})");
    QTest::newRow("smtp_use_ssl text") << QByteArray(R"({"smtp_use_ssl":"yes"})");
    // A strict boolean does not accept 0 as false, unlike the lenient ones in boolish_data.
    QTest::newRow("reverse_proxy_enabled number") << QByteArray(R"({"reverse_proxy_enabled":0})");
    QTest::newRow("legacy_auth_enabled text") << QByteArray(R"({"legacy_auth_enabled":"false"})");
    QTest::newRow("default_join_targets text") << QByteArray(R"({"default_join_targets":"G1"})");
    QTest::newRow("file_download_mode bool") << QByteArray(R"({"file_download_mode":true})");
    QTest::newRow("media_features text") << QByteArray(R"({"media_features":"false"})");
    QTest::newRow("settings_spec object") << QByteArray(R"({"settings_spec":{"key":"a"}})");
    QTest::newRow("spec key number") << QByteArray(R"({"settings_spec":[{"key":1}]})");
    QTest::newRow("spec type number") << QByteArray(R"({"settings_spec":[{"key":"a","type":1}]})");
    QTest::newRow("spec category bool") << QByteArray(R"({"settings_spec":[{"category":false}]})");
    // Numeric text is refused for the bounds of a spec, although the lenient integer fields would
    // read "3" as 3.
    QTest::newRow("spec min text") << QByteArray(R"({"settings_spec":[{"min":"3"}]})");
    QTest::newRow("spec max list") << QByteArray(R"({"settings_spec":[{"max":[]}]})");
    QTest::newRow("spec options object") << QByteArray(R"({"settings_spec":[{"options":{}}]})");
    QTest::newRow("document is a list") << QByteArray("[]");
    // The raw literal holds a quoted JSON text whose content merely looks like an object; it is
    // not parsed a second time.
    QTest::newRow("document is a text") << QByteArray(R"("{}")");
    // Null stands for absent only as the value of a key. As the whole document it is an error, not
    // an empty config.
    QTest::newRow("document is null") << QByteArray("null");
}

void TestOvServerConfig::strictFieldsOfWrongTypeRejectDocument()
{
    QFETCH(QByteArray, json);
    // Parsing happens outside the macro below, so an exception from the parser cannot be mistaken
    // for the rejection that fromJson has to raise.
    const OvJson d = OvJson::parse(json.constData());
    QVERIFY_THROWS_EXCEPTION(OvServerConfigError, OvServerConfig::fromJson(d));
}

// The counterpart of the rejection table: correct types are accepted. Several values differ from
// their defaults, such as captcha true and media_features false, so a field that was never read
// would show.
void TestOvServerConfig::strictFieldsOfRightTypeAreRead()
{
    const OvServerConfig c = OvServerConfig::fromJson(doc(R"({"captcha":true,"captcha_provider":"turnstile",
        "captcha_site_key":"site","email_activate":true,"server_name":"  Lab  ","verify_email":"",
        "smtp_host":"mail.example","smtp_use_ssl":false,"reverse_proxy_enabled":true,"legacy_auth_enabled":false,
        "default_join_targets":["G1",2,true,null],"file_download_mode":"direct","media_features":false})"));
    QCOMPARE(c.captcha, true);
    QCOMPARE(c.captchaProvider, u"turnstile");
    QCOMPARE(c.captchaSiteKey, u"site");
    QCOMPARE(c.emailActivate, true);
    QCOMPARE(c.serverName, u"  Lab  "); // strict texts are kept as sent
    // An empty text that was sent is a present value, not nullopt. Code that tests only for
    // presence therefore treats "" as given.
    QCOMPARE(c.verifyEmail, std::optional<QString>(QString()));
    QCOMPARE(c.smtpHost, std::optional<QString>(u"mail.example"_qs));
    QCOMPARE(c.smtpUseSsl, std::optional<bool>(false));
    QCOMPARE(c.reverseProxyEnabled, std::optional<bool>(true));
    QCOMPARE(c.legacyAuthEnabled, std::optional<bool>(false));
    // Only the list itself is strict. Its items are turned into text one by one, so 2, true and
    // null become "2", "true" and "null" and none is dropped.
    QCOMPARE(c.defaultJoinTargets, QStringList({"G1", "2", "true", "null"}));
    QCOMPARE(c.fileDownloadMode, std::optional<QString>(u"direct"_qs));
    QCOMPARE(c.mediaFeatures, false);
}

// Covers the lenient texts, which lose their outer blanks, in contrast to the strict server_name
// that keeps them.
void TestOvServerConfig::texts()
{
    const OvServerConfig trimmed = OvServerConfig::fromJson(doc(
        R"({"external_auth_url":"  https://id.example/a  ","platform_auth_issuer":" issuer ","platform_auth_allow_ips":"10.0.0.0/8"})"));
    QCOMPARE(trimmed.externalAuthUrl, std::optional<QString>(u"https://id.example/a"_qs));
    QCOMPARE(trimmed.platformAuthIssuer, u"issuer");
    QCOMPARE(trimmed.platformAuthAllowIps, u"10.0.0.0/8");

    // Blank text becomes nullopt for the optional URL. A number or list in the other two gives an
    // empty text: the 5 is not turned into "5", and the document is not rejected.
    const OvServerConfig blank = OvServerConfig::fromJson(
        doc(R"({"external_auth_url":"   ","platform_auth_issuer":5,"platform_auth_allow_ips":["x"]})"));
    QCOMPARE(blank.externalAuthUrl, std::nullopt);
    QVERIFY(blank.platformAuthIssuer.isEmpty());
    QVERIFY(blank.platformAuthAllowIps.isEmpty());
}

void TestOvServerConfig::maps()
{
    // rate_limits is kept as JSON with its nesting intact, while default_asset_urls is flattened
    // to text values, so the number 7 arrives as "7". Relative paths and full URLs are both stored
    // as sent.
    const OvServerConfig c = OvServerConfig::fromJson(doc(
        R"({"rate_limits":{"login":{"per_minute":5},"z":1},"default_asset_urls":{"logo":"/static/logo.png","user":"https://cdn.example/u.png","forum":7}})"));
    QVERIFY(c.rateLimits);
    QCOMPARE(dumpJson(*c.rateLimits), uR"({"login":{"per_minute":5},"z":1})");
    QCOMPARE(c.defaultAssetUrls.size(), 3);
    QCOMPARE(c.defaultAssetUrls.value("logo"), u"/static/logo.png");
    QCOMPARE(c.defaultAssetUrls.value("user"), u"https://cdn.example/u.png");
    QCOMPARE(c.defaultAssetUrls.value("forum"), u"7");

    // A wrong outer type counts as nothing sent for both maps and does not raise an error.
    const OvServerConfig wrong = OvServerConfig::fromJson(doc(R"({"rate_limits":[1],"default_asset_urls":"logo"})"));
    QVERIFY(!wrong.rateLimits);
    QVERIFY(wrong.defaultAssetUrls.isEmpty());
}

// The number given to allOnBut names the one switch that should be off; -1 means the input had no
// effect. Only a real boolean in the right place changes a switch.
void TestOvServerConfig::featureObject_data()
{
    QTest::addColumn<QByteArray>("features");
    QTest::addColumn<QList<bool>>("expected");
    // The lenient boolean reading would take 0 as false. Feature switches do not use it, so only
    // groupChat, index 1, goes off.
    QTest::newRow("group chat off, forum 0 is not a boolean")
        << QByteArray(R"({"chat":{"group_chat":false},"forum":0})") << allOnBut(1);
    QTest::newRow("private_chat") << QByteArray(R"({"chat":{"private_chat":false}})") << allOnBut(0);
    QTest::newRow("group_create") << QByteArray(R"({"chat":{"group_create":false}})") << allOnBut(2);
    QTest::newRow("friend_request") << QByteArray(R"({"chat":{"friend_request":false}})") << allOnBut(3);
    QTest::newRow("read_receipt") << QByteArray(R"({"chat":{"read_receipt":false}})") << allOnBut(4);
    QTest::newRow("forum") << QByteArray(R"({"forum":false})") << allOnBut(5);
    QTest::newRow("sticker") << QByteArray(R"({"sticker":false})") << allOnBut(6);
    QTest::newRow("announcement") << QByteArray(R"({"announcement":false})") << allOnBut(7);
    QTest::newRow("presence") << QByteArray(R"({"presence":false})") << allOnBut(8);
    // The first five switches belong inside "chat" and the last four beside it. This row and the
    // next show that a switch found at the other level has no effect.
    QTest::newRow("chat switch at the top level is ignored") << QByteArray(R"({"group_chat":false})") << allOnBut(-1);
    QTest::newRow("top-level switch inside chat is ignored")
        << QByteArray(R"({"chat":{"forum":false}})") << allOnBut(-1);
    // A malformed chat part leaves its five switches on but does not stop the rest from being
    // read, so sticker, index 6, still goes off.
    QTest::newRow("chat not an object") << QByteArray(R"({"chat":[false],"sticker":false})") << allOnBut(6);
    QTest::newRow("text false is not a boolean") << QByteArray(R"({"presence":"false"})") << allOnBut(-1);
    QTest::newRow("features not an object") << QByteArray(R"("off")") << allOnBut(-1);
    QTest::newRow("features a list") << QByteArray(R"([{"forum":false}])") << allOnBut(-1);
}

void TestOvServerConfig::featureObject()
{
    QFETCH(QByteArray, features);
    QFETCH(QList<bool>, expected);
    // Wraps the fragment as the value of "features", so the same input can be read through the
    // whole config and then directly by the flags reader.
    const OvJson d = OvJson::parse(QByteArray("{\"features\":" + features + "}").constData());
    QCOMPARE(switches(OvServerConfig::fromJson(d).features), expected);
    // The same reader stands alone for the cached copy.
    QCOMPARE(switches(OvFeatureFlags::fromJson(d["features"])), expected);
}

void TestOvServerConfig::featureFlagsJsonForm_data()
{
    QTest::addColumn<int>("off");
    // Ten rows: -1 for all switches on, then 0 to 8 for each one off.
    for (int i = -1; i < 9; ++i)
        QTest::addRow("off %d", i) << i;
}

void TestOvServerConfig::featureFlagsJsonForm()
{
    QFETCH(int, off);
    OvFeatureFlags flags;
    // The order must equal that of switches(), since off is used as an index here and again in
    // allOnBut. With off at 1, groupChat is cleared and the second entry of the list is expected
    // to be false.
    bool* fields[] = {&flags.privateChat,   &flags.groupChat,    &flags.groupCreate,
                      &flags.friendRequest, &flags.readReceipt,  &flags.forum,
                      &flags.sticker,       &flags.announcement, &flags.presence};
    if (off >= 0) *fields[off] = false;
    const OvJson json = flags.toJson();
    // Reads the written JSON back through both forms of fromJson, pointer and value. With each
    // switch turned off in its own row, two keys swapped on only one side would be noticed.
    QCOMPARE(switches(OvFeatureFlags::fromJson(&json)), allOnBut(off));
    QCOMPARE(OvFeatureFlags::fromJson(json), flags);
    // One row is enough to fix the exact text: five switches nested under "chat", four beside it,
    // in this key order. The round trip alone would not notice a key renamed in both writer and
    // reader.
    if (off == 1) {
        QCOMPARE(
            dumpJson(json),
            uR"({"chat":{"private_chat":true,"group_chat":false,"group_create":true,"friend_request":true,"read_receipt":true},"forum":true,"sticker":true,"announcement":true,"presence":true})");
    }
}

void TestOvServerConfig::featureFlagsCopyWith_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < 9; ++i)
        QTest::addRow("%d", i) << i;
}

void TestOvServerConfig::featureFlagsCopyWith()
{
    QFETCH(int, index);
    OvFeatureFlags::Changes changes;
    // Each change is an optional, so it has three states: empty keeps the switch, false turns it
    // off, true turns it on. The table uses the same order as switches(), and the pointers stay
    // usable because changes lives to the end of the test.
    std::optional<bool>* fields[] = {&changes.privateChat,   &changes.groupChat,    &changes.groupCreate,
                                     &changes.friendRequest, &changes.readReceipt,  &changes.forum,
                                     &changes.sticker,       &changes.announcement, &changes.presence};
    *fields[index] = false;
    const OvFeatureFlags original;
    const OvFeatureFlags changed = original.copyWith(changes);
    QCOMPARE(switches(changed), allOnBut(index));
    // copyWith must return a new value and leave its source alone.
    QCOMPARE(switches(original), allOnBut(-1));
    QVERIFY(changed != original);
    // Nothing given keeps everything; true turns a switch back on.
    QCOMPARE(changed.copyWith({}), changed);
    *fields[index] = true;
    // The same changes object is reused with its one entry now true, so undoing a single change
    // has to give back the original exactly.
    QCOMPARE(changed.copyWith(changes), original);
}

void TestOvServerConfig::iceServers()
{
    // Seven entries go in and three come out. The loose text, the empty list, the number and the
    // entry without urls are dropped, and the survivors keep their order.
    const OvServerConfig c = OvServerConfig::fromJson(doc(R"({"ice_servers":[
        {"urls":["stun:stun.example:3478","",5],"username":7},
        "stun:loose.example",
        {"urls":""},
        {"urls":[]},
        {"urls":42},
        {"username":"u"},
        {"urls":"turn:turn.example","username":"u","credential":"c","extra":1}
    ]})"));
    QCOMPARE(c.iceServers.size(), 3);
    // The entry is cleaned rather than dropped: the empty text and the 5 leave the urls list, and
    // the numeric username goes because it is not text.
    QCOMPARE(dumpJson(c.iceServers[0]), uR"({"urls":["stun:stun.example:3478"]})");
    QCOMPARE(dumpJson(c.iceServers[1]), uR"({"urls":[""]})"); // a text is kept even when empty
    // A single url text is wrapped in a list so that later code sees one shape, and the unknown
    // key "extra" is not carried over.
    QCOMPARE(dumpJson(c.iceServers[2]), uR"({"urls":["turn:turn.example"],"username":"u","credential":"c"})");

    // A single object in place of the list is not treated as one server; the result is empty.
    QVERIFY(OvServerConfig::fromJson(doc(R"({"ice_servers":{"urls":"stun:x"}})")).iceServers.isEmpty());
}

void TestOvServerConfig::providers()
{
    // An entry needs a non-empty text id to survive, which removes "Empty", "google", "Number" and
    // "No id". A name that is blank, missing or not text is replaced by the id.
    const OvJson list = doc(R"([
        {"id":"github","name":"   "},
        {"id":"","name":"Empty"},
        {"id":" oidc ","name":"  Company SSO "},
        "google",
        {"id":5,"name":"Number"},
        {"name":"No id"},
        {"id":"gitlab","name":3},
        {"id":"apple"}
    ])");
    // The name is trimmed but the id is kept exactly as sent, so " oidc " retains its blanks.
    const QList<OvExternalAuthProvider> expected = {
        {"github", "github"}, {" oidc ", "Company SSO"}, {"gitlab", "gitlab"}, {"apple", "apple"}};
    QCOMPARE(OvExternalAuthProvider::parseList(list), expected);

    // Feeds the same list through the whole config, to show that fromJson gives the same providers
    // as parseList does directly.
    OvJson d = OvJson::object();
    d["external_auth_providers"] = list;
    QCOMPARE(OvServerConfig::fromJson(d).externalAuthProviders, expected);

    // Anything but a list gives no providers and no error, be it a lone object, a
    // default-constructed OvJson or a text.
    QVERIFY(OvExternalAuthProvider::parseList(doc(R"({"id":"github"})")).isEmpty());
    QVERIFY(OvExternalAuthProvider::parseList(OvJson()).isEmpty());
    QVERIFY(OvServerConfig::fromJson(doc(R"({"external_auth_providers":"github"})")).externalAuthProviders.isEmpty());
}

void TestOvServerConfig::settingSpecs()
{
    // List items that are not objects are skipped quietly, so seven items give three specs. Inside
    // an object the types of some members are strict, as the rejection rows show, yet a
    // fractional-form max such as 1.5e9, a text in allow_unlimited and mixed options are accepted.
    const OvServerConfig c = OvServerConfig::fromJson(doc(R"({"settings_spec":[
        {"key":"max_file_size","type":"int","min":-1,"max":1.5e9,"allow_unlimited":"yes","default":{},
         "category":"files","options":[1,"a"]},
        1, "groups_limit", null, [],
        {"type":null,"min":null},
        {"key":"captcha"}
    ]})"));
    QCOMPARE(c.settingsSpec.size(), 3);
    QCOMPARE(c.settingsSpec[0].key, u"max_file_size");
    // An object without a key still counts as a spec and has an empty key, so code that looks
    // specs up by key has to expect that.
    QVERIFY(c.settingsSpec[1].key.isEmpty());
    QCOMPARE(c.settingsSpec[2].key, u"captcha");
}

// Only "image" and an empty provider give false, and a missing one gives false through its
// default. Other names count as third party without being checked against a list.
void TestOvServerConfig::thirdPartyCaptcha_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << QByteArray("{}") << false;
    QTest::newRow("image") << QByteArray(R"({"captcha_provider":"image"})") << false;
    QTest::newRow("empty") << QByteArray(R"({"captcha_provider":""})") << false;
    QTest::newRow("turnstile") << QByteArray(R"({"captcha_provider":"turnstile"})") << true;
    // The comparison is exact, so "Image" is not the built-in "image".
    QTest::newRow("case matters") << QByteArray(R"({"captcha_provider":"Image"})") << true;
}

void TestOvServerConfig::thirdPartyCaptcha()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    QCOMPARE(OvServerConfig::fromJson(OvJson::parse(json.constData())).isThirdPartyCaptcha(), expected);
}

// The .moc file included after this line holds the meta-object code that Q_OBJECT needs when the
// class is declared in a source file instead of a header.
ORVANE_TEST_GUILESS_MAIN(TestOvServerConfig)
#include "tst_api_ov_server_config.moc"
