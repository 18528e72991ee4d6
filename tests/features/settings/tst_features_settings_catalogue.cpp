// The settings catalogue as the screen reads it: categories and their entry
// counts, the entries this build hides, defaults and stored values, the text
// lookup (a key without a text shows itself), which editor each key gets, the
// search with its synonym table, and the slider ranges.
#include "base/app_localizations.h"
#include "features/settings/setting_editors.h"
#include "features/settings/setting_texts.h"
#include "features/settings/settings_screen.h"
#include "models/settings_catalogue.h"
#include "support/test_registry.h"

#include <QTest>

// QtTest runs each slot by name; a slot ending in _data is run just before its namesake and fills
// the table whose rows that namesake then fetches one by one. The class has no members and no init
// slot, so the tests can run singly or in any order. The screen's filter and search are called as
// static functions, without opening a window.
class TestSettingsCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void categoriesInOrderWithTheirCounts_data();
    void categoriesInOrderWithTheirCounts();
    void hiddenEntriesStayInTheCatalogue();
    void defaultsAndStoredValues();
    void everyTextKeyHasTextsInEveryLocale();
    void keysWithoutTextShowThemselves_data();
    void keysWithoutTextShowThemselves();
    void editorForEachKey_data();
    void editorForEachKey();
    void search_data();
    void search();
    void sliderRangesAndLabels_data();
    void sliderRangesAndLabels();
};

