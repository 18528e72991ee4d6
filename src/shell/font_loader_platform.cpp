#include "shell/font_loader_platform.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFontLoaderPlatform, "FontLoaderPlatform")

QStringList FontLoaderPlatform::getSystemFontList()
{
    if (!QGuiApplication::instance()) {
        qCCritical(lcFontLoaderPlatform) << "Failed to get system font list"
                                         << "no application object";
        return {};
    }
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    // Character-code order (not the locale's collation).
    std::sort(families.begin(), families.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return families;
}

std::optional<QString> FontLoaderPlatform::loadSystemFont(const QString& family)
{
    if (!QGuiApplication::instance()) {
        qCCritical(lcFontLoaderPlatform).noquote()
            << "Failed to load system font: " + family << "no application object";
        return std::nullopt;
    }
    // Installed fonts are registered with the text engine by the font database
    // itself; a family it knows is usable under its name.
    if (!QFontDatabase::families().contains(family)) return std::nullopt;
    return family;
}
