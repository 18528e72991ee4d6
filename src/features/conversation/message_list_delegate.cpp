/*
 * Supplies the sizes and the painting of message rows, and estimates heights for rows that have
 * not been measured. A size request goes through fullHeightAt, which takes a cached height or has
 * the row painter lay the row out, and each layout also teaches the estimate. Transient row state
 * is merged with the model's context in contextAt, which both measuring and painting use.
 * Entrances shrink the reported height and shift the drawing over time, while a swipe changes only
 * the drawing; neither touches the cached full height.
 */
#include "features/conversation/message_list_delegate.h"

#include "features/conversation/message_list_model.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/markdown/script_worker.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// setRowState drops an update that compares equal here, so whatever a row shows of its attachment
// has to be part of this comparison.
bool sameVisual(const MessageBubble::AttachmentVisual& a, const MessageBubble::AttachmentVisual& b)
{
    const auto sameEnriched = [&] {
        if (a.enriched.has_value() != b.enriched.has_value()) return false;
        if (!a.enriched) return true;
        return a.enriched->fileHash == b.enriched->fileHash && a.enriched->fileName == b.enriched->fileName &&
               a.enriched->fileSize == b.enriched->fileSize && a.enriched->mimeType == b.enriched->mimeType &&
               a.enriched->width == b.enriched->width && a.enriched->height == b.enriched->height &&
               a.enriched->blurhash == b.enriched->blurhash && a.enriched->hasThumb == b.enriched->hasThumb;
    };
    return a.previewRequested == b.previewRequested && a.downloading == b.downloading &&
           a.downloadProgress == b.downloadProgress && a.hasCachedCopy == b.hasCachedCopy && sameEnriched();
}

// Fast at first, then slowing down: half of the time gives 1 - 0.5^4 = 0.9375 of the way.
double easeOutQuart(double t)
{
    const double rest = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - rest * rest * rest * rest;
}

// The reply icon beside a swiped row: 24 px, 24 px from the row's right edge.
constexpr int kSwipeIconSize = 24;
constexpr int kSwipeIconMargin = 24;

} // namespace

MessageListDelegate::MessageListDelegate(MessageListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_painter(MessageRowPainter::create())
{
    // Rows drawn before their code was highlighted or their formulas typeset
    // are laid out again once the answer is in.
    connect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MessageListDelegate::onScriptAnswer);
    // Rows of a new list start without sizes (their revisions are new as well).
    connect(m_model, &QAbstractItemModel::modelReset, this, &MessageListDelegate::forgetAllSizes);
    // Runs for the delegate's whole life; entrances store their start as a reading of this clock.
    m_clock.start();
}

void MessageListDelegate::forgetAllSizes() const
{
    m_sizes.clear();
    m_olderSizes.clear();
}

void MessageListDelegate::forgetSize(const QString& key)
{
    // A change of transient state does not change the model's revision, which is what the cache
    // checks, so the entry has to be removed by hand. It must leave both generations, or
    // fullHeightAt would bring the old height back.
    m_sizes.remove(key);
    m_olderSizes.remove(key);
}

qint64 MessageListDelegate::fontKeyFor(const QFont& font) const
{
    // The list hands every row the same font: its key is built once.
    if (m_lastFontKey == 0 || font != m_lastFont) {
        m_lastFont = font;
        // The set bit 62 keeps every key different from 0, which stands for "no font yet" in the
        // fields that hold a key.
        m_lastFontKey = static_cast<qint64>(qHash(font.key())) | (qint64(1) << 62);
    }
    return m_lastFontKey;
}

void MessageListDelegate::onScriptAnswer(const QString& scriptKey)
{
    BubbleTextRenderer::forgetWaitingFor(scriptKey);
    const QStringList rows = m_painter->forgetWaitingFor(scriptKey);
    int shown = -1;
    for (const QString& key : rows) {
        // Sizes are dropped even for rows that the model no longer holds; only a row still present
        // can carry the signal.
        forgetSize(key);
        if (const int row = m_model->rowOfKey(key); row >= 0) shown = row;
    }
    // One relayout of the list measures every row dropped here.
    if (shown >= 0) Q_EMIT sizeHintChanged(m_model->index(shown));
}

MessageListDelegate::~MessageListDelegate() = default;

void MessageListDelegate::clearCache()
{
    forgetAllSizes();
    ++m_generation;
}

void MessageListDelegate::setStyleRevision(int revision)
{
    // Setting the same style again keeps the sizes and the generation.
    if (revision == m_style) return;
    m_style = revision;
    forgetAllSizes();
    ++m_generation;
}

