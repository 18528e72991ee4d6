/*
 * Turns the key of a setting text into its localized text and falls back to the key itself. Entry
 * and option keys are checked against a set gathered once from SettingsCatalogue, category keys
 * against the catalogue on each call. Callers may thus pass a plain stored value and get it back
 * unchanged, unless it is a known key.
 */
#include "features/settings/setting_texts.h"

#include "base/app_localizations.h"
#include "models/settings_catalogue.h"

#include <QSet>

namespace {

// Keys the settings catalogue names but that have no text anywhere.
const QSet<QString>& keysWithoutText()
{
    static const QSet<QString> keys = {
        QStringLiteral("settingsLocalStorageTitle"), QStringLiteral("settingsBrowserSearchEngineBing"),
        QStringLiteral("settingsBrowserSearchEngineDuckduckgo"), QStringLiteral("settingsBrowserSearchEngineBaidu")};
    return keys;
}

void collectItemKeys(const SettingItem& item, QSet<QString>& keys)
{
    keys.insert(item.titleKey);
    if (!item.descriptionKey.isEmpty()) keys.insert(item.descriptionKey);
    for (const SettingOption& option : item.options)
        keys.insert(option.labelKey);
    for (const SettingItem& sub : item.subItems)
        collectItemKeys(sub, keys);
}

const QSet<QString>& settingTextKeys()
{
    // The lambda runs once, on the first call, so catalogue entries added after that are not known
    // here.
    static const QSet<QString> keys = [] {
        QSet<QString> all = {
            QStringLiteral("settingsFontHarmonyOS"),           QStringLiteral("settingsFontSystem"),
            QStringLiteral("settingsFontCustomOption"),        QStringLiteral("settingsTrustedDomainsReset"),
            QStringLiteral("settingsBrowserUserAgentDefault"), QStringLiteral("settingsBrowserUserAgentHint")};
        for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
            for (const SettingItem& item : category.items)
                collectItemKeys(item, all);
        }
        // Has to come after the catalogue walk, which would otherwise put these keys back.
        for (const QString& key : keysWithoutText())
            all.remove(key);
        return all;
    }();
    return keys;
}

// An empty lookup result counts as no text, so a label shows its key and is not left blank.
QString textOrKey(const AppLocalizations& l10n, const QString& key)
{
    const QString text = l10n.lookup(key);
    return text.isEmpty() ? key : text;
}

} // namespace

bool SettingTexts::knowsSettingKey(const QString& key)
{
    return settingTextKeys().contains(key);
}

QString SettingTexts::_getSettingTitle(const AppLocalizations& l10n, const QString& key)
{
    if (!knowsSettingKey(key)) return key;
    return textOrKey(l10n, key);
}

QString SettingTexts::_getCategoryTitle(const AppLocalizations& l10n, const QString& key)
{
    for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
        if (category.titleKey == key) return textOrKey(l10n, key);
    }
    return key;
}
