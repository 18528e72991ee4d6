// The server-settings field registry: where every field lives and what it
// accepts, which fields the connected server's "settings_spec" list keeps, and
// which fields the editor's current values show.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_fields.h"
#include "ui/symbol_icons.h"

#include <QSet>
#include <QTest>

namespace {

// Builds a config that is default-constructed apart from settingsSpec, which gets one entry per
// key in the given order. An empty key list leaves settingsSpec empty, and the filter treats that
// as "keep everything", not "keep nothing".
OvServerConfig configWithSpec(const QStringList& keys)
{
    OvServerConfig config;
    for (const QString& key : keys)
        config.settingsSpec << OvSettingSpec{key};
    return config;
}

// Keeps registry order and any duplicates, so callers can check order directly and can spot a
// repeated id by comparing the list with a set made from it.
QStringList ids(const QList<ServerSettingField>& fields)
{
    QStringList out;
    for (const ServerSettingField& field : fields)
        out << field.id;
    return out;
}

// The ids a section shows for the editor's values, in registry order.
QStringList shownIn(ServerSettingsSection section, const QList<ServerSettingField>& registry,
                    const ServerSettingsEditor& editor)
{
    QStringList out;
    for (const ServerSettingField& field : registry) {
        // Only section and visibility are tested here. The spec list plays no part, so a caller
        // that wants it applied must pass a registry that has already been filtered.
        if (field.section == section && isServerSettingVisible(field, editor)) out << field.id;
    }
    return out;
}

} // namespace

// The data table below stores both enums as column values, which needs them known to Qt's
// meta-type system. The macro has to stand at global scope, outside the anonymous namespace above.
Q_DECLARE_METATYPE(ServerSettingsSection)
Q_DECLARE_METATYPE(ServerSettingKind)

class TestServerSettingsFields : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registryHoldsFiftyEightUniqueFieldsInOrder();
    // Qt Test pairs a slot with the one of the same name plus "_data": field() runs once per row
    // added here, and specFilter() works the same way. Renaming one of a pair means renaming both.
    void field_data();
    void field();
    void sectionsHaveTitlesAndIconsInEveryCatalogue();
    void specFilter_data();
    void specFilter();
    void specListNamingTwoKeysLeavesTheUnkeyedFields();
    void visibilityFollowsTheEditorsValues();
    void sharedTokenHelpFollowsTheServer();
};

void TestServerSettingsFields::registryHoldsFiftyEightUniqueFieldsInOrder()
{
    const QList<ServerSettingField>& table = serverSettingsFieldTable();
    QCOMPARE(table.size(), 58);
    const QStringList all = ids(table);
    // The set drops repeats, so it reaches 58 only if no id occurs twice.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 58);
    QCOMPARE(table.first().id, QStringLiteral("serverName"));
    // Pins the order in the middle of the table. Adding a field ahead of this one and removing
    // another behind it would leave the size at 58 but move this id off index 47.
    QCOMPARE(table.at(47).id, QStringLiteral("featurePrivateChat"));
    QCOMPARE(table.last().id, QStringLiteral("portTcp"));

    // Every text, integer and unlimited field has exactly one text holder.
    QStringList holders;
    for (const ServerSettingField& field : table) {
        if (field.kind == ServerSettingKind::text || field.kind == ServerSettingKind::secretText ||
            field.kind == ServerSettingKind::sharedToken || field.isNumeric())
            holders << field.id;
    }
    QStringList expected = ServerSettingsEditor::textFieldIds();
    // Both lists are sorted because only membership matters here, not order. They stay lists
    // rather than sets, so an id held twice on one side still fails the comparison.
    holders.sort();
    expected.sort();
    QCOMPARE(holders, expected);

    int unlimited = 0;
    int specKeyed = 0;
    // Walks by index because the pair check has to look at the entries before and after the
    // current one.
    for (qsizetype at = 0; at < table.size(); ++at) {
        const ServerSettingField& field = table.at(at);
        // The flag and the kind must agree in both directions: an unlimited field without the flag
        // fails, and so does a flagged field of another kind.
        QCOMPARE(field.allowUnlimited, field.kind == ServerSettingKind::unlimited);
        if (field.allowUnlimited) QVERIFY(ServerSettingsEditor::unlimitedFieldIds().contains(field.id));
        unlimited += field.allowUnlimited ? 1 : 0;
        specKeyed += field.specKey.isEmpty() ? 0 : 1;
        if (!field.pairGroup.isEmpty()) {
            // A pair group names two neighbours.
            const bool withPrevious = at > 0 && table.at(at - 1).pairGroup == field.pairGroup;
            const bool withNext = at + 1 < table.size() && table.at(at + 1).pairGroup == field.pairGroup;
            // Exactly one neighbour may share the group. A lone member gives false and false, the
            // middle of a run of three gives true and true, and both fail. The bounds tests above
            // keep at() inside the table for the first and last entries.
            QVERIFY2(withPrevious != withNext, qPrintable(field.id));
        }
        // An empty name means the field has no icon. Because this skips the rest of the loop body,
        // a check meant for every field has to go above this line.
        if (!field.icon.name[0]) continue;
        QVERIFY2(Symbols::exists(field.icon), field.icon.name);
    }
    QCOMPARE(unlimited, 15);
    // The remaining 58 - 48 = 10 fields have no spec key. They are the 10 in the expected counts
    // of specFilter_data(), so a change here usually means a change there.
    QCOMPARE(specKeyed, 48);
}

