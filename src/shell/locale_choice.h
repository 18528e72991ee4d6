#pragma once

#include "base/app_localizations.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A language code the catalogue has no texts for.
class UnsupportedLocaleError : public std::runtime_error
{
public:
    explicit UnsupportedLocaleError(const QString& code);
};

// Which catalogue is shown where. Screens follow the usual locale resolution
// against the supported locales en, zh, och (English when nothing matches);
// texts outside the screens (tray menu, system toasts) use English for an
// English system, the classical variant for och and simplified Chinese for
// every other system language.
class LocaleChoice
{
public:
    // The supported language codes, in order; the first is the fallback.
    static QStringList supportedLanguageCodes();
    static bool isSupported(const QString& languageCode);

    // A deprecated language code replaced by its current one ("iw" -> "he").
    static QString canonicalLanguageCode(const QString& languageCode);
    // The language code of a locale name such as "zh_Hant_TW", "en-US" or "och".
    static QString languageCodeOf(const QString& localeName);

    // The catalogue for a language code; throws UnsupportedLocaleError for a
    // code other than en, zh, och.
    static const AppLocalizations& lookupAppLocalizations(const QString& languageCode);

    // The catalogue of the screens for the "language" setting (nullopt for
    // "system") and the system's preferred languages, best first.
    static const AppLocalizations& screenCatalogue(const std::optional<QString>& setting,
                                                   const QStringList& preferredLanguages);
    // The catalogue for code without a screen, for the setting and the system's
    // primary locale name. An unsupported setting falls back to English.
    static const AppLocalizations& catalogueOutsideScreens(const std::optional<QString>& setting,
                                                           const QString& systemLocaleName);

    // Both rules applied to the current "language" setting and the system locale.
    static const AppLocalizations& currentScreenCatalogue();
    static const AppLocalizations& currentAppLocalizations();

    // The locale for date and number formatting: the classical variant is
    // formatted as simplified Chinese.
    static QLocale formattingLocale(AppLocalizations::Kind kind);

    // Qt's own control texts (context menus of text fields, standard dialog
    // buttons) follow the catalogue: the toolkit's simplified-Chinese
    // translations for zh and for the classical variant, which has none of its
    // own; none for English. The file's base name ("qtbase_zh_CN"), empty for
    // English.
    static QString qtTranslationName(AppLocalizations::Kind kind);
    // Installs the toolkit's translations for the catalogue, replacing those of
    // the previous one; installing the same again does nothing. False (logged
    // once) when the translation file is missing: the controls stay English.
    static bool installQtTranslations(AppLocalizations::Kind kind);
};