bool MessageListDelegate::setRowState(const QString& key, RowState state)
{
    const auto it = m_states.constFind(key);
    // A row without an entry counts as having the default state, so setting that state on it
    // changes nothing.
    const RowState old = it == m_states.constEnd() ? RowState{} : *it;
    if (old.uploadTask == state.uploadTask && sameVisual(old.attachment, state.attachment) &&
        old.liveExtraHeight == state.liveExtraHeight)
        return false;
    const bool empty = !state.uploadTask && sameVisual(state.attachment, {}) && state.liveExtraHeight == 0;
    if (empty && it == m_states.constEnd()) return false;
    // One counter serves all rows and replaces whatever revision the caller passed in, so no two
    // changes share a number.
    state.revision = m_nextStateRevision++;
    // An emptied state keeps its entry (with a new revision) so cached rows see the change.
    m_states.insert(key, state);
    forgetSize(key);
    return true;
}

MessageRowContext MessageListDelegate::contextAt(int row) const
{
    MessageRowContext context = m_model->contextAt(row);
    context.key = m_model->keyAt(row);
    context.revision = m_model->revisionAt(row);
    const auto it = m_states.constFind(context.key);
    // Without an entry the context keeps the values that the model gave it.
    if (it != m_states.constEnd()) {
        context.stateRevision = it->revision;
        context.uploadTask = it->uploadTask;
        context.attachment = it->attachment;
        context.liveExtraHeight = it->liveExtraHeight;
    }
    return context;
}

QSize MessageListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeAt(index.row(), option.font);
}

// Folds width, style and font into one number that each cached height is compared with. Going from
// width 400 to 500 and back to 400 gives three different numbers, so heights from the first stay
// at 400 are measured again.
int MessageListDelegate::geometryFor(const QFont& font) const
{
    const qint64 fontKey = fontKeyFor(font);
    const int width = rowWidth();
    if (width != m_geometryWidth || m_style != m_geometryStyle || fontKey != m_geometryFontKey) {
        m_geometryWidth = width;
        m_geometryStyle = m_style;
        m_geometryFontKey = fontKey;
        ++m_geometry;
    }
    return m_geometry;
}

QSize MessageListDelegate::sizeAt(int row, const QFont& font) const
{
    const int rows = m_model->rowCount();
    if (row < 0 || row >= rows) return {};
    const int full = fullHeightAt(row, font);
    if (m_entrances.isEmpty()) return {rowWidth(), full};
    // An entering row reports only part of its height: a full height of 100 at half the time gives
    // round(93.75) = 94. The cached height stays the full one.
    return {rowWidth(), int(std::round(full * entranceHeightFactor(row)))};
}

int MessageListDelegate::fullHeightAt(int row, const QFont& font) const
{
    const quint64 revision = m_model->revisionAt(row);
    const int width = rowWidth();
    const int geometry = geometryFor(font);
    const QString key = m_model->keyAt(row);
    const auto valid = [&](const Cached& cached) { return cached.revision == revision && cached.geometry == geometry; };
    if (const auto it = m_sizes.constFind(key); it != m_sizes.constEnd() && valid(*it)) return it->height;
    int height = 0;
    // A height found in the older generation is copied into the current one below, so rows in use
    // survive the next change of generation.
    if (const auto it = m_olderSizes.constFind(key); it != m_olderSizes.constEnd() && valid(*it)) {
        height = it->height;
    } else {
        ++m_measured;
        height = m_painter->sizeFor(m_model->messageAt(row), contextAt(row), width, font).height();
        learnHeight(row, height);
    }
    // At 2048 entries the current generation becomes the older one and the previous older one is
    // dropped, so at most 4096 heights are held.
    if (m_sizes.size() >= kSizeGeneration) {
        m_olderSizes = std::move(m_sizes);
        m_sizes = {};
    }
    m_sizes.insert(key, Cached{revision, geometry, height});
    return height;
}

// --- entrance and swipe ------------------------------------------------------------------------

void MessageListDelegate::startEntrances(const QSet<QString>& keys, int durationMs)
{
    // Without a duration the rows stand at full height from the start.
    if (durationMs <= 0) return;
    const qint64 now = m_clock.elapsed();
    for (const QString& key : keys) {
        // A row enters once; later marks of the same row do not start it again.
        if (!m_entrances.contains(key)) m_entrances.insert(key, Entrance{now, durationMs});
    }
}

double MessageListDelegate::entranceProgress(const QString& key) const
{
    const auto it = m_entrances.constFind(key);
    // No entry means that the row has arrived, so callers need not check for one.
    if (it == m_entrances.constEnd() || it->durationMs <= 0) return 1.0;
    return std::clamp(double(m_clock.elapsed() - it->startMs) / it->durationMs, 0.0, 1.0);
}