void TestServerSettingsFields::field_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<ServerSettingsSection>("section");
    QTest::addColumn<ServerSettingKind>("kind");
    QTest::addColumn<QString>("wireKey");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<QString>("label");

    using S = ServerSettingsSection;
    using K = ServerSettingKind;
    // The values are streamed in the order the columns were added, and their types must match the
    // columns too. Taking minimum as qint64 turns a plain literal such as 0 into the column's
    // type.
    auto row = [](const char* id, S section, K kind, const char* wire, qint64 minimum, const char* label) {
        QTest::newRow(id) << QString::fromLatin1(id) << section << kind << QString::fromLatin1(wire) << minimum
                          << QString::fromUtf8(label);
    };
    row("serverName", S::general, K::text, "server_name", 0, "Server Name");
    row("captchaProvider", S::general, K::captchaProvider, "", 0, "Captcha Provider");
    row("captchaSecret", S::general, K::secretText, "", 0, "Captcha Secret");
    row("maxMessageLength", S::messages, K::integer, "max_message_length", 1, "Max Message Length");
    row("fileLastTime", S::files, K::integer, "file_last_time", 0, "File Retention Time (hours)");
    row("maxFileSize", S::files, K::unlimited, "max_file_size", 0, "Max File Size");
    row("fileDownloadMode", S::files, K::fileDownloadMode, "file_download_mode", 0, "File Download Mode");
    // The kind does not settle the minimum: this unlimited field starts at 1, while maxFileSize,
    // also unlimited, starts at 0.
    row("groupsLimit", S::groups, K::unlimited, "groups_limit", 1, "Group Limit");
    // A wire key is separate from a spec key. This field has a wire key, yet it survives a spec
    // list that names only "server_name" and "captcha", as
    // specListNamingTwoKeysLeavesTheUnkeyedFields() shows.
    row("defaultJoinTargets", S::groups, K::text, "default_join_targets", 0, "Default Friends and Groups");
    row("maxStickerPacks", S::stickers, K::unlimited, "max_sticker_packs_per_user", 1, "Sticker packs per user");
    row("dailyStickerPackLimit", S::stickers, K::unlimited, "daily_sticker_pack_creation_limit", 1,
        "Daily pack creation limit");
    row("maxStickerSize", S::stickers, K::unlimited, "max_sticker_size", 1, "Max sticker size (bytes, -1 unlimited)");
    row("emailEnabled", S::email, K::switchRow, "", 0, "Email Activation");
    row("smtpPort", S::email, K::integer, "smtp_port", 1, "SMTP Port");
    row("verifyEmail", S::email, K::text, "", 0, "Verification Email");
    row("proxyCount", S::proxy, K::integer, "proxy_count", 0, "Trusted Proxy Count");
    row("jwtExpiresSeconds", S::auth, K::integer, "jwt_expires_seconds", 60, "JWT Expiry (seconds)");
    row("jwtMaxPerUser", S::auth, K::unlimited, "jwt_max_per_user", 0, "Max Tokens per User");
    row("platformAuthSharedToken", S::auth, K::sharedToken, "platform_auth_shared_token", 0, "Platform shared token");
    row("rateLimits", S::rateLimits, K::text, "", 0, "Rate Limits (JSON)");
    row("minUsernameLength", S::limits, K::integer, "min_username_length", 4, "Min Username Length");
    row("maxAvatarSize", S::limits, K::unlimited, "max_avatar_size", 0, "Max Avatar Size");
    row("maxUserStorageQuota", S::limits, K::unlimited, "max_user_storage_quota", 0, "Max Single-User Upload Size");
    // Feature switches share the single wire key "features" instead of having one each, so the id
    // is what tells them apart.
    row("featureForum", S::features, K::switchRow, "features", 0, "Forum");
    row("featurePresence", S::features, K::switchRow, "features", 0, "Online presence");
    row("portApi", S::serverInfo, K::readOnlyTile, "", 0, "API Port");
}

