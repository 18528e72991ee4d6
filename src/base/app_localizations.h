#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <span>
#include <utility>

class QLocale;
class QObject;

// The catalogue of every user-visible text in English, simplified Chinese and
// the classical-Chinese variant. The accessors are generated from
// resources/l10n/strings.tsv; the concrete kind tells the locale.
class AppLocalizations
{
public:
    enum class Kind { En, Zh, Och };

    struct CatalogueRow {
        const char* key;
        const char8_t* texts[3]; // en, zh, och
    };

    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    Kind kind() const { return m_kind; }
    QString languageCode() const; // "en", "zh" or "och"

    // Every row of the catalogue, in file order.
    static std::span<const CatalogueRow> catalogue();
    // The text of a key named at run time (settings catalogue titles); empty when unknown.
    QString lookup(QStringView key) const;

    // The three catalogues, one instance each for the life of the process.
    static const AppLocalizations& forKind(Kind kind);
    // The catalogue for the "language" setting: "zh", "en", "och", or "system"
    // (English for an English system, the classical variant for och, otherwise Chinese).
    static const AppLocalizations& forLanguageSetting(const QString& setting, const QLocale& system);

    // The catalogue of the nearest localisation scope above a screen element:
    // an object in the parent chain with the property "orvaneLanguage", else the
    // program-wide one installed by the root view; null when there is none.
    static const AppLocalizations* of(const QObject* context);
    // The same as a reference, English when no catalogue is installed at all.
    static const AppLocalizations& forContext(const QObject* context = nullptr);
    static const AppLocalizations* current();
    static void setCurrent(const AppLocalizations* catalogue);
    static constexpr const char* kScopeProperty = "orvaneLanguage";

#include "base/app_localizations_accessors.inc"

protected:
    explicit AppLocalizations(Kind kind) : m_kind(kind) {}

private:
    QString textAt(int row) const;
    static QString fill(QString text, std::initializer_list<std::pair<QStringView, QString>> values);

    Kind m_kind;
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    AppLocalizationsEn() : AppLocalizations(Kind::En) {}
};

class AppLocalizationsZh final : public AppLocalizations
{
public:
    AppLocalizationsZh() : AppLocalizations(Kind::Zh) {}
};

class AppLocalizationsOch final : public AppLocalizations
{
public:
    AppLocalizationsOch() : AppLocalizations(Kind::Och) {}
};
