/*
 * Turns locale names and the language setting into one of three catalogues, by one rule for
 * screens and another for texts outside them. Names are first cut to a language code, then old
 * codes are replaced, then the code is matched. The two current... methods feed the rules with the
 * live setting and system locale. The last part derives the number format and Qt's own
 * translations from the chosen catalogue and keeps the installed translator in function statics.
 */
#include "shell/locale_choice.h"

#include "models/app_state.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTranslator>

#include <memory>

Q_LOGGING_CATEGORY(lcLocaleChoice, "LocaleChoice")

UnsupportedLocaleError::UnsupportedLocaleError(const QString& code)
    : std::runtime_error(QString(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") +
                                 code + QStringLiteral("\"."))
                             .toStdString())
{}

QStringList LocaleChoice::supportedLanguageCodes()
{
    return {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("och")};
}

// Takes a bare code: " ZH " counts, but "zh_CN" does not, so callers run languageCodeOf() first.
// The list and lookupAppLocalizations() must name the same codes; one present only in the list
// would make screenCatalogue() throw.
bool LocaleChoice::isSupported(const QString& languageCode)
{
    return supportedLanguageCodes().contains(canonicalLanguageCode(languageCode));
}

QString LocaleChoice::canonicalLanguageCode(const QString& languageCode)
{
    // Trimming and lower-casing come before the comparisons, so " IW " also becomes "he". A code
    // without a replacement, even an empty one, is returned in this normalized form.
    const QString code = languageCode.trimmed().toLower();
    if (code == u"iw") return QStringLiteral("he");
    if (code == u"in") return QStringLiteral("id");
    if (code == u"ji") return QStringLiteral("yi");
    if (code == u"jw") return QStringLiteral("jv");
    if (code == u"mo") return QStringLiteral("ro");
    if (code == u"tl") return QStringLiteral("fil");
    return code;
}

QString LocaleChoice::languageCodeOf(const QString& localeName)
{
    QString name = localeName;
    // Cuts at the first separator: "zh_Hant_TW" is cut at index 2 and gives "zh", while "och" has
    // none and stays whole.
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    if (cut >= 0) name.truncate(cut);
    return canonicalLanguageCode(name);
}

const AppLocalizations& LocaleChoice::lookupAppLocalizations(const QString& languageCode)
{
    const QString code = canonicalLanguageCode(languageCode);
    if (code == u"en") return AppLocalizations::forKind(AppLocalizations::Kind::En);
    if (code == u"och") return AppLocalizations::forKind(AppLocalizations::Kind::Och);
    if (code == u"zh") return AppLocalizations::forKind(AppLocalizations::Kind::Zh);
    throw UnsupportedLocaleError(languageCode);
}

const AppLocalizations& LocaleChoice::screenCatalogue(const std::optional<QString>& setting,
                                                      const QStringList& preferredLanguages)
{
    // A setting decides alone, even an unsupported one: "fr" gives English without a look at
    // preferredLanguages.
    if (setting) {
        // The settings page offers only the supported codes; anything else is
        // resolved like a system language (first supported one as fallback).
        const QString code = languageCodeOf(*setting);
        if (isSupported(code)) return lookupAppLocalizations(code);
        return AppLocalizations::forKind(AppLocalizations::Kind::En);
    }
    // The order of the list counts: for "fr-FR", "zh-CN", "en-US" the first is skipped and Chinese
    // is returned.
    for (const QString& preferred : preferredLanguages) {
        const QString code = languageCodeOf(preferred);
        if (isSupported(code)) return lookupAppLocalizations(code);
    }
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

const AppLocalizations& LocaleChoice::catalogueOutsideScreens(const std::optional<QString>& setting,
                                                              const QString& systemLocaleName)
{
    if (setting) {
        try {
            // The exception serves as the test for an unsupported code here, so it must be caught
            // and not reach the caller.
            return lookupAppLocalizations(languageCodeOf(*setting));
        } catch (const UnsupportedLocaleError& error) {
            qCWarning(lcLocaleChoice).noquote() << error.what() << "Falling back to English.";
            return AppLocalizations::forKind(AppLocalizations::Kind::En);
        }
    }
    // The default differs from the screens: a "de_DE" system gets Chinese here, while
    // screenCatalogue() gives English for a list holding only "de-DE".
    const QString code = languageCodeOf(systemLocaleName);
    if (code == u"en") return AppLocalizations::forKind(AppLocalizations::Kind::En);
    if (code == u"och") return AppLocalizations::forKind(AppLocalizations::Kind::Och);
    return AppLocalizations::forKind(AppLocalizations::Kind::Zh);
}

const AppLocalizations& LocaleChoice::currentScreenCatalogue()
{
    return screenCatalogue(AppState::instance().locale(), QLocale::system().uiLanguages());
}

const AppLocalizations& LocaleChoice::currentAppLocalizations()
{
    return catalogueOutsideScreens(AppState::instance().locale(), QLocale::system().name());
}

QLocale LocaleChoice::formattingLocale(AppLocalizations::Kind kind)
{
    switch (kind) {
    case AppLocalizations::Kind::Zh:
    case AppLocalizations::Kind::Och:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case AppLocalizations::Kind::En:
        break;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString LocaleChoice::qtTranslationName(AppLocalizations::Kind kind)
{
    switch (kind) {
    case AppLocalizations::Kind::Zh:
    case AppLocalizations::Kind::Och:
        return QStringLiteral("qtbase_zh_CN");
    case AppLocalizations::Kind::En:
        break;
    }
    return {};
}

bool LocaleChoice::installQtTranslations(AppLocalizations::Kind kind)
{
    // One translator for the process, swapped when the language changes.
    static std::unique_ptr<QTranslator> installed;
    static QString installedName;
    static QString reportedMissing;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing can be installed; the statics stay untouched, so a
    // later call starts afresh.
    if (!app) return false;
    const QString name = qtTranslationName(kind);
    // An empty installedName stands for English, which needs no translator, so a first call for
    // English ends here.
    if (name == installedName && (name.isEmpty() || installed)) return true;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Cleared before the load, so that after a failure the next call for the same name tries again
    // instead of returning early.
    installedName.clear();
    if (name.isEmpty()) return true;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(name, folder)) {
        // Only the warning is held back on repeated failures; the load itself is tried on each
        // call.
        if (reportedMissing != name)
            qCWarning(lcLocaleChoice).noquote() << "Qt translations not found:" << name << "in" << folder;
        reportedMissing = name;
        return false;
    }
    // Qt keeps just a pointer to the translator, so the static must go on owning it after this
    // function returns.
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    installedName = name;
    return true;
}
