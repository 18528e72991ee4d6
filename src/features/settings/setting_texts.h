#pragma once

#include <QString>

class AppLocalizations;

// The texts of the settings catalogue: titles, descriptions, option labels and
// category titles are held as text keys and shown in the catalogue's locale.
// A key without a text is shown as the key itself.
class SettingTexts
{
public:
    static QString _getSettingTitle(const AppLocalizations& l10n, const QString& key);
    static QString _getCategoryTitle(const AppLocalizations& l10n, const QString& key);
    // Whether the entry and option lookup knows the key (it has a text).
    static bool knowsSettingKey(const QString& key);
};
