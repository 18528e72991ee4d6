#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The font choices of the appearance settings and the loading of a chosen font.
class FontLoaderService
{
public:
    static constexpr const char* kSystemDefault = "System Default";
    static constexpr const char* kBundledFamily = "HarmonyOS Sans SC";
    static constexpr const char* kCustom = "__custom__";

    static FontLoaderService& instance();

    // "System Default", "HarmonyOS Sans SC", "__custom__", then the installed
    // families; listed once per process.
    QStringList getSystemFonts();
    // The family to put in the theme, or nullopt (platform font, or not installed).
    std::optional<QString> loadFont(const QString& family);

    // Test-only: forget the cached list.
    void resetForTests() { m_cachedFonts.reset(); }

private:
    FontLoaderService() = default;
    std::optional<QStringList> m_cachedFonts;
};
