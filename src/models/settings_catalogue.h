#pragma once

#include "models/setting_records.h"

#include <QStringList>

#include <optional>

// Everything the settings screen offers: the seven categories in their fixed
// order, each with its ordered entries. Built into the program and never
// changed or stored.
class SettingsCatalogue
{
public:
    static const QList<SettingCategoryData>& categories();
    static std::optional<SettingCategoryData> category(SettingCategory category);
    // The entry with this key, sub-entries included; nullopt when none has it.
    static std::optional<SettingItem> item(const QString& key);
    // The entries this build leaves out of their category (they stay searchable).
    static const QStringList& hiddenOnThisBuild();
    static bool isShownOnThisBuild(const QString& key);
};
