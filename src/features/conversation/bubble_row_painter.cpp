/*
 * Measures, draws and hit-tests message rows through one cache of laid-out bubbles. The row calls
 * go through laidOut, which returns the kept bubble while the row's revisions, grouping, read
 * label and width still match, and otherwise lays it out again. setEnvironment empties the cache
 * when the look changes, and evict trims it by a use counter. A returned bubble belongs to the
 * cache, so it must not be held across a later call that may change the cache.
 */
#include "features/conversation/bubble_row_painter.h"

#include "features/conversation/selection_row_decor.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

// Of the current time only the calendar date counts: 10:00 and 10:05 on one day look the same,
// while passing midnight makes the kept layouts stale.
bool sameLook(const MessageBubble::Environment& a, const MessageBubble::Environment& b)
{
    return a.l10n == b.l10n && a.theme == b.theme && a.markdownEnabled == b.markdownEnabled &&
           a.dataSaving == b.dataSaving && a.automaticPreviewMaxMiB == b.automaticPreviewMaxMiB &&
           qFuzzyCompare(a.devicePixelRatio, b.devicePixelRatio) && a.ownProfileName == b.ownProfileName &&
           a.ownAvatar == b.ownAvatar && a.now.date() == b.now.date();
}

} // namespace

BubbleRowPainter::BubbleRowPainter() : m_env(MessageBubble::Environment::current(nullptr)) {}

MessageBubbleParams BubbleRowPainter::paramsFor(const ChatMessage& message, const MessageRowContext& context,
                                                MessageDisplayStyle style)
{
    MessageBubbleParams params;
    params.message = message;
    params.showSenderInfo = context.startsGroup;
    if (!context.readLabel.isEmpty()) params.readReceiptLabel = context.readLabel;
    params.displayStyle = style;
    params.isPinned = context.pinned;
    params.isEssence = context.essence;
    params.essenceEnabled = context.essenceEnabled;
    // Pinning needs the right to manage pins and a message that has a mid, is not deleted and is
    // not an upload placeholder.
    params.canPin = context.canManagePins && message.mid && !message.isDeleted && !message.isUploadPlaceholder;
    params.selectionMode = context.selectionMode;
    return params;
}

bool BubbleRowPainter::setEnvironment(const MessageBubble::Environment& environment, MessageDisplayStyle style)
{
    const bool changed = style != m_style || !sameLook(environment, m_env);
    // Stored even when the look is the same, so later layouts and paints use the newest values,
    // such as the time, without the cache being dropped.
    m_env = environment;
    m_style = style;
    if (changed) m_cache.clear();
    return changed;
}

void BubbleRowPainter::clear()
{
    m_cache.clear();
}

// Drops the rows whose bubble still waits for this script key and returns their cache keys, so the
// caller knows which rows need a new layout.
QStringList BubbleRowPainter::forgetWaitingFor(const QString& scriptKey)
{
    QStringList dropped;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->bubble.pendingScriptKeys().contains(scriptKey)) {
            dropped.append(it.key());
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

void BubbleRowPainter::keepRowsNear(int rows)
{
    // For example, 10 rows give max(64, 30) = 64 and 40 rows give 120.
    m_capacity = std::max(kMinCacheSize, rows * kNearFactor);
    if (m_cache.size() > m_capacity) evict();
}

void BubbleRowPainter::evict()
{
    if (m_cache.size() > m_capacity + 1) {
        // Many at once (the list's window shrank): the oldest uses go in one pass.
        QList<quint64> uses;
        uses.reserve(m_cache.size());
        for (const Entry& entry : std::as_const(m_cache))
            uses << entry.lastUse;
        const qsizetype drop = m_cache.size() - m_capacity;
        // With 200 rows kept and a capacity of 120, drop is 80 and index 79 then holds the 80th
        // smallest use. Uses come from a counter that goes up by one, so no two rows share a value
        // and exactly 80 are erased below.
        std::nth_element(uses.begin(), uses.begin() + (drop - 1), uses.end());
        const quint64 newestDropped = uses.at(drop - 1);
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = it->lastUse <= newestDropped ? m_cache.erase(it) : std::next(it);
        return;
    }
    // At most one row too many, the usual case after a new layout: a plain search for the smallest
    // use is enough.
    while (m_cache.size() > m_capacity) {
        auto oldest = m_cache.end();
        quint64 use = std::numeric_limits<quint64>::max();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            if (it->lastUse < use) {
                use = it->lastUse;
                oldest = it;
            }
        }
        if (oldest == m_cache.end()) return;
        m_cache.erase(oldest);
    }
}