namespace {

// Every code other than "zh" and "och" falls through to English, so a mistyped locale in a table
// row does not fail here but runs that row against the English texts.
const AppLocalizations& catalogueOf(const QString& code)
{
    if (code == u"zh") return AppLocalizations::forKind(AppLocalizations::Kind::Zh);
    if (code == u"och") return AppLocalizations::forKind(AppLocalizations::Kind::Och);
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// Takes the keys of the given level and does not descend into subItems. Order and duplicates are
// kept, so callers can compare the result with an ordered list.
QStringList keysOf(const QList<SettingItem>& items)
{
    QStringList keys;
    for (const SettingItem& item : items)
        keys << item.key;
    return keys;
}

} // namespace

// The entries column counts what the catalogue holds, the shown column what is left after this
// build's hidden entries. The gaps are 2 in notifications, 7 in security and 1 in about, together
// the 10 keys listed in hiddenEntriesStayInTheCatalogue(). Hiding or adding an entry therefore
// means changing both places.
void TestSettingsCatalogue::categoriesInOrderWithTheirCounts_data()
{
    QTest::addColumn<int>("index");
    // The enum travels as int, a type QtTest can store in a column and print in a failure message
    // without further declarations.
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("titleEn");
    QTest::addColumn<QString>("titleOch");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("first");
    QTest::newRow("appearance") << 0 << int(SettingCategory::appearance) << "Appearance"
                                << "觀" << 20 << 20 << "language";
    QTest::newRow("notifications") << 1 << int(SettingCategory::notifications) << "Notifications"
                                   << "知" << 8 << 6 << "closeToTray";
    QTest::newRow("connection") << 2 << int(SettingCategory::connection) << "Connection"
                                << "接" << 20 << 20 << "mediaProxyEnabled";
    QTest::newRow("storage") << 3 << int(SettingCategory::storage) << "Storage"
                             << "儲" << 4 << 4 << "localStorage";
    QTest::newRow("security") << 4 << int(SettingCategory::security) << "Security"
                              << "安" << 11 << 4 << "masterPassword";
    QTest::newRow("drafts") << 5 << int(SettingCategory::drafts) << "Drafts"
                            << "稿" << 2 << 2 << "saveChatDrafts";
    QTest::newRow("about") << 6 << int(SettingCategory::about) << "About"
                           << "本" << 4 << 3 << "checkUpdateNow";
}

void TestSettingsCatalogue::categoriesInOrderWithTheirCounts()
{
    QFETCH(int, index);
    QFETCH(int, category);
    QFETCH(QString, titleEn);
    QFETCH(QString, titleOch);
    QFETCH(int, entries);
    QFETCH(int, shown);
    QFETCH(QString, first);
    const QList<SettingCategoryData>& all = SettingsCatalogue::categories();
    // Must come before at(index): a failed QCOMPARE leaves the function, so a shorter list is
    // reported as a wrong size instead of being read past its end.
    QCOMPARE(all.size(), 7);
    const SettingCategoryData& data = all.at(index);
    QCOMPARE(int(data.category), category);
    QCOMPARE(SettingTexts::_getCategoryTitle(catalogueOf(u"en"_qs), data.titleKey), titleEn);
    QCOMPARE(SettingTexts::_getCategoryTitle(catalogueOf(u"och"_qs), data.titleKey), titleOch);
    QVERIFY(!data.icon.isEmpty());
    // Also guards first() below, which needs a non-empty list; the smallest expected count is 2.
    QCOMPARE(data.items.size(), entries);
    QCOMPARE(SettingsScreen::shownItems(data.category).size(), shown);
    QCOMPARE(data.items.first().key, first);
    // localStorage may lack an icon, every other top-level entry must name one. The key is the
    // failure message because the row name tells only the category.
    for (const SettingItem& item : data.items)
        QVERIFY2(item.key == u"localStorage" || !item.icon.isEmpty(), qPrintable(item.key));
}

void TestSettingsCatalogue::hiddenEntriesStayInTheCatalogue()
{
    // Compared as an ordered list, so a key that merely moves within hiddenOnThisBuild() fails as
    // well.
    const QStringList hidden = {"notificationLevel",  "lockscreenReply",     "showOnLockScreen", "builtInKeyboardMode",
                                "linkOpenMode",       "browserSearchEngine", "browserUserAgent", "browserMixedContent",
                                "launchInAppBrowser", "permissionStatus"};
    QCOMPARE(SettingsCatalogue::hiddenOnThisBuild(), hidden);
    // Collected over all categories before the check, so a hidden key is noticed whichever
    // category it turns up in.
    QStringList shownKeys;
    for (const SettingCategoryData& data : SettingsCatalogue::categories())
        shownKeys += keysOf(SettingsScreen::shownItems(data.category));
    for (const QString& key : hidden) {
        // Both halves matter: the key can still be looked up, which lets search and editor choice
        // work on it, yet no category shows it.
        QVERIFY2(SettingsCatalogue::item(key).has_value(), qPrintable(key));
        QVERIFY2(!shownKeys.contains(key), qPrintable(key));
    }
    // The loop above would also pass with an empty shownKeys; these two keys prove that the list
    // was really filled and that the update entries are not hidden.
    QVERIFY(shownKeys.contains(u"checkUpdateNow"_qs));
    QVERIFY(shownKeys.contains(u"appUpdateAutoCheckEnabled"_qs));
    // Sub-entries belong to chatNotifications only.
    const SettingItem chat = *SettingsCatalogue::item(u"chatNotifications"_qs);
    QCOMPARE(keysOf(chat.subItems), (QStringList{"privateChat", "groupChat"}));
    // The group entry carries sub-entries in place of options; editorForEachKey_data() expects the
    // kind "dropdownGroup" for it.
    QVERIFY(chat.options.isEmpty());
}

void TestSettingsCatalogue::defaultsAndStoredValues()
{
    // Dereferences the lookup without a check, so the key passed must exist in the catalogue. It
    // returns a copy of the entry.
    const auto item = [](const char* key) { return *SettingsCatalogue::item(QString::fromLatin1(key)); };
    QCOMPARE(item("windowOpacity").defaultValue.toDouble(), 1.0);
    QCOMPARE(item("cardOpacity").defaultValue.toDouble(), 1.0);
    QCOMPARE(item("imageCompressionQuality").defaultValue.toDouble(), 0.8);
    // The type is checked on its own because toInt() would also convert a double or a numeric
    // string.
    QCOMPARE(item("wideScreenThreshold").defaultValue.typeId(), QMetaType::Int);
    QCOMPARE(item("wideScreenThreshold").defaultValue.toInt(), 600);
    QCOMPARE(item("splitScreenThreshold").defaultValue.toInt(), 1000);
    QCOMPARE(item("maxCachedRooms").defaultValue.toInt(), 50);
    QCOMPARE(item("automaticPreviewMaxMiB").defaultValue.toInt(), 10);
    QCOMPARE(item("notificationLevel").defaultValue.toString(), u"2"_qs);
    // The default has to match one of the option values by its text: "30" is the second of the
    // five values collected below.
    QCOMPARE(item("explicitSyncCooldownSeconds").defaultValue.toString(), u"30"_qs);
    QStringList seconds;
    // The loop binds to a member of the temporary entry, which keeps the whole entry alive until
    // the loop ends. Putting a call that returns a reference in its place would lose that before
    // C++23.
    for (const SettingOption& option : item("explicitSyncCooldownSeconds").options)
        seconds << option.value;
    QCOMPARE(seconds, (QStringList{"10", "30", "60", "120", "300"}));
    QCOMPARE(item("fontFamily").defaultValue.toString(), u"HarmonyOS Sans SC"_qs);
    // No fixed options although there is a default; the key is listed under "ownEditor" in the
    // editor table.
    QVERIFY(item("fontFamily").options.isEmpty());
    // An invalid QVariant marks an entry without a value of its own; this one has the "navigation"
    // editor.
    QVERIFY(!item("aboutApp").defaultValue.isValid());
    // The two RSA entries share their texts.
    QCOMPARE(item("savedRsaKeys").titleKey, item("savedRsaKeysSecurity").titleKey);
    QCOMPARE(item("savedRsaKeys").descriptionKey, item("savedRsaKeysSecurity").descriptionKey);
    // Index 18 counts from zero, so this is the nineteenth of the 20 connection entries.
    QCOMPARE(SettingsCatalogue::category(SettingCategory::connection)->items.at(18).key, u"savedRsaKeys"_qs);
}

void TestSettingsCatalogue::everyTextKeyHasTextsInEveryLocale()
{
    // Keys left without a text on purpose; keysWithoutTextShowThemselves() checks the same four
    // from the other side. Once one of them gets a text, it has to leave both lists.
    const QStringList withoutText = {"settingsLocalStorageTitle", "settingsBrowserSearchEngineBing",
                                     "settingsBrowserSearchEngineDuckduckgo", "settingsBrowserSearchEngineBaidu"};
    QStringList keys;
    // A std::function, because the lambda calls itself for sub-entries and an auto variable cannot
    // be used in its own initializer. It holds keys and itself by reference, so it must not
    // outlive this function.
    const std::function<void(const SettingItem&)> collect = [&](const SettingItem& item) {
        keys << item.titleKey;
        // A description is optional, and an empty key has no text to look up. Titles and option
        // labels get no such exemption.
        if (!item.descriptionKey.isEmpty()) keys << item.descriptionKey;
        for (const SettingOption& option : item.options)
            keys << option.labelKey;
        for (const SettingItem& sub : item.subItems)
            collect(sub);
    };
    // Walks the catalogue itself and not shownItems(), so the hidden entries need texts too.
    for (const SettingCategoryData& data : SettingsCatalogue::categories()) {
        for (const SettingItem& item : data.items)
            collect(item);
    }
    for (const QString& key : keys) {
        if (withoutText.contains(key)) continue;
        for (const char* code : {"en", "zh", "och"}) {
            const QString text = SettingTexts::_getSettingTitle(catalogueOf(QString::fromLatin1(code)), key);
            // The lookup answers an unknown key with the key itself, so a missing text shows up as
            // text == key. The empty check catches a text that exists but is blank.
            QVERIFY2(text != key && !text.isEmpty(), qPrintable(key + u' ' + QString::fromLatin1(code)));
        }
    }
    // Language names in their own script; the classical variant writes simplified Chinese its way.
    QCOMPARE(SettingTexts::_getSettingTitle(catalogueOf(u"en"_qs), u"settingsLanguageZh"_qs), u"简体中文"_qs);
    QCOMPARE(SettingTexts::_getSettingTitle(catalogueOf(u"och"_qs), u"settingsLanguageZh"_qs), u"簡體中文"_qs);
    QCOMPARE(SettingTexts::_getSettingTitle(catalogueOf(u"zh"_qs), u"settingsLanguageEn"_qs), u"English"_qs);
    QCOMPARE(SettingTexts::_getSettingTitle(catalogueOf(u"en"_qs), u"settingsFontHarmonyOS"_qs),
             u"HarmonyOS Sans SC (Default, Recommended)"_qs);
}

// The category column picks the lookup: false asks for an entry text, true for a category title.
void TestSettingsCatalogue::keysWithoutTextShowThemselves_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("category");
    QTest::newRow("local storage") << "settingsLocalStorageTitle" << false;
    QTest::newRow("bing") << "settingsBrowserSearchEngineBing" << false;
    QTest::newRow("duckduckgo") << "settingsBrowserSearchEngineDuckduckgo" << false;
    QTest::newRow("baidu") << "settingsBrowserSearchEngineBaidu" << false;
    QTest::newRow("unknown") << "settingsNoSuchKey" << false;
    // A text key of another screen is not a settings text.
    QTest::newRow("other screen's key") << "convReadPrivate" << false;
    // The two lookups do not share their keys: an entry's title key handed to the category lookup
    // comes back unchanged.
    QTest::newRow("entry key as category") << "settingsThemeTitle" << true;
    QTest::newRow("unknown category") << "settingsCategoryBrowser" << true;
}

