#pragma once

#include "ui/kit_glyphs.h"

#include <QList>
#include <QString>

#include <functional>

// One command of the palette: matched by title (and, lower, by subtitle).
struct CommandPaletteItem {
    KitGlyph icon = KitGlyph::search;
    QString title;
    QString subtitle;
    std::function<void()> action;
};

struct ScoredCommand {
    CommandPaletteItem item;
    int score = 0;
};

namespace CommandPalette {

// 120 title equal, 100 title prefix, 80 title contains, 40 subtitle contains,
// 20 query a subsequence of the title, else 0; case-insensitive, trimmed query.
int scoreCommand(const CommandPaletteItem& item, const QString& query);
bool isSubsequence(const QString& query, const QString& text);
// The items scoring above 0, best first; ties by title, code unit order.
QList<ScoredCommand> filterCommands(const QList<CommandPaletteItem>& items, const QString& query);

} // namespace CommandPalette
