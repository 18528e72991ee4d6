#pragma once

#include "models/setting_records.h"

#include <QList>
#include <QString>

class AppLocalizations;
class QWidget;

// The editors of the numeric limits: the size up to which file attachments
// preview by themselves, the two layout thresholds and the number of
// conversations kept in memory. Each writes through SettingsService and
// follows every write of the store.
class LimitSettingEditors
{
public:
    static constexpr int kThresholdMin = 400;
    static constexpr int kThresholdMax = 1200;
    static constexpr int kThresholdStep = 50;
    static constexpr int kRoomsMin = 10;
    static constexpr int kRoomsMax = 200;
    static constexpr int kRoomsStep = 10;
    static constexpr int kPreviewDropdownWidth = 150;

    static QWidget* _buildAutomaticPreviewSetting(QWidget* context, const AppLocalizations& l10n,
                                                  const SettingItem& item);
    static QWidget* _buildThresholdSetting(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildMaxCachedRoomsSetting(QWidget* context, const AppLocalizations& l10n);

    // The preview sizes of the dropdown, "Off" (0) first; "Custom" follows them.
    static const QList<qint64>& previewChoices();
    // "Off" for 0, else the number and " MiB".
    static QString previewLimitText(const AppLocalizations& l10n, qint64 mebibytes);

    // A stored threshold as shown: clamped to 400..1200 and rounded.
    static int shownThreshold(double stored);
    static int thresholdPosition(int threshold);
    static int thresholdAt(int position);
    static int thresholdDivisions() { return (kThresholdMax - kThresholdMin) / kThresholdStep; }
    // The rooms slider: the position for a stored number (clamped) and back.
    static int roomsPosition(qint64 stored);
    static int roomsAt(int position);
    static int roomsDivisions() { return (kRoomsMax - kRoomsMin) / kRoomsStep; }
};