MessageBubble& BubbleRowPainter::laidOut(const ChatMessage& message, const MessageRowContext& context, int rowWidth)
{
    // In selection mode the indicator's slot takes the row's leading pixels.
    const int width = std::max(1, rowWidth - SelectionRowDecor::leadingWidth(context));
    const QString key = context.key.isEmpty() ? message.id : context.key;
    auto it = m_cache.find(key);
    // Pin, essence and selection flags also feed paramsFor but are not compared here, so a change
    // to them must come with a new revision, state revision or width to reach the bubble. The
    // message id is compared because a row can keep its key while its id changes.
    if (it != m_cache.end() && it->revision == context.revision && it->stateRevision == context.stateRevision &&
        it->startsGroup == context.startsGroup && it->isGroupRoom == context.isGroupRoom &&
        it->readLabel == context.readLabel && it->width == width && it->bubble.message().id == message.id) {
        it->lastUse = ++m_clock;
        return it->bubble;
    }
    if (it == m_cache.end()) {
        it = m_cache.insert(key, Entry());
    }
    Entry& entry = *it;
    entry.revision = context.revision;
    entry.stateRevision = context.stateRevision;
    entry.startsGroup = context.startsGroup;
    entry.isGroupRoom = context.isGroupRoom;
    entry.readLabel = context.readLabel;
    entry.width = width;
    entry.lastUse = ++m_clock;
    entry.bubble.setParams(paramsFor(message, context, m_style));
    entry.bubble.setUploadTask(context.uploadTask);
    entry.bubble.setAttachmentVisual(context.attachment);
    entry.bubble.layout(width, m_env);
    ++m_layouts;
    if (m_cache.size() > m_capacity) {
        // Keep the row just laid out (it has the newest use).
        const QString kept = key;
        evict();
        // Erasing from the hash can move the remaining entries, which makes the entry reference
        // unusable, so the row is looked up again.
        return m_cache.find(kept)->bubble;
    }
    return entry.bubble;
}

const MessageBubble* BubbleRowPainter::bubble(const ChatMessage& message, const MessageRowContext& context, int width)
{
    return &laidOut(message, context, width);
}

QSize BubbleRowPainter::sizeFor(const ChatMessage& message, const MessageRowContext& context, int width,
                                const QFont& font)
{
    Q_UNUSED(font)
    const MessageBubble& b = laidOut(message, context, width);
    int height = std::max(b.height(), SelectionRowDecor::leadingWidth(context) > 0 ? SelectionRowDecor::kIndicator : 0);
    // With the content starting at 30 and 100 of extra height, the row is at least 138 high. The
    // width returned is the full row width, not the bubble's.
    if (context.liveExtraHeight > 0) height = std::max(height, b.contentRect().top() + context.liveExtraHeight + 8);
    return {width, height};
}

void BubbleRowPainter::paint(QPainter& painter, const QRect& rect, const ChatMessage& message,
                             const MessageRowContext& context, const QPalette& palette, const QFont& font)
{
    Q_UNUSED(palette)
    Q_UNUSED(font)
    const MessageBubble& b = laidOut(message, context, rect.width());
    painter.save();
    if (context.highlighted) {
        QColor flash = m_env.theme.primary;
        // The tint peaks at 16 % opacity; a highlight level of 0.5 gives 8 %.
        flash.setAlphaF(static_cast<float>(0.16 * context.highlightLevel));
        painter.fillRect(rect, flash);
    }
    const QColor outline = m_env.theme.outline.isValid() ? m_env.theme.outline : m_env.theme.onBackground;
    SelectionRowDecor::paint(painter, rect, context, {m_env.theme.primary, m_env.theme.onPrimary, outline});
    const int lead = SelectionRowDecor::leadingWidth(context);
    // The bubble paints from its own origin, right of the selection slot. The clip keeps it inside
    // the row and inside any clip the painter already had.
    painter.translate(rect.topLeft() + QPoint(lead, 0));
    painter.setClipRect(QRect(0, 0, rect.width() - lead, rect.height()), Qt::IntersectClip);
    b.paint(painter);
    painter.restore();
}

MessageRowHit BubbleRowPainter::hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                                        const MessageRowContext& context, const QFont& font)
{
    Q_UNUSED(font)
    const MessageBubble& b = laidOut(message, context, rect.width());
    // Must be the same offset as in paint. With the row at (0, 100) and a slot of 40, the point
    // (60, 120) is (20, 20) in the bubble, and the hit's rectangle is moved back by the same
    // offset.
    const QPoint origin = rect.topLeft() + QPoint(SelectionRowDecor::leadingWidth(context), 0);
    const MessageBubble::Hit hit = b.hitTest(point - origin);
    if (hit.kind == MessageBubble::HitKind::none) return {};
    return {hit.kind, hit.rect.translated(origin), hit.detail};
}
