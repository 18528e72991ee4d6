#include "features/about/easter_egg_levels.h"

#include "base/app_localizations.h"

#include <algorithm>

namespace EasterEggLevels {

int levelFor(int count)
{
    int level = 0;
    for (int l = 1; l <= kTopLevel; ++l) {
        if (count >= kThresholds[static_cast<size_t>(l)]) level = l;
    }
    return level;
}

int tapsToNext(int count)
{
    const int level = levelFor(count);
    if (level >= kTopLevel) return 0;
    return kThresholds[static_cast<size_t>(level + 1)] - count;
}

double progressFor(int count)
{
    const int level = levelFor(count);
    if (level >= kTopLevel) return 1.0;
    const int from = kThresholds[static_cast<size_t>(level)];
    const int to = kThresholds[static_cast<size_t>(level + 1)];
    return std::clamp(double(count - from) / double(to - from), 0.0, 1.0);
}

QString levelName(const AppLocalizations& l10n, int level)
{
    if (level < 1 || level > kTopLevel) return {};
    return l10n.lookup(QStringLiteral("aboutLevelName%1").arg(level));
}

QString tapMessage(const AppLocalizations& l10n, int index)
{
    if (index < 0 || index >= kMessageCount) return {};
    return l10n.lookup(QStringLiteral("aboutTapMessage%1").arg(index + 1));
}

QString levelTitle(const AppLocalizations& l10n, int level)
{
    return QStringLiteral("%1 %2 （%3）").arg(l10n.aboutLevelLabel()).arg(level).arg(levelName(l10n, level));
}

} // namespace EasterEggLevels