void TestSettingsCatalogue::keysWithoutTextShowThemselves()
{
    QFETCH(QString, key);
    QFETCH(bool, category);
    for (const char* code : {"en", "zh", "och"}) {
        const AppLocalizations& l10n = catalogueOf(QString::fromLatin1(code));
        // The key itself is expected in all three locales, so a text missing in one of them is not
        // filled in from the English ones.
        QCOMPARE(category ? SettingTexts::_getCategoryTitle(l10n, key) : SettingTexts::_getSettingTitle(l10n, key),
                 key);
    }
}

// The rows cover the 69 top-level entries, which is the sum of the entries column in the category
// table, plus the sub-entries privateChat and groupChat. Hidden entries are included. A new
// catalogue entry needs a row here, as nothing compares this table with the catalogue.
void TestSettingsCatalogue::editorForEachKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("editor");
    const auto rows = [](const QStringList& keys, const char* editor) {
        // The key doubles as the row name, so a failure names the entry and a single one can be
        // run as editorForEachKey:theme.
        for (const QString& key : keys)
            QTest::newRow(qPrintable(key)) << key << QString::fromLatin1(editor);
    };
    rows({"enableMarkdownRendering",
          "chatVoiceButtonInInputBar",
          "enableAnimations",
          "singlePageStyle",
          "forumHideEmptyPane",
          "commandPaletteEnabled",
          "closeToTray",
          "systemNotifications",
          "inAppNotifications",
          "notificationSound",
          "notifyWithHaptic",
          "lockscreenReply",
          "mediaProxyEnabled",
          "weakNetworkMode",
          "dataSavingMode",
          "thumbnailPreview",
          "imageCompressionEnabled",
          "forceExplicitSync",
          "domainTrustImageBlockEnabled",
          "domainTrustLinkWarningEnabled",
          "legacyAuthMode",
          "allowMultipleInstances",
          "autoLoadingStickers",
          "chatStickerRecentTab",
          "showOnLockScreen",
          "saveChatDrafts",
          "saveForumDrafts",
          "appUpdateAutoCheckEnabled",
          "privateChat",
          "groupChat"},
         "switch");
    rows({"theme"}, "toggle");
    rows({"chatNotifications"}, "dropdownGroup");
    rows({"language", "themeColor", "messageDisplayStyle", "layoutMode", "notificationLevel", "ipOverrideMode",
          "explicitSyncCooldownSeconds", "builtInKeyboardMode", "linkOpenMode", "browserMixedContent"},
         "compactDropdown");
    rows({"sendMode", "syncMode"}, "radio");
    rows({"cardOpacity", "windowOpacity", "imageCompressionQuality"}, "slider");
    rows({"connectivitySelfCheck", "savedRsaKeys", "savedRsaKeysSecurity", "launchInAppBrowser", "aboutApp"},
         "navigation");
    // The test compares the kind alone, so no editor has to be registered for these keys.
    rows({"fontFamily", "browserSearchEngine", "backgroundImage", "customTheme", "maxCachedRooms",
          "wideScreenThreshold", "splitScreenThreshold", "automaticPreviewMaxMiB", "localStorage", "ipOverrideDomains",
          "ipOverrideEntries", "trustedDomains", "connectionStatus", "masterPassword", "biometricUnlock", "lockNow",
          "browserUserAgent", "permissionStatus", "checkUpdateNow"},
         "ownEditor");
}

