#pragma once

#include "features/main/command_palette_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class AppRouter;
class QWidget;

// The quick switcher over the main screen: sections, pages and conversations
// by name, opened with Ctrl+K while "commandPaletteEnabled" is on.
namespace CommandPalette {

// The setting, default on.
bool isEnabled();
// Sections (go), pages (push), then one item per conversation (go), for the
// flags, the profile and the conversation list of the moment.
QList<CommandPaletteItem> buildDefaultCommands(QWidget* context, AppRouter* router);
// Opens the palette over context's window when enabled; completes when it closes.
QCoro::Task<void> show(QWidget* context, AppRouter* router);

} // namespace CommandPalette
