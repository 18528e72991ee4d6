/*
 * Puts three fixed choices ahead of the platform's families, keeps the joined list in one shared
 * instance, and maps a chosen name to a loadable family.
 */
#include "shell/font_loader_service.h"

#include "shell/font_loader_platform.h"

FontLoaderService& FontLoaderService::instance()
{
    static FontLoaderService service;
    return service;
}

QStringList FontLoaderService::getSystemFonts()
{
    if (m_cachedFonts) return *m_cachedFonts;
    QStringList fonts{QString::fromLatin1(kSystemDefault), QString::fromLatin1(kBundledFamily),
                      QString::fromLatin1(kCustom)};
    fonts += FontLoaderPlatform::getSystemFontList();
    // An empty platform list is cached too; later calls then return just the three fixed entries.
    m_cachedFonts = fonts;
    return fonts;
}

std::optional<QString> FontLoaderService::loadFont(const QString& family)
{
    if (family == QLatin1String(kSystemDefault)) return std::nullopt;
    if (family == QLatin1String(kBundledFamily)) return family;
    return FontLoaderPlatform::loadSystemFont(family);
}