void TestSettingsCatalogue::editorForEachKey()
{
    QFETCH(QString, key);
    QFETCH(QString, editor);
    const std::optional<SettingItem> item = SettingsCatalogue::item(key);
    // Ends the row for an unknown key before the optional is dereferenced below.
    QVERIFY(item);
    QCOMPARE(SettingEditors::editorKindName(SettingEditors::editorKindFor(*item)), editor);
}

// mustFind is a minimum: further hits are allowed unless mustMiss names them. An empty mustFind is
// stricter and demands that nothing is found at all.
void TestSettingsCatalogue::search_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("mustFind");
    QTest::addColumn<QStringList>("mustMiss");
    QTest::newRow("dark by key fragment and texts")
        << "en"
        << "dark" << QStringList{"theme", "themeColor", "customTheme"} << QStringList{"language"};
    // Must find the same entries as the row above, so blanks around the query are dropped and case
    // is ignored.
    QTest::newRow("dark in capitals and blanks")
        << "en"
        << "  DARK " << QStringList{"theme", "themeColor", "customTheme"} << QStringList{};
    QTest::newRow("声音 by key fragment")
        << "zh"
        << "声音" << QStringList{"notificationSound", "chatVoiceButtonInInputBar"} << QStringList{"theme"};
    // The counterpart of the row above: the Chinese word also reaches chatVoiceButtonInInputBar,
    // while the English "Sound" must not.
    QTest::newRow("Sound by texts only") << "en"
                                         << "Sound" << QStringList{"notificationSound"}
                                         << QStringList{"chatVoiceButtonInInputBar"};
    // All four keys are on the hidden list, so the search has to go through the catalogue and not
    // through shownItems().
    QTest::newRow("browser entries though hidden")
        << "en"
        << "browser" << QStringList{"linkOpenMode", "browserSearchEngine", "browserMixedContent", "launchInAppBrowser"}
        << QStringList{};
    // With mustFind empty, this row passes only if the query has no hit whatsoever, neither the
    // sub-entry nor its parent.
    QTest::newRow("sub-entry texts are not searched")
        << "en"
        << "Private Chat Notifications" << QStringList{} << QStringList{"chatNotifications", "privateChat"};
    QTest::newRow("语言 in the classical variant") << "och"
                                                   << "语言" << QStringList{"language"} << QStringList{"theme"};
    QTest::newRow("option labels are searched") << "en"
                                                << "ctrl+enter" << QStringList{"sendMode"} << QStringList{};
}

