/*
 * Chooses a text catalogue and reads texts from it. A kind maps to one column of the shared rows,
 * so the three catalogue objects differ only in m_kind. A screen element finds its catalogue by
 * walking up its parents to a language property, then falls back to the program-wide pointer, and
 * forContext() falls back further to English.
 */
#include "base/app_localizations.h"

#include <QLocale>
#include <QObject>
#include <QVariant>

#include <atomic>

namespace {
// Not owned; null until setCurrent() is called.
std::atomic<const AppLocalizations*> g_current{nullptr};

// The numbers must match the order of CatalogueRow::texts: en, zh, och.
int column(AppLocalizations::Kind kind)
{
    switch (kind) {
    case AppLocalizations::Kind::En:
        return 0;
    case AppLocalizations::Kind::Zh:
        return 1;
    case AppLocalizations::Kind::Och:
        return 2;
    }
    return 0;
}

QString fromRow(const char8_t* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}
} // namespace

QString AppLocalizations::languageCode() const
{
    switch (m_kind) {
    case Kind::Zh:
        return QStringLiteral("zh");
    case Kind::Och:
        return QStringLiteral("och");
    case Kind::En:
        break;
    }
    return QStringLiteral("en");
}

QString AppLocalizations::textAt(int row) const
{
    return fromRow(catalogue()[static_cast<size_t>(row)].texts[column(m_kind)]);
}

QString AppLocalizations::lookup(QStringView key) const
{
    // Linear search by key; the first match wins.
    for (const auto& row : catalogue()) {
        if (key == QLatin1StringView(row.key)) return fromRow(row.texts[column(m_kind)]);
    }
    return {};
}

QString AppLocalizations::fill(QString text, std::initializer_list<std::pair<QStringView, QString>> values)
{
    for (const auto& [name, value] : values) {
        // Replaces every occurrence: "{count} files" with count = 3 gives "3 files".
        text.replace(u'{' + name.toString() + u'}', value);
    }
    return text;
}

const AppLocalizations& AppLocalizations::forKind(Kind kind)
{
    // Static objects, so the references and pointers handed out stay valid until the program
    // exits.
    static const AppLocalizationsEn en;
    static const AppLocalizationsZh zh;
    static const AppLocalizationsOch och;
    switch (kind) {
    case Kind::Zh:
        return zh;
    case Kind::Och:
        return och;
    case Kind::En:
        break;
    }
    return en;
}

const AppLocalizations& AppLocalizations::forLanguageSetting(const QString& setting, const QLocale& system)
{
    QString code = setting;
    if (code == u"system") {
        const QString name = system.name();
        // "en_US" gives en, while "de_DE" matches neither test and gives zh.
        if (name.startsWith(u"och"))
            code = QStringLiteral("och");
        else if (system.language() == QLocale::English)
            code = QStringLiteral("en");
        else
            code = QStringLiteral("zh");
    }
    if (code == u"en") return forKind(Kind::En);
    if (code == u"och") return forKind(Kind::Och);
    // An unknown setting also ends up here.
    return forKind(Kind::Zh);
}

const AppLocalizations* AppLocalizations::of(const QObject* context)
{
    // The search starts at the context itself; a null context goes straight to the program-wide
    // catalogue.
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant language = o->property(kScopeProperty);
        if (language.isValid()) return &forLanguageSetting(language.toString(), QLocale::system());
    }
    return g_current.load();
}

const AppLocalizations& AppLocalizations::forContext(const QObject* context)
{
    const AppLocalizations* found = of(context);
    return found ? *found : forKind(Kind::En);
}

const AppLocalizations* AppLocalizations::current()
{
    return g_current.load();
}

void AppLocalizations::setCurrent(const AppLocalizations* catalogue)
{
    g_current.store(catalogue);
}
