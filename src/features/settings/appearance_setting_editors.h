#pragma once

#include "models/setting_records.h"

#include <QColor>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class QWidget;

// The editors of the appearance entries that do more than pick one value: the
// background picture (and the theme taken from it), the custom theme colours
// and the font. Each writes the settings store and follows its changes; the
// appearance state redraws the program from the store.
class AppearanceSettingEditors
{
public:
    struct ColourSlot {
        QString name;
        QString label;
    };
    // The custom colour slots in the editor's order, with their labels.
    static QList<ColourSlot> colourSlots(const AppLocalizations& l10n);

    static QWidget* _buildBackgroundImageSetting(QWidget* context, const AppLocalizations& l10n,
                                                 const SettingItem& item);
    static QWidget* _buildCustomThemeSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildColorPickerTile(QWidget* context, const ColourSlot& slot);
    static QWidget* _buildFontDropdownSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);

    // The picker dialog, then the stored background path. A file that cannot be
    // used as a background is reported and the old background stays.
    static QCoro::Task<void> selectBackgroundImage(QWidget* context);
    static void clearBackgroundImage(QWidget* context);
    // Counts the picture's colours and stores the leading ones as the custom
    // theme; true when colours were stored.
    static bool _generateThemeFromImage(QWidget* context, const QString& path);

    // The colour dialog of one slot; writes on Confirm or Clear.
    static QCoro::Task<void> editColourSlot(QWidget* context, ColourSlot slot);
    // Sets (a value) or removes (nullopt) one slot; the entry goes when no slot is left.
    static void storeColourSlot(const QString& slot, std::optional<quint32> argb);
    static std::optional<quint32> storedColourSlot(const QString& slot);
    static QCoro::Task<void> resetCustomColours(QWidget* context);

    // The stored font choice, with the older values rewritten in the store.
    static QString migratedFontChoice();
    // The font choices with the stored one resolved: a value that is not among
    // them is shown as "System Default".
    static QString shownFontChoice(const QStringList& choices);
    static QCoro::Task<void> chooseFont(QString choice);
    static QString _getFontDisplayName(const AppLocalizations& l10n, const QString& choice);
};

void registerAppearanceSettingEditors();
