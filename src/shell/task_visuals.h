#pragma once

#include "models/file_task.h"
#include "ui/transfer_glyphs.h"

#include <QColor>
#include <QPalette>

#include <optional>

class AppLocalizations;
class QObject;

// How a transfer task looks: its shown progress, colour, symbol and label.
namespace TaskVisuals {

// None while preparing; a failed task's raw ratio (unclamped); otherwise the
// ratio clamped to 0..1, or none without a total.
std::optional<double> shownProgress(const FileTask& task);
// The primary colour while active, green when completed, the error colour when failed.
QColor statusColor(const FileTask& task, const QPalette& palette);
QColor errorColor();
TransferGlyph statusGlyph(const FileTask& task);
// "Preparing", "Uploading"/"Downloading", "Completed" or "Failed".
QString statusLabel(const FileTask& task, const AppLocalizations& l10n);
// The catalogue of the nearest localisation scope, English without one.
const AppLocalizations& localizationsFor(const QObject* context);

} // namespace TaskVisuals
