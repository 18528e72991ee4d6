#pragma once

#include "models/pinned_message.h"

#include <QHash>
#include <QList>

#include <optional>

// Which pin the pinned-messages bar shows for a scroll position.
//
// Offsets run from the newest end of the list (0: the newest message at the
// bottom of the view) up to maxExtent (the oldest message in view). A pinned
// message at index d of n loaded messages (oldest first) is estimated, rows
// taken as equally tall, at e = maxExtent * (n - 1 - d) / (n - 1) from the
// newest end. The bar shows the nearest pin at or above the position (the
// smallest e >= offset), else the nearest one below it (the largest e <
// offset); between pins of the same message the earlier pin wins. Pins whose
// message is not loaded are left out; when none is left the answer is page 0.
namespace PinnedPageRule {

// nullopt when the rule does not apply: at most one pin, at most one message,
// or nothing to scroll (maxExtent <= 0).
std::optional<int> pageForOffset(const QList<PinnedMessage>& pins, const QHash<qint64, int>& indexByMid,
                                 int messageCount, double maxExtent, double offset);

} // namespace PinnedPageRule
