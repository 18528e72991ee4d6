/*
 * Builds the fixed table of settings, grouped into categories, and answers lookups in it by
 * category or by key. Small factory functions, which all end in catalogueEntry, turn literals into
 * entries; one function for each category lists its entries, and buildCatalogue joins the lists.
 * The table is made on the first call of categories() and only read afterwards, and the two
 * lookups hand out copies. Hiding is kept apart from the table: a hidden entry stays in its
 * category and is still found by key, and only isShownOnThisBuild tells that it is hidden.
 */
#include "models/settings_catalogue.h"

namespace {

using Options = QList<SettingOption>;

// The one place where an entry is filled in. description and icon may be null, which leaves the
// field empty, the mark for "none". The default arrives as a QVariant and is stored with the type
// it has, so the typed factories below decide what a reader of defaultValue gets.
SettingItem catalogueEntry(const char* key, SettingType type, const char* title, const char* description,
                           QVariant defaultValue, const char* icon, Options options = {})
{
    SettingItem item;
    item.key = QString::fromLatin1(key);
    item.titleKey = QString::fromLatin1(title);
    if (description) item.descriptionKey = QString::fromLatin1(description);
    item.type = type;
    item.defaultValue = std::move(defaultValue);
    item.options = std::move(options);
    if (icon) item.icon = QString::fromLatin1(icon);
    return item;
}

// The bool parameter fixes the type of the stored default, so a reader can call toBool() on any
// switch entry's default.
SettingItem switchEntry(const char* key, const char* title, const char* description, bool value, const char* icon)
{
    return catalogueEntry(key, SettingType::switchSetting, title, description, value, icon);
}

// The default becomes a QString, the same type as SettingOption::value, so the two can be compared
// directly. Where options are given in this table, the default is one of them; keep that when
// changing either, or the entry starts with a value that no option stands for.
SettingItem dropdownEntry(const char* key, const char* title, const char* description, const char* value,
                          const char* icon, Options options)
{
    return catalogueEntry(key, SettingType::dropdown, title, description, QString::fromUtf8(value), icon,
                          std::move(options));
}

// Holds the same data as a dropdown and differs only in the type, so an entry can move between the
// two kinds without a change to its option values or its default.
SettingItem radioEntry(const char* key, const char* title, const char* description, const char* value, const char* icon,
                       Options options)
{
    return catalogueEntry(key, SettingType::radio, title, description, QString::fromUtf8(value), icon,
                          std::move(options));
}

// The double parameter keeps the default a double even if a caller writes a whole number such as
// 1. SettingItem has no field for a range or step, so a slider's limits cannot be set from here.
SettingItem sliderEntry(const char* key, const char* title, const char* description, double value, const char* icon)
{
    return catalogueEntry(key, SettingType::slider, title, description, value, icon);
}

// The invalid QVariant says that no value belongs to the entry; test isValid() before reading a
// default from an entry of unknown kind.
SettingItem navigationEntry(const char* key, const char* title, const char* description, const char* icon)
{
    return catalogueEntry(key, SettingType::navigation, title, description, QVariant(), icon);
}

// Takes a QVariant because custom entries have no common value type, so the literal at the call
// decides it: 10 is stored as an int, false as a bool, and QVariant() as no default at all.
// Writing 10.0 instead of 10 would turn the default into a double.
SettingItem customEntry(const char* key, const char* title, const char* description, QVariant value, const char* icon)
{
    return catalogueEntry(key, SettingType::customWidget, title, description, std::move(value), icon);
}

// value ends up in the store, so renaming one leaves choices already saved without a matching
// option. labelKey only selects the label and can change freely.
SettingOption option(const char* value, const char* labelKey)
{
    return {QString::fromLatin1(value), QString::fromLatin1(labelKey)};
}

// Entries keep the order of this list inside their category, and the keys must not occur anywhere
// else in the table, because item() stops at the first match.
QList<SettingItem> appearanceEntries()
{
    // fontFamily has a default but an empty option list, so its choices have to come from outside
    // this table. The thresholds and the preview limit are custom entries with int defaults (600,
    // 1000 and 10), while the two opacities are sliders with double defaults. backgroundImage and
    // customTheme carry no default.
    return {
        dropdownEntry("language", "settingsLanguageTitle", "settingsLanguageDesc", "system", "language",
                      {option("system", "settingsLanguageSystem"), option("zh", "settingsLanguageZh"),
                       option("en", "settingsLanguageEn"), option("och", "settingsLanguageCc")}),
        dropdownEntry("theme", "settingsThemeTitle", "settingsThemeDesc", "system", "dark_mode",
                      {option("system", "settingsThemeSystem"), option("light", "settingsThemeLight"),
                       option("dark", "settingsThemeDark")}),
        dropdownEntry("themeColor", "settingsThemeColorTitle", "settingsThemeColorDesc", "blue", "palette",
                      {option("blue", "settingsColorDefault"), option("red", "settingsColorRed"),
                       option("green", "settingsColorGreen"), option("purple", "settingsColorPurple"),
                       option("orange", "settingsColorOrange"), option("custom", "settingsColorCustom")}),
        dropdownEntry("fontFamily", "settingsFontFamilyTitle", "settingsFontFamilyDesc", "HarmonyOS Sans SC",
                      "font_download", {}),
        radioEntry("sendMode", "settingsSendModeTitle", "settingsSendModeDesc", "enter", "send",
                   {option("enter", "settingsSendModeEnter"), option("ctrlEnter", "settingsSendModeCtrlEnter")}),
        switchEntry("enableMarkdownRendering", "settingsEnableMarkdownTitle", "settingsEnableMarkdownDesc", true,
                    "markdown"),
        dropdownEntry("messageDisplayStyle", "settingsMessageDisplayStyleTitle", "settingsMessageDisplayStyleDesc",
                      "bubble", "view_agenda",
                      {option("bubble", "settingsMessageDisplayStyleBubble"),
                       option("compact", "settingsMessageDisplayStyleCompact"),
                       option("column", "settingsMessageDisplayStyleColumn")}),
        switchEntry("chatVoiceButtonInInputBar", "settingsChatVoiceButtonTitle", "settingsChatVoiceButtonDesc", true,
                    "mic"),
        customEntry("automaticPreviewMaxMiB", "settingsAutomaticPreviewTitle", "settingsAutomaticPreviewDesc", 10,
                    "preview"),
        sliderEntry("cardOpacity", "settingsCardOpacityTitle", "settingsCardOpacityDesc", 1.0, "opacity"),
        sliderEntry("windowOpacity", "settingsWindowOpacityTitle", "settingsWindowOpacityDesc", 1.0, "desktop_windows"),
        customEntry("backgroundImage", "settingsBackgroundImageTitle", "settingsBackgroundImageDesc", QVariant(),
                    "wallpaper"),
        customEntry("customTheme", "settingsCustomThemeTitle", "settingsCustomThemeDesc", QVariant(), "format_paint"),
        switchEntry("enableAnimations", "settingsEnableAnimationsTitle", "settingsEnableAnimationsDesc", true,
                    "animation"),
        dropdownEntry("layoutMode", "settingsLayoutModeTitle", "settingsLayoutModeDesc", "auto", "view_quilt",
                      {option("auto", "settingsLayoutModeAuto"), option("forceWide", "settingsLayoutModeForceWide"),
                       option("forceNarrow", "settingsLayoutModeForceNarrow")}),
        customEntry("wideScreenThreshold", "settingsWideThresholdTitle", "settingsWideThresholdDesc", 600,
                    "vertical_split"),
        customEntry("splitScreenThreshold", "settingsSplitThresholdTitle", "settingsSplitThresholdDesc", 1000,
                    "splitscreen"),
        switchEntry("singlePageStyle", "settingsSinglePageStyleTitle", "settingsSinglePageStyleDesc", false,
                    "view_column"),
        switchEntry("forumHideEmptyPane", "settingsForumHideEmptyPaneTitle", "settingsForumHideEmptyPaneDesc", true,
                    "forum"),
        switchEntry("commandPaletteEnabled", "settingsCommandPaletteTitle", "settingsCommandPaletteDesc", true,
                    "keyboard_command_key"),
    };
}

QList<SettingItem> notificationEntries()
{
    // Built as a local first because the factories have no parameter for sub-entries. The option
    // list is empty, so the default "both" has no matching option here.
    SettingItem chat = dropdownEntry("chatNotifications", "settingsChatNotificationsTitle",
                                     "settingsChatNotificationsDesc", "both", "chat_bubble", {});
    // This must happen before the list below is made, since that list takes a copy of chat and
    // later changes would not reach it. The sub-entries are ordinary switches without a
    // description, and item() finds them by their own keys.
    chat.subItems = {switchEntry("privateChat", "settingsPrivateChatTitle", nullptr, true, "person"),
                     switchEntry("groupChat", "settingsGroupChatTitle", nullptr, true, "group")};
    // The notificationLevel values are digits kept as texts, so its default is the text "2" and
    // not the number 2. Of the eight entries, notificationLevel and lockscreenReply are in the
    // hidden list, which leaves six to show.
    return {
        switchEntry("closeToTray", "settingsCloseToTrayTitle", "settingsCloseToTrayDesc", true, "minimize"),
        switchEntry("systemNotifications", "settingsSystemNotificationsTitle", "settingsSystemNotificationsDesc", true,
                    "notifications"),
        dropdownEntry("notificationLevel", "settingsNotificationLevelTitle", "settingsNotificationLevelDesc", "2",
                      "notification_important",
                      {option("1", "settingsNotificationLevelMinimal"),
                       option("2", "settingsNotificationLevelPerSender"),
                       option("3", "settingsNotificationLevelFull")}),
        switchEntry("inAppNotifications", "settingsInAppNotificationsTitle", "settingsInAppNotificationsDesc", true,
                    "notifications_active"),
        switchEntry("notificationSound", "settingsNotificationSoundTitle", "settingsNotificationSoundDesc", true,
                    "volume_up"),
        switchEntry("notifyWithHaptic", "settingsNotifyWithHaptic", "settingsNotifyWithHapticDescription", true,
                    "mobile"),
        switchEntry("lockscreenReply", "settingsLockscreenReplyTitle", "settingsLockscreenReplyDesc", true, "reply"),
        chat,
    };
}

// Mixes plain switches with entries that only lead elsewhere or show something; the latter have no
// default, so code that walks this list cannot expect a value in each entry.
QList<SettingItem> connectionEntries()
{
    // explicitSyncCooldownSeconds is a dropdown, so its seconds are texts ("10" to "300", default
    // "30") and need converting before any arithmetic. The two ipOverride lists and trustedDomains
    // have no default: a reader gets an invalid QVariant, not an empty list. savedRsaKeys appears
    // again in the security category under another key.
    return {
        switchEntry("mediaProxyEnabled", "settingsMediaProxy", "settingsMediaProxyDescription", true, "router"),
        switchEntry("weakNetworkMode", "settingsWeakNetworkTitle", "settingsWeakNetworkDesc", false, "cell_tower"),
        radioEntry("syncMode", "settingsSyncModeTitle", "settingsSyncModeDesc", "full", "sync",
                   {option("full", "settingsSyncModeFull"), option("browsing", "settingsSyncModeBrowsing")}),
        switchEntry("dataSavingMode", "settingsDataSavingTitle", "settingsDataSavingDesc", false, "data_saver_on"),
        switchEntry("thumbnailPreview", "settingsThumbnailPreviewTitle", "settingsThumbnailPreviewDesc", true, "image"),
        switchEntry("imageCompressionEnabled", "settingsImageCompressionTitle", "settingsImageCompressionDesc", true,
                    "compress"),
        sliderEntry("imageCompressionQuality", "settingsImageCompressionQualityTitle",
                    "settingsImageCompressionQualityDesc", 0.8, "tune"),
        dropdownEntry("ipOverrideMode", "settingsIpOverrideTitle", "settingsIpOverrideDesc", "off", "dns",
                      {option("off", "settingsIpOverrideOff"), option("mixed", "settingsIpOverrideMixed"),
                       option("complete", "settingsIpOverrideComplete")}),
        customEntry("ipOverrideDomains", "settingsIpOverrideDomainsTitle", "settingsIpOverrideDomainsDesc", QVariant(),
                    "public"),
        customEntry("ipOverrideEntries", "settingsIpOverrideEntriesTitle", "settingsIpOverrideEntriesDesc", QVariant(),
                    "settings_ethernet"),
        customEntry("connectionStatus", "settingsConnectionStatusTitle", "settingsConnectionStatusDesc", QVariant(),
                    "wifi"),
        navigationEntry("connectivitySelfCheck", "settingsConnectivitySelfCheckTitle",
                        "settingsConnectivitySelfCheckDesc", "network_check"),
        switchEntry("forceExplicitSync", "settingsForceExplicitSyncTitle", "settingsForceExplicitSyncDesc", false,
                    "sync_alt"),
        dropdownEntry("explicitSyncCooldownSeconds", "settingsExplicitSyncCooldownTitle",
                      "settingsExplicitSyncCooldownDesc", "30", "timer",
                      {option("10", "settingsSeconds10"), option("30", "settingsSeconds30"),
                       option("60", "settingsSeconds60"), option("120", "settingsSeconds120"),
                       option("300", "settingsSeconds300")}),
        switchEntry("domainTrustImageBlockEnabled", "settingsDomainTrustImageBlockTitle",
                    "settingsDomainTrustImageBlockDesc", true, "hide_image"),
        switchEntry("domainTrustLinkWarningEnabled", "settingsDomainTrustLinkWarningTitle",
                    "settingsDomainTrustLinkWarningDesc", true, "link"),
        customEntry("trustedDomains", "settingsTrustedDomainsTitle", "settingsTrustedDomainsDesc", QVariant(),
                    "verified_user"),
        switchEntry("legacyAuthMode", "settingsLegacyAuthTitle", "settingsLegacyAuthDesc", false, "history"),
        navigationEntry("savedRsaKeys", "settingsRsaKeysTitle", "settingsRsaKeysDesc", "key"),
        switchEntry("allowMultipleInstances", "settingsAllowMultiInstanceTitle", "settingsAllowMultiInstanceDesc",
                    false, "tab"),
    };
}

// localStorage is the only entry in the table with neither description nor icon, so code that
// shows entries has to cope with both being empty.
QList<SettingItem> storageEntries()
{
    // maxCachedRooms uses the same text as settings key and as title key. The two are separate
    // fields, so renaming the title key does not touch the stored setting.
    return {
        customEntry("localStorage", "settingsLocalStorageTitle", nullptr, QVariant(), nullptr),
        customEntry("maxCachedRooms", "maxCachedRooms", "maxCachedRoomsDesc", 50, "memory"),
        switchEntry("autoLoadingStickers", "settingsAutoLoadStickersTitle", "settingsAutoLoadStickersDesc", true,
                    "add_reaction"),
        switchEntry("chatStickerRecentTab", "settingsChatStickerRecentTabTitle", "settingsChatStickerRecentTabDesc",
                    true, "schedule"),
    };
}

// Seven of these eleven entries are in the hidden list; masterPassword, biometricUnlock, lockNow
// and savedRsaKeysSecurity are left to show.
QList<SettingItem> securityEntries()
{
    // biometricUnlock is a custom entry although its default is a bool, so the value's type does
    // not tell the editor kind. browserUserAgent has a default of text type, unlike masterPassword
    // and lockNow, which have none. savedRsaKeysSecurity repeats the title, description and icon
    // of savedRsaKeys under its own key; with the same key, item() would only ever return the
    // connection entry.
    return {
        customEntry("masterPassword", "settingsSecurityMasterPasswordTitle", "settingsSecurityMasterPasswordDesc",
                    QVariant(), "password"),
        customEntry("biometricUnlock", "settingsSecurityBiometricTitle", "settingsSecurityBiometricDesc", false,
                    "fingerprint"),
        customEntry("lockNow", "settingsSecurityLockNowTitle", "settingsSecurityLockNowDesc", QVariant(), "lock"),
        switchEntry("showOnLockScreen", "settingsShowOnLockScreenTitle", "settingsShowOnLockScreenDesc", false,
                    "lock_open"),
        dropdownEntry("builtInKeyboardMode", "settingsBuiltInKeyboardTitle", "settingsBuiltInKeyboardDesc", "never",
                      "keyboard",
                      {option("never", "settingsBuiltInKeyboardNever"), option("lock", "settingsBuiltInKeyboardLock"),
                       option("always", "settingsBuiltInKeyboardAlways")}),
        dropdownEntry(
            "linkOpenMode", "settingsLinkOpenModeTitle", "settingsLinkOpenModeDesc", "inapp", "open_in_browser",
            {option("inapp", "settingsLinkOpenModeInapp"), option("external", "settingsLinkOpenModeExternal")}),
        dropdownEntry("browserSearchEngine", "settingsBrowserSearchEngineTitle", "settingsBrowserSearchEngineDesc",
                      "bing", "search",
                      {option("bing", "settingsBrowserSearchEngineBing"),
                       option("duckduckgo", "settingsBrowserSearchEngineDuckduckgo"),
                       option("baidu", "settingsBrowserSearchEngineBaidu")}),
        customEntry("browserUserAgent", "settingsBrowserUserAgentTitle", "settingsBrowserUserAgentDesc", QString(),
                    "web"),
        dropdownEntry(
            "browserMixedContent", "settingsBrowserMixedContentTitle", "settingsBrowserMixedContentDesc", "block",
            "shield",
            {option("block", "settingsBrowserMixedContentBlock"), option("allow", "settingsBrowserMixedContentAllow")}),
        navigationEntry("launchInAppBrowser", "settingsLaunchBrowserTitle", "settingsLaunchBrowserDesc", "public"),
        navigationEntry("savedRsaKeysSecurity", "settingsRsaKeysTitle", "settingsRsaKeysDesc", "key"),
    };
}

// Chat and forum drafts have separate keys, so either can be turned off without the other; both
// start switched on.
QList<SettingItem> draftEntries()
{
    return {
        switchEntry("saveChatDrafts", "settingsSaveChatDraftsTitle", "settingsSaveChatDraftsDesc", true, "draft"),
        switchEntry("saveForumDrafts", "settingsSaveForumDraftsTitle", "settingsSaveForumDraftsDesc", true,
                    "edit_note"),
    };
}

// permissionStatus is in the hidden list, so three of the four entries are left to show.
// checkUpdateNow has no default, while the automatic check beside it is a stored switch that
// starts on.
QList<SettingItem> aboutEntries()
{
    return {
        customEntry("checkUpdateNow", "checkUpdateNowTitle", "checkUpdateNowDesc", QVariant(), "update"),
        switchEntry("appUpdateAutoCheckEnabled", "appUpdateAutoCheckTitle", "appUpdateAutoCheckDesc", true,
                    "autorenew"),
        navigationEntry("aboutApp", "settingsAboutAppTitle", nullptr, "info"),
        customEntry("permissionStatus", "permissionStatusTitle", "permissionStatusDesc", QVariant(), "shield"),
    };
}

// The rows follow the order of SettingCategory, which is the order the sections are shown in.
// Lookups compare the category field and never use the enum as an index, so a row in the wrong
// place changes only the order. A new enum value needs a row here, or category() returns nothing
// for it.
QList<SettingCategoryData> buildCatalogue()
{
    // Each row is filled by position: category, title key, icon, entries. Title key and icon are
    // both QString, so swapping them still compiles.
    return {
        {SettingCategory::appearance, QStringLiteral("settingsCategoryAppearance"), QStringLiteral("palette"),
         appearanceEntries()},
        {SettingCategory::notifications, QStringLiteral("settingsCategoryNotifications"),
         QStringLiteral("notifications"), notificationEntries()},
        {SettingCategory::connection, QStringLiteral("settingsCategoryConnection"), QStringLiteral("wifi"),
         connectionEntries()},
        {SettingCategory::storage, QStringLiteral("settingsCategoryStorage"), QStringLiteral("storage"),
         storageEntries()},
        {SettingCategory::security, QStringLiteral("settingsCategorySecurity"), QStringLiteral("security"),
         securityEntries()},
        {SettingCategory::drafts, QStringLiteral("settingsCategoryDrafts"), QStringLiteral("draft"), draftEntries()},
        {SettingCategory::about, QStringLiteral("settingsCategoryAbout"), QStringLiteral("info"), aboutEntries()},
    };
}

// Compared exactly and with case, so a key here must be spelled as in the tables above or it hides
// nothing. All ten name top-level entries. Unlike the catalogue, this list is created during
// static initialization, so static initializers in other source files must not rely on it.
const QStringList kHiddenOnThisBuild = {
    QStringLiteral("notificationLevel"),   QStringLiteral("lockscreenReply"),     QStringLiteral("showOnLockScreen"),
    QStringLiteral("builtInKeyboardMode"), QStringLiteral("linkOpenMode"),        QStringLiteral("browserSearchEngine"),
    QStringLiteral("browserUserAgent"),    QStringLiteral("browserMixedContent"), QStringLiteral("launchInAppBrowser"),
    QStringLiteral("permissionStatus"),
};

} // namespace