void TestServerSettingsFields::field()
{
    QFETCH(QString, id);
    const ServerSettingField* found = serverSettingsField(id);
    // The lookup returns a pointer, and a failed QVERIFY leaves the function, so an unknown id is
    // reported here before the lines below dereference it.
    QVERIFY(found);
    QTEST(found->section, "section");
    QTEST(found->kind, "kind");
    QTEST(found->wireKey, "wireKey");
    QTEST(found->minimum, "minimum");
    // The expected labels are the English texts, so this relies on forContext() giving the English
    // catalogue during the test run.
    QTEST(serverSettingLabel(*found, AppLocalizations::forContext()), "label");
}

void TestServerSettingsFields::sectionsHaveTitlesAndIconsInEveryCatalogue()
{
    QCOMPARE(serverSettingsSections().size(), kServerSettingsSectionCount);
    QCOMPARE(serverSettingsSectionName(ServerSettingsSection::rateLimits), QStringLiteral("rateLimits"));
    // Passing the C locale keeps the machine's own language out of the catalogue choice. The two
    // auth titles expected below differ, so one catalogue standing in for the other would be
    // noticed.
    const AppLocalizations& zh = AppLocalizations::forLanguageSetting(QStringLiteral("zh"), QLocale::c());
    const AppLocalizations& och = AppLocalizations::forLanguageSetting(QStringLiteral("och"), QLocale::c());
    QCOMPARE(serverSettingsSectionTitle(ServerSettingsSection::auth, zh), QStringLiteral("认证与令牌"));
    QCOMPARE(serverSettingsSectionTitle(ServerSettingsSection::auth, och), QStringLiteral("認證與憑符"));
    // Descriptions are optional, unlike titles and icons, so they are counted rather than
    // required. Giving another section a description changes the 6 below.
    int described = 0;
    for (ServerSettingsSection section : serverSettingsSections()) {
        QVERIFY(!serverSettingsSectionTitle(section, och).isEmpty());
        QVERIFY2(Symbols::exists(serverSettingsSectionIcon(section)), serverSettingsSectionIcon(section).name);
        described += serverSettingsSectionDescription(section, AppLocalizations::forContext()).isEmpty() ? 0 : 1;
    }
    QCOMPARE(described, 6);
}

void TestServerSettingsFields::specFilter_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("featuresShown");

    // No list, or an empty one, keeps everything.
    QTest::newRow("empty list") << QStringList() << 58 << true;
    // One server key shows or hides all nine feature switches.
    QTest::newRow("features only") << QStringList{QStringLiteral("features")} << 10 + 9 << true;
    // The 10 fields without a spec key stay whatever the list names, and "server_name" adds one,
    // giving 11. The feature switches go because "features" is not listed.
    QTest::newRow("without features") << QStringList{QStringLiteral("server_name")} << 10 + 1 << false;
}

void TestServerSettingsFields::specFilter()
{
    QFETCH(QStringList, spec);
    QFETCH(int, kept);
    QFETCH(bool, featuresShown);
    const QList<ServerSettingField> filtered =
        filterServerSettingsBySpec(serverSettingsFieldTable(), configWithSpec(spec));
    QCOMPARE(filtered.size(), kept);
    // Two switches are checked against the same flag, since they must appear or vanish together.
    QCOMPARE(ids(filtered).contains(QStringLiteral("featureForum")), featuresShown);
    QCOMPARE(ids(filtered).contains(QStringLiteral("featurePresence")), featuresShown);
    // With no config at all the filter keeps the full table, the same result as for an empty list.
    // This does not depend on the row.
    QCOMPARE(filterServerSettingsBySpec(serverSettingsFieldTable(), std::nullopt).size(), 58);
}

