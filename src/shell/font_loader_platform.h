#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop back end of font loading: the installed families through the
// platform's font database.
class FontLoaderPlatform
{
public:
    // The installed families without duplicates, in ascending character-code
    // order; empty (logged) when the platform cannot list them.
    static QStringList getSystemFontList();
    // The family name when an installed font has it, else nullopt.
    static std::optional<QString> loadSystemFont(const QString& family);
};