double MessageListDelegate::entranceHeightFactor(int row) const
{
    return easeOutQuart(entranceProgress(m_model->keyAt(row)));
}

void MessageListDelegate::finishEntrances()
{
    for (auto it = m_entrances.begin(); it != m_entrances.end();) {
        // Entrances of rows that have left the model go too. Once the hash is empty, sizeAt and
        // paint skip the lookup by key.
        if (entranceProgress(it.key()) >= 1.0 || m_model->rowOfKey(it.key()) < 0)
            it = m_entrances.erase(it);
        else
            ++it;
    }
}

void MessageListDelegate::setSwipe(const QString& key, int offset)
{
    m_swipeKey = offset == 0 ? QString() : key;
    // Only a drag to the left counts: -30 is kept, 12 becomes 0, and paint then treats the row as
    // not swiped.
    m_swipeOffset = offset == 0 ? 0 : std::min(0, offset);
}

void MessageListDelegate::paintSwipeIcon(QPainter& painter, const QRect& rowRect, const QPalette& palette) const
{
    // Fades in as the drag nears the point where it replies.
    const double reach = std::clamp(-m_swipeOffset / (0.22 * rowRect.width()), 0.0, 1.0);
    // In a row covering x = 0 to 399 the icon starts at 399 - 24 - 24 + 1 = 352 and ends at 375,
    // which leaves 24 px free.
    const QRect icon(rowRect.right() - kSwipeIconMargin - kSwipeIconSize + 1, rowRect.center().y() - kSwipeIconSize / 2,
                     kSwipeIconSize, kSwipeIconSize);
    painter.save();
    // In a row 400 px wide the icon is fully visible from a drag of 88 px, and half visible at 44
    // px.
    painter.setOpacity(reach);
    paintKitGlyph(painter, QRectF(icon), KitGlyph::reply, KitStyle::color(palette, KitRole::primary));
    painter.restore();
}

int MessageListDelegate::estimateBucket(int row) const
{
    const ChatMessage& message = m_model->messageAt(row);
    int kind = static_cast<int>(message.type); // six kinds
    // Deleted and event rows come first, whatever type or quote they carry, since their look is
    // not that of their type.
    if (message.isDeleted || message.eventKind)
        kind = 6;
    else if (message.quotePreview || message.forwardPreview)
        kind = 7;
    // Kinds 0 to 7, each with and without a group start, fill the buckets 0 to 15. This index is
    // used unchecked on arrays of kBuckets entries, so another kind needs a larger kBuckets.
    return kind * 2 + (m_model->startsGroupAt(row) ? 1 : 0);
}

int MessageListDelegate::estimatedLines(int row) const
{
    const ChatMessage& message = m_model->messageAt(row);
    if (message.type != MessageType::text || message.isDeleted) return 1;
    // Text takes about two thirds of the row; lines wrap at that width.
    const int textWidth = std::max(60, rowWidth() * 2 / 3 - 32);
    const qsizetype length = message.text.size();
    // Rounds up. In a row of 400 px the text width is 266 - 32 = 234, so 100 characters of 7 px
    // take (700 + 233) / 234 = 3 lines.
    const int wrapped = static_cast<int>((length * m_charWidth + textWidth - 1) / textWidth);
    // Long texts are not scanned for breaks, which keeps the cost of an estimate bounded; their
    // length alone decides.
    const int breaks = length > 4000 ? 0 : static_cast<int>(QStringView(message.text).count(u'\n'));
    return std::clamp(std::max(wrapped, 1) + breaks, 1, 400);
}

void MessageListDelegate::learnHeight(int row, int height) const
{
    const int bucket = estimateBucket(row);
    // Takes the extra text lines out, so that short and long messages of a kind teach the same
    // base: 82 px with 3 lines of 18 px gives 46. estimatedHeights adds the lines back.
    const int base = std::max(1, height - (estimatedLines(row) - 1) * m_lineSpacing);
    int& samples = m_bucketSamples[bucket];
    // A running mean over the first rows, then a slowly moving one.
    samples = std::min(samples + 1, 32);
    int& mean = m_bucketBase[bucket];
    // The first sample sets the mean, and a second one of 50 after 46 moves it to 48. From the
    // 32nd on, a sample moves it by 1/32 of the difference.
    mean = samples == 1 ? base : mean + (base - mean) / samples;
}

