#pragma once

#include "shell/permission_center.h"

#include <QIcon>
#include <QString>

class AppLocalizations;
class QLabel;
class QWidget;

// How a device permission is shown: its symbol, name, purpose and status text,
// the same on the onboarding page and in the status panel.
namespace PermissionPresentation {

QIcon icon(OvPermissionKind kind, const QColor& color);
QString title(OvPermissionKind kind, const AppLocalizations& l10n);
QString description(OvPermissionKind kind, const AppLocalizations& l10n);
QString statusLabel(OvPermissionStatus status, const AppLocalizations& l10n);
// The qualified value names the log lines use ("OvPermissionKind.camera").
QString qualifiedName(OvPermissionKind kind);
QString qualifiedName(OvPermissionStatus status);
// A dimmed, word-wrapped label.
QLabel* mutedLabel(const QString& text, QWidget* parent);

} // namespace PermissionPresentation