void TestSettingsCatalogue::search()
{
    QFETCH(QString, locale);
    QFETCH(QString, query);
    QFETCH(QStringList, mustFind);
    QFETCH(QStringList, mustMiss);
    const QList<SettingSearchHit> hits = SettingsScreen::searchHits(catalogueOf(locale), query);
    QStringList keys;
    for (const SettingSearchHit& hit : hits)
        keys << hit.item.key;
    for (const QString& key : mustFind)
        QVERIFY2(keys.contains(key), qPrintable(key + u" not in " + keys.join(u',')));
    for (const QString& key : mustMiss)
        QVERIFY2(!keys.contains(key), qPrintable(key + u" in " + keys.join(u',')));
    // An entry may match by its key, its texts and a synonym at once. The set drops repeats, so
    // its size falls below the list's as soon as one entry is listed twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()); // each entry once
    if (mustFind.isEmpty()) QVERIFY2(keys.isEmpty(), qPrintable(keys.join(u',')));
}

// With an upper end of 1.0 both ranges move in steps of 0.05: 0.9 / 18 from a minimum of 0.1, and
// 1.0 / 20 from 0. Changing a minimum means changing its divisions as well.
void TestSettingsCatalogue::sliderRangesAndLabels_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<int>("divisions");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("label");
    // A stored 0.0 lies below the minimum and is raised to 0.1, hence "10%".
    QTest::newRow("window opacity stops at 10 %") << "windowOpacity" << 0.1 << 18 << 0.0 << "10%";
    QTest::newRow("window opacity 0.8") << "windowOpacity" << 0.1 << 18 << 0.8 << "80%";
    // 0.555 is 55.5 percent and rounds up to 56. It also shows that clamping does not snap to the
    // slider's steps, as the nearest one, 0.55, would read "55%".
    QTest::newRow("quality rounds") << "imageCompressionQuality" << 0.1 << 18 << 0.555 << "56%";
    QTest::newRow("card opacity to 0") << "cardOpacity" << 0.0 << 20 << 0.0 << "0%";
    QTest::newRow("card opacity above 1 clamps") << "cardOpacity" << 0.0 << 20 << 3.0 << "100%";
}

void TestSettingsCatalogue::sliderRangesAndLabels()
{
    QFETCH(QString, key);
    QFETCH(double, minimum);
    QFETCH(int, divisions);
    QFETCH(double, stored);
    QFETCH(QString, label);
    // QCOMPARE allows doubles a small relative error, which shrinks to nothing at zero, so the
    // minimum of cardOpacity must be exactly 0.
    QCOMPARE(SettingEditors::sliderMinimum(key), minimum);
    QCOMPARE(SettingEditors::sliderDivisions(key), divisions);
    // Clamping comes before formatting, so the label shows the value in use: 3.0 stored for
    // cardOpacity reads "100%" and not "300%".
    QCOMPARE(SettingEditors::percentText(SettingEditors::clampSliderValue(key, stored)), label);
}

// The Q_OBJECT class lives in this .cpp, so the moc output is included below, after the class has
// been declared.
ORVANE_TEST_MAIN(TestSettingsCatalogue)
#include "tst_features_settings_catalogue.moc"
