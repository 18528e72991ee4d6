#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The settings screen's sections, in the order they are shown.
enum class SettingCategory { appearance, notifications, connection, storage, security, drafts, about };

// The editor kinds; the screen picks an editor by the index and, for some
// entries, by the key.
enum class SettingType { switchSetting = 0, dropdown = 1, radio = 2, navigation = 3, slider = 4, customWidget = 5 };

struct SettingOption {
    QString value;    // what the store receives when the option is chosen
    QString labelKey; // text key of its label
};

struct SettingItem {
    QString key; // the settings key the entry edits
    QString titleKey;
    QString descriptionKey; // empty: none
    SettingType type = SettingType::switchSetting;
    // bool (switch), QString (dropdown, radio), double (slider); custom entries
    // an int, a bool, a text or nothing; navigation entries nothing.
    QVariant defaultValue;
    QList<SettingOption> options;
    QList<SettingItem> subItems; // only chatNotifications has them
    QString icon;                // symbol name; empty: none
};

struct SettingCategoryData {
    SettingCategory category = SettingCategory::appearance;
    QString titleKey;
    QString icon;
    QList<SettingItem> items;
};