QList<int> MessageListDelegate::estimatedHeights(int first, int last, const QFont& font) const
{
    QList<int> heights;
    last = std::min(last, m_model->rowCount() - 1);
    // A negative first row or an empty range gives an empty list, so the result can be shorter
    // than the range asked for.
    if (first < 0 || last < first) return heights;
    const qint64 key = fontKeyFor(font);
    // Font metrics are read only when the font changes. learnHeight uses the same two measures,
    // and the header's starting values until this has run once.
    if (key != m_metricsKey) {
        const QFontMetrics metrics(font);
        m_lineSpacing = std::max(1, metrics.lineSpacing());
        m_charWidth = std::max(1, metrics.averageCharWidth());
        m_metricsKey = key;
    }
    heights.reserve(last - first + 1);
    for (int row = first; row <= last; ++row) {
        const int bucket = estimateBucket(row);
        int base = m_bucketBase[bucket];
        // Measured rows of the bucket take precedence over the fixed guesses below. With a line
        // spacing of 18, a text row that starts a group is guessed at 46 + 22 = 68 px.
        if (m_bucketSamples[bucket] == 0) {
            // Nothing of this kind measured yet: a bubble of one line, a picture, a card.
            const int header = bucket % 2 == 1 ? m_lineSpacing + 4 : 0;
            switch (m_model->messageAt(row).type) {
            case MessageType::image:
            case MessageType::video:
                base = 220;
                break;
            case MessageType::audio:
            case MessageType::file:
            case MessageType::mergedForward:
                base = 84;
                break;
            case MessageType::text:
                base = m_lineSpacing + 28;
                break;
            }
            base += header;
        }
        heights << std::max(8, base + (estimatedLines(row) - 1) * m_lineSpacing);
    }
    return heights;
}

int MessageListDelegate::typicalHeight(int first, int last, const QFont& font) const
{
    constexpr int kSamples = 64;
    first = std::max(0, first);
    last = std::min(last, m_model->rowCount() - 1);
    if (last < first) return 1;
    // For 1000 rows the step is 15, and the 64 samples run from row 999 up to row 54. Counting
    // starts at the end, so the last rows are always included.
    const int step = std::max(1, (last - first + 1) / kSamples);
    qint64 sum = 0;
    int samples = 0;
    for (int row = last; row >= first && samples < kSamples; row -= step) {
        sum += estimatedHeights(row, row, font).value(0, 1);
        ++samples;
    }
    return static_cast<int>(std::max<qint64>(1, sum / std::max(1, samples)));
}

void MessageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount()) return;
    QRect rect = option.rect;
    rect.setWidth(rowWidth());
    const MessageRowContext context = contextAt(row);
    const double entrance = m_entrances.isEmpty() ? 1.0 : entranceProgress(context.key);
    const bool swiped = m_swipeOffset != 0 && context.key == m_swipeKey;
    // Resting rows, the usual case, are painted without saving and restoring the painter.
    if (entrance >= 1.0 && !swiped) {
        m_painter->paint(*painter, rect, m_model->messageAt(row), context, option.palette, option.font);
    } else {
        painter->save();
        // The slot in option.rect can be lower than the row while it enters, and a shifted row
        // reaches past its slot; the clip keeps it off its neighbours.
        painter->setClipRect(option.rect, Qt::IntersectClip);
        if (entrance < 1.0) {
            // Drawn at full height inside its growing slot, rising into place and fading in.
            const int full = fullHeightAt(row, option.font);
            const double rise = easeOutQuart(entrance);
            // The fade waits for the first tenth of the time. Half way, a row of 100 px has a fade
            // of 0.44, an opacity of about 0.69 and a remaining offset of 0.75 px, rounded to 1.
            const double fade = std::clamp((entrance - 0.1) / 0.9, 0.0, 1.0);
            painter->setOpacity(painter->opacity() * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(fade));
            rect.setHeight(full);
            rect.translate(0, int(std::round(0.12 * full * (1.0 - rise))));
        }
        if (swiped) {
            // Painted before the shift, so that the icon stays in place while the row slides away
            // from it.
            paintSwipeIcon(*painter, rect, option.palette);
            rect.translate(m_swipeOffset, 0);
        }
        m_painter->paint(*painter, rect, m_model->messageAt(row), context, option.palette, option.font);
        painter->restore();
    }
    // Asked after the painting, and only until the key has been reported. The set is not cleared
    // with the size caches, so measuring a row again does not report it again.
    if (m_onAttachmentShown && !m_attachmentsShown.contains(context.key)) {
        const MessageBubble* bubble = m_painter->bubble(m_model->messageAt(row), context, rect.width());
        if (bubble && bubble->content() == MessageBubble::Content::attachment) {
            // Noted before the hook runs, so a repaint that the hook causes does not call it a
            // second time.
            m_attachmentsShown.insert(context.key);
            m_onAttachmentShown(context.key);
        }
    }
}