// Returns the same object on every call, and the reference stays valid until static objects are
// destroyed at program exit.
const QList<SettingCategoryData>& SettingsCatalogue::categories()
{
    // A function-local static is built once even when several threads make the first call
    // together, and it avoids any dependence on the order of static initialization.
    static const QList<SettingCategoryData> catalogue = buildCatalogue();
    return catalogue;
}

// Returns a copy, so changing the result does not alter the catalogue. QList and QString share
// their data until written to, which keeps the copy cheap. Hidden entries are still in its items.
std::optional<SettingCategoryData> SettingsCatalogue::category(SettingCategory category)
{
    for (const SettingCategoryData& data : categories()) {
        if (data.category == category) return data;
    }
    return std::nullopt;
}

// Searches in table order, each entry before its sub-entries. For "groupChat" it passes the
// appearance entries, reaches chatNotifications, whose own key does not match, and returns its
// second sub-entry. An entry listed in the hidden list is found like any other.
std::optional<SettingItem> SettingsCatalogue::item(const QString& key)
{
    for (const SettingCategoryData& data : categories()) {
        for (const SettingItem& entry : data.items) {
            if (entry.key == key) return entry;
            // Goes one level down only; a sub-entry's own subItems would not be searched.
            for (const SettingItem& sub : entry.subItems) {
                if (sub.key == key) return sub;
            }
        }
    }
    // An unknown key is an ordinary result and not an error, so callers must test the optional
    // before using it.
    return std::nullopt;
}

const QStringList& SettingsCatalogue::hiddenOnThisBuild()
{
    return kHiddenOnThisBuild;
}

// Answers from the hidden list alone, so a key that is not in the catalogue also counts as shown.
// A sub-entry is judged by its own key: listing chatNotifications as hidden would still give true
// for privateChat.
bool SettingsCatalogue::isShownOnThisBuild(const QString& key)
{
    return !kHiddenOnThisBuild.contains(key);
}
