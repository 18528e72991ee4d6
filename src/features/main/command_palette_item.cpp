#include "features/main/command_palette_item.h"

#include <algorithm>

namespace CommandPalette {

bool isSubsequence(const QString& query, const QString& text)
{
    qsizetype at = 0;
    for (const QChar c : query) {
        at = text.indexOf(c, at);
        if (at < 0) return false;
        ++at;
    }
    return true;
}

int scoreCommand(const CommandPaletteItem& item, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return 0;
    const QString t = item.title.toLower();
    if (t == q) return 120;
    if (t.startsWith(q)) return 100;
    if (t.contains(q)) return 80;
    if (!item.subtitle.isEmpty() && item.subtitle.toLower().contains(q)) return 40;
    if (isSubsequence(q, t)) return 20;
    return 0;
}

QList<ScoredCommand> filterCommands(const QList<CommandPaletteItem>& items, const QString& query)
{
    QList<ScoredCommand> results;
    if (query.trimmed().isEmpty()) return results;
    for (const CommandPaletteItem& item : items) {
        const int score = scoreCommand(item, query);
        if (score > 0) results.append({item, score});
    }
    std::stable_sort(results.begin(), results.end(), [](const ScoredCommand& a, const ScoredCommand& b) {
        if (a.score != b.score) return a.score > b.score;
        return QString::compare(a.item.title, b.item.title, Qt::CaseSensitive) < 0;
    });
    return results;
}

} // namespace CommandPalette