void TestServerSettingsFields::specListNamingTwoKeysLeavesTheUnkeyedFields()
{
    // The registry reads the list from the loaded settings; load them through a real editor.
    ServerSettingsEditor editor;
    // The spec list goes straight to the filter. The editor supplies only the current values that
    // decide visibility, so this list is built once and stays valid through the edits below.
    const QList<ServerSettingField> all =
        filterServerSettingsBySpec(serverSettingsFieldTable(), configWithSpec({"server_name", "captcha"}));
    using S = ServerSettingsSection;
    QCOMPARE(shownIn(S::general, all, editor), (QStringList{"serverName", "captcha", "captchaProvider"}));
    // Choosing this provider reveals the site key and secret. Both were already in the filtered
    // list and were only hidden by the editor's value.
    QVERIFY(editor.setCaptchaProvider(QStringLiteral("turnstile")));
    QCOMPARE(shownIn(S::general, all, editor),
             (QStringList{"serverName", "captcha", "captchaProvider", "captchaSiteKey", "captchaSecret"}));
    QCOMPARE(shownIn(S::groups, all, editor), QStringList{"defaultJoinTargets"});
    QCOMPARE(shownIn(S::email, all, editor), QStringList{"emailEnabled"});
    QVERIFY(editor.setSwitch(QStringLiteral("emailEnabled"), true));
    // Three email fields remain with the switch on, against six in
    // visibilityFollowsTheEditorsValues(), where no spec list cuts the registry. The filter
    // accounts for the other three.
    QCOMPARE(shownIn(S::email, all, editor), (QStringList{"emailEnabled", "verifyEmail", "emailPassword"}));
    QCOMPARE(shownIn(S::rateLimits, all, editor), QStringList{"rateLimits"});
    // For the proxy section the filter must be the cause: reverseProxyEnabled shows for a fresh
    // editor when the whole registry is used.
    for (S section : {S::messages, S::files, S::stickers, S::features, S::proxy, S::auth, S::limits})
        QVERIFY(shownIn(section, all, editor).isEmpty());
}

void TestServerSettingsFields::visibilityFollowsTheEditorsValues()
{
    ServerSettingsEditor editor;
    const QList<ServerSettingField> registry = buildServerSettingsRegistry(editor);
    // A fresh editor has no loaded spec list, so the registry built from it is the full table.
    QCOMPARE(registry.size(), 58);
    using S = ServerSettingsSection;

    // The site key is set before a provider that shows it is chosen, so the editor accepts text
    // for a field that is still hidden.
    QVERIFY(editor.setText(QStringLiteral("captchaSiteKey"), QStringLiteral("site")));
    QVERIFY(editor.setCaptchaProvider(QStringLiteral("hcaptcha")));
    QVERIFY(shownIn(S::general, registry, editor).contains(QStringLiteral("captchaSiteKey")));
    // Back to the built-in captcha hides the keys but keeps what was typed.
    QVERIFY(editor.setCaptchaProvider(QStringLiteral("image")));
    QVERIFY(!shownIn(S::general, registry, editor).contains(QStringLiteral("captchaSiteKey")));
    QCOMPARE(editor.text(QStringLiteral("captchaSiteKey")), QStringLiteral("site"));

    QCOMPARE(shownIn(S::email, registry, editor), QStringList{"emailEnabled"});
    QVERIFY(editor.setSwitch(QStringLiteral("emailEnabled"), true));
    // The switch itself plus the five fields it reveals.
    QCOMPARE(shownIn(S::email, registry, editor).size(), 6);

    QVERIFY(shownIn(S::proxy, registry, editor) == QStringList{"reverseProxyEnabled"});
    QVERIFY(editor.setSwitch(QStringLiteral("reverseProxyEnabled"), true));
    QCOMPARE(shownIn(S::proxy, registry, editor), (QStringList{"reverseProxyEnabled", "proxyCount"}));

    // The ports show only once settings came from the server.
    QVERIFY(shownIn(S::serverInfo, registry, editor).isEmpty());
    // Before any settings are loaded the tile has no port to report and gives an empty string.
    QCOMPARE(editor.tileValue(QStringLiteral("portApi")), QString());
}

void TestServerSettingsFields::sharedTokenHelpFollowsTheServer()
{
    ServerSettingsEditor editor;
    const ServerSettingField* token = serverSettingsField(QStringLiteral("platformAuthSharedToken"));
    QVERIFY(token);
    // The editor has loaded nothing, so the help reports the token as not configured. For this
    // field the text depends on the editor's state, which is why the editor is passed in.
    QCOMPARE(serverSettingHelpText(*token, AppLocalizations::forContext(), editor),
             QStringLiteral("Not configured yet"));
    const ServerSettingField* port = serverSettingsField(QStringLiteral("smtpPort"));
    QCOMPARE(serverSettingHelpText(*port, AppLocalizations::forContext(), editor),
             QStringLiteral("On = direct SSL (default 465), off = STARTTLS (default 587)."));
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class definition, under this file's base name.
ORVANE_TEST_MAIN(TestServerSettingsFields)
#include "tst_features_server_settings_fields.moc"
