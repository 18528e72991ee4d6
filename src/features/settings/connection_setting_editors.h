#pragma once

#include "api/ip_override_service.h"
#include "api/server_connection_status_service.h"
#include "models/setting_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class QWidget;

// Registers the editors of the connection entries: "connectionStatus",
// "ipOverrideEntries", "ipOverrideDomains" and "trustedDomains".
void registerConnectionSettingEditors();

// The connection entries of the settings screen. They hold no state: each row
// follows its service and writes back through the service's setters.
class ConnectionSettingEditors
{
public:
    // context: a widget of the settings screen.
    static QWidget* _buildConnectionStatusPreview(QWidget* context, const AppLocalizations& l10n,
                                                  const SettingItem& item);
    // Edits the domains for "ipOverrideDomains", the addresses otherwise.
    static QWidget* _buildIpOverrideEditor(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);
    static QWidget* _buildTrustedDomainsEditor(QWidget* context, const AppLocalizations& l10n, const SettingItem& item);

    static QCoro::Task<void> _editIpOverride(QWidget* context, SettingItem item);
    static QCoro::Task<void> _editTrustedDomains(QWidget* context, QStringList onScreen);

    // "phase · mode · first ip" (or the no-address text).
    static QString statusSubtitle(ServerConnectionBannerPhase phase, IpOverrideMode mode,
                                  const QList<IpOverrideEntry>& entries, const AppLocalizations& l10n);
    // The list as a line joined by ", ", or the entry's description when it is empty.
    static QString overrideSubtitle(const SettingItem& item, const AppLocalizations& l10n);
    static QString trustedSubtitle(const SettingItem& item, const QStringList& patterns, const AppLocalizations& l10n);

    // What keeps a text of the dialogs from being saved; empty when it can be.
    static QString entriesProblem(const QString& text, const AppLocalizations& l10n);
    static QString trustedProblem(const QString& text, const AppLocalizations& l10n);
};
