#pragma once

#include "models/setting_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class QWidget;

// Which editor the entry dispatcher gives an entry.
enum class SettingEditorKind {
    empty,           // nothing (a custom key this build does not know)
    switchRow,       // a switch with icon, title and description
    toggle,          // the segmented toggle (theme)
    subSwitch,       // a switch row without a card (sub-entries)
    dropdown,        // a dropdown at the end of the row
    dropdownGroup,   // a header with a switch per sub-entry
    compactDropdown, // a 170 px dropdown field
    radio,           // a header and one radio row per option
    slider,          // percentage slider
    navigation,      // title and chevron; a tap opens a page
    ownEditor,       // an editor of its own, from SettingEditorRegistry (placeholder until registered)
};

// The entry dispatcher and the generic editors of the settings screen. Every
// editor reads the store under the entry's key with the entry's default,
// writes through SettingsService::setValue and follows every write of the store.
class SettingEditors
{
public:
    static SettingEditorKind editorKindFor(const SettingItem& item);
    static QString editorKindName(SettingEditorKind kind);

    // The row for the entry; context is a widget of the screen (routers, window).
    // The row carries the property "settingEditor" with the kind's name.
    static QWidget* _buildSettingItem(QWidget* context, const SettingItem& item);

    static QWidget* _buildSwitchSetting(const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildToggleSwitchSetting(const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildSubSwitchSetting(const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildDropdownSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildCustomDropdownSetting(const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildRadioSetting(const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildSliderSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildNavigationSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    // The title and description of an entry whose own editor is not there (yet).
    static QWidget* buildOwnEditorPlaceholder(const AppLocalizations& l10n, const SettingItem& item);

    // The icon symbol of a toggle segment.
    static QString _getToggleIcon(const QString& key, const QString& value);

    // The writes behind the editors, with their side effects after the write.
    static QCoro::Task<void> applySwitch(QString key, bool value);
    // The chosen label text, as the compact dropdown matches it; false when no option has it.
    static QCoro::Task<bool> applyCompactChoice(SettingItem item, QString labelText, const AppLocalizations* l10n);
    // Slider position (steps of 0.05) for a value and back, clamped to the entry's range.
    static double sliderMinimum(const QString& key);
    static int sliderDivisions(const QString& key);
    static double clampSliderValue(const QString& key, double value);
    static QString percentText(double value);
};
