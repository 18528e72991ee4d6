/*
 * Picks the pin that belongs to a scroll offset by estimating where each pin lies, as if all rows
 * were equally tall, and taking the nearest at or beyond the offset, else the nearest before it.
 */
#include "features/conversation/pinned_page_rule.h"

namespace PinnedPageRule {

std::optional<int> pageForOffset(const QList<PinnedMessage>& pins, const QHash<qint64, int>& indexByMid,
                                 int messageCount, double maxExtent, double offset)
{
    // Also keeps n - 1 from being zero in the division below.
    if (pins.size() <= 1 || messageCount <= 1 || maxExtent <= 0) return std::nullopt;
    const int n = messageCount;
    std::optional<int> above;
    double aboveAt = 0;
    std::optional<int> below;
    double belowAt = 0;
    for (int i = 0; i < pins.size(); ++i) {
        const auto it = indexByMid.constFind(pins.at(i).messageId);
        if (it == indexByMid.constEnd()) continue;
        // With 5 messages and an extent of 800, index 4 lies at 0, index 2 at 800 * 2 / 4 = 400
        // and index 0 at 800.
        const double e = maxExtent * double(n - 1 - *it) / double(n - 1);
        if (e >= offset) {
            if (!above || e < aboveAt) {
                above = i;
                aboveAt = e;
            }
        } else if (!below || e > belowAt) {
            below = i;
            belowAt = e;
        }
    }
    if (above) return above;
    if (below) return below;
    // None of the pins is in the index, so the first one is shown.
    return 0;
}

} // namespace PinnedPageRule
