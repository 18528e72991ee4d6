#pragma once

#include "api/ov_server_config.h"
#include "ui/symbol_icons.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class AppLocalizations;
class ServerSettingsEditor;

// The sections of the server-settings editor, in the order of its section
// navigation and section dropdown.
enum class ServerSettingsSection {
    general,
    messages,
    files,
    groups,
    stickers,
    features,
    email,
    proxy,
    auth,
    rateLimits,
    limits,
    serverInfo,
};

inline constexpr int kServerSettingsSectionCount = 12;

// All twelve sections in declaration order.
const QList<ServerSettingsSection>& serverSettingsSections();
// The section's value name ("general" ... "serverInfo"); also the key of its
// page's remembered scroll position.
QString serverSettingsSectionName(ServerSettingsSection section);
QString serverSettingsSectionTitle(ServerSettingsSection section, const AppLocalizations& l10n);
// The section's description, or an empty text for sections without one.
QString serverSettingsSectionDescription(ServerSettingsSection section, const AppLocalizations& l10n);
Symbols::Symbol serverSettingsSectionIcon(ServerSettingsSection section);

// How a field is edited; the screen builds one input element per kind.
enum class ServerSettingKind {
    switchRow,        // a switch row with a subtitle
    text,             // a one- or multi-line text field
    secretText,       // an obscured one-line text field
    integer,          // a number field (sign allowed, no decimal point)
    unlimited,        // a number field with an "Unlimited" switch (-1)
    captchaProvider,  // dropdown: "image", "turnstile", "hcaptcha", "recaptcha"
    fileDownloadMode, // two-segment selector: "redirect", "proxy"
    sharedToken,      // obscured token field plus "Clear the configured token"
    readOnlyTile,     // a read-only row showing a value of the loaded settings
};

using ServerSettingText = QString (AppLocalizations::*)() const;
// Whether a field is shown for the editor's current values.
using ServerSettingVisibility = bool (*)(const ServerSettingsEditor& editor);

// One entry of the field registry: pure data, the input element is built by
// the screen from the kind.
struct ServerSettingField {
    QString id; // lower camel case, unique ("maxFileSize")
    ServerSettingsSection section = ServerSettingsSection::general;
    ServerSettingKind kind = ServerSettingKind::text;
    ServerSettingText label = nullptr;
    // The subtitle of a switch row, or the help line under an input; null when none.
    // The shared token's help depends on the editor: use serverSettingHelpText.
    ServerSettingText help = nullptr;
    QStringList keywords;                          // lower-case English search words
    QString pairGroup;                             // empty when the field stands alone
    ServerSettingVisibility visibleWhen = nullptr; // null: always shown
    // The key the server must list in its "settings_spec" document for the
    // field to show; empty for fields that list never hides.
    QString specKey;
    // The key of the settings update request that carries the value; empty when
    // another request carries it or it is never sent.
    QString wireKey;
    Symbols::Symbol icon; // name "" for switch rows and other fields without icon
    // Integer and unlimited fields: the smallest accepted value, and whether -1
    // (unlimited) is also accepted.
    qint64 minimum = 0;
    bool allowUnlimited = false;
    // Text fields: line counts, capitals while typing, monospace style.
    int minLines = 1;
    int maxLines = 1;
    bool capitals = false;
    bool monospace = false;

    bool isNumeric() const { return kind == ServerSettingKind::integer || kind == ServerSettingKind::unlimited; }
};

// All 58 fields in registry order, unfiltered.
const QList<ServerSettingField>& serverSettingsFieldTable();
// The field with this id, or null.
const ServerSettingField* serverSettingsField(const QString& id);

// Keeps the fields the connected server supports: with no loaded settings or an
// empty "settings_spec" list every field; else those without a settings_spec key
// and those whose key the server lists. Order is kept.
QList<ServerSettingField> filterServerSettingsBySpec(const QList<ServerSettingField>& fields,
                                                     const std::optional<OvServerConfig>& settings);
// The registry for the editor's current state: the table filtered by the loaded
// settings' "settings_spec" list. Visibility rules are not applied here.
QList<ServerSettingField> buildServerSettingsRegistry(const ServerSettingsEditor& editor);

// Absent rule or a rule that says yes.
bool isServerSettingVisible(const ServerSettingField& field, const ServerSettingsEditor& editor);

QString serverSettingLabel(const ServerSettingField& field, const AppLocalizations& l10n);
// The subtitle or help line for the editor's current state; empty when none.
QString serverSettingHelpText(const ServerSettingField& field, const AppLocalizations& l10n,
                              const ServerSettingsEditor& editor);

// The four captcha providers and two download modes the inputs offer, in order.
const QStringList& serverSettingsCaptchaProviders();
const QStringList& serverSettingsDownloadModes();
