#pragma once

#include "base/ov_json.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class KitSwitch;
class QFrame;
class QLabel;
class SettingNavTile;

// A heading of the group management page (primary colour, bold) and its thin divider.
QLabel* groupSectionHeading(const QString& text, QWidget* parent);
QFrame* groupSectionDivider(QWidget* parent);

// The owner's part of the group management page: the "Group Settings" rows
// (introduction, join hint, direct join, review) and the "Group Features"
// switches (essence messages, public preview). It shows the settings it is
// given; a switch is disabled while its key is being saved.
class GroupSettingsSection : public QWidget
{
    Q_OBJECT
public:
    GroupSettingsSection(const std::optional<OvJson>& settings, const QSet<QString>& savingKeys,
                         QWidget* parent = nullptr);

    // The switch bound to a settings key ("allow_direct_join", "require_review",
    // "essence_enabled", "public_messages"); nullptr for any other key.
    KitSwitch* switchFor(const QString& key) const { return m_switches.value(key); }
    SettingNavTile* introductionTile() const { return m_introduction; }
    SettingNavTile* enterHintTile() const { return m_enterHint; }

Q_SIGNALS:
    void settingToggled(const QString& key, bool value);
    void introductionRequested();
    void enterHintRequested();

private:
    void addSwitchRow(const char* key, const QString& title, const QString& subtitle,
                      const std::optional<OvJson>& settings, const QSet<QString>& savingKeys);

    QHash<QString, KitSwitch*> m_switches;
    SettingNavTile* m_introduction = nullptr;
    SettingNavTile* m_enterHint = nullptr;
};
