#include "features/conversation/message_list_delegate.h"

#include "features/conversation/message_list_model.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/markdown/script_worker.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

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

} // namespace

MessageListDelegate::MessageListDelegate(MessageListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_painter(MessageRowPainter::create())
{
    // Rows drawn before their code was highlighted or their formulas typeset
    // are laid out again once the answer is in.
    connect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MessageListDelegate::onScriptAnswer);
    // Connected before the list view is given the model, so the sizes move with
    // the rows before the view lays them out again.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &MessageListDelegate::forgetAllSizes);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &MessageListDelegate::forgetAllSizes);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &MessageListDelegate::forgetAllSizes);
    forgetAllSizes();
}

void MessageListDelegate::onRowsInserted(int first, int last)
{
    if (first < 0 || first > m_sizes.size() || last < first) {
        forgetAllSizes();
        return;
    }
    if (first == m_sizes.size()) {
        m_sizes.resize(m_sizes.size() + (last - first + 1));
        return;
    }
    m_sizes.insert(first, last - first + 1, Cached{});
}

void MessageListDelegate::onRowsRemoved(int first, int last)
{
    if (first < 0 || last < first || last >= m_sizes.size()) {
        forgetAllSizes();
        return;
    }
    m_sizes.remove(first, last - first + 1);
}

void MessageListDelegate::forgetAllSizes() const
{
    m_sizes.clear();
    m_sizes.resize(m_model->rowCount());
}

void MessageListDelegate::forgetSize(int row)
{
    if (row >= 0 && row < m_sizes.size()) m_sizes[row] = Cached{};
}

qint64 MessageListDelegate::fontKeyFor(const QFont& font) const
{
    // The list hands every row the same font: its key is built once.
    if (m_lastFontKey == 0 || font != m_lastFont) {
        m_lastFont = font;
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
        if (const int row = m_model->rowOfKey(key); row >= 0) {
            forgetSize(row);
            shown = row;
        }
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
    if (revision == m_style) return;
    m_style = revision;
    forgetAllSizes();
    ++m_generation;
}

bool MessageListDelegate::setRowState(const QString& key, RowState state)
{
    const auto it = m_states.constFind(key);
    const RowState old = it == m_states.constEnd() ? RowState{} : *it;
    if (old.uploadTask == state.uploadTask && sameVisual(old.attachment, state.attachment) &&
        old.liveExtraHeight == state.liveExtraHeight)
        return false;
    const bool empty = !state.uploadTask && sameVisual(state.attachment, {}) && state.liveExtraHeight == 0;
    if (empty && it == m_states.constEnd()) return false;
    state.revision = m_nextStateRevision++;
    // An emptied state keeps its entry (with a new revision) so cached rows see the change.
    m_states.insert(key, state);
    forgetSize(m_model->rowOfKey(key));
    return true;
}

MessageRowContext MessageListDelegate::contextAt(int row) const
{
    MessageRowContext context = m_model->contextAt(row);
    context.key = m_model->keyAt(row);
    context.revision = m_model->revisionAt(row);
    const auto it = m_states.constFind(context.key);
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
    // Out of step only when rows changed without the model's signals: measure again.
    if (m_sizes.size() != rows) forgetAllSizes();
    const quint64 revision = m_model->revisionAt(row);
    const int width = rowWidth();
    const int geometry = geometryFor(font);
    Cached& cached = m_sizes[row];
    if (cached.revision == revision && cached.geometry == geometry) return {width, cached.height};
    ++m_measured;
    const QSize size = m_painter->sizeFor(m_model->messageAt(row), contextAt(row), width, font);
    cached = Cached{revision, geometry, size.height()};
    learnHeight(row, size.height());
    return size;
}

int MessageListDelegate::estimateBucket(int row) const
{
    const ChatMessage& message = m_model->messageAt(row);
    int kind = static_cast<int>(message.type); // six kinds
    if (message.isDeleted || message.eventKind)
        kind = 6;
    else if (message.quotePreview || message.forwardPreview)
        kind = 7;
    return kind * 2 + (m_model->startsGroupAt(row) ? 1 : 0);
}

int MessageListDelegate::estimatedLines(int row) const
{
    const ChatMessage& message = m_model->messageAt(row);
    if (message.type != MessageType::text || message.isDeleted) return 1;
    // Text takes about two thirds of the row; lines wrap at that width.
    const int textWidth = std::max(60, rowWidth() * 2 / 3 - 32);
    const qsizetype length = message.text.size();
    const int wrapped = static_cast<int>((length * m_charWidth + textWidth - 1) / textWidth);
    const int breaks = length > 4000 ? 0 : static_cast<int>(QStringView(message.text).count(u'\n'));
    return std::clamp(std::max(wrapped, 1) + breaks, 1, 400);
}

void MessageListDelegate::learnHeight(int row, int height) const
{
    const int bucket = estimateBucket(row);
    const int base = std::max(1, height - (estimatedLines(row) - 1) * m_lineSpacing);
    int& samples = m_bucketSamples[bucket];
    // A running mean over the first rows, then a slowly moving one.
    samples = std::min(samples + 1, 32);
    int& mean = m_bucketBase[bucket];
    mean = samples == 1 ? base : mean + (base - mean) / samples;
}

QList<int> MessageListDelegate::estimatedHeights(int first, int last, const QFont& font) const
{
    QList<int> heights;
    last = std::min(last, m_model->rowCount() - 1);
    if (first < 0 || last < first) return heights;
    const qint64 key = fontKeyFor(font);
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

void MessageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount()) return;
    QRect rect = option.rect;
    rect.setWidth(rowWidth());
    const MessageRowContext context = contextAt(row);
    m_painter->paint(*painter, rect, m_model->messageAt(row), context, option.palette, option.font);
    if (m_onAttachmentShown && !m_attachmentsShown.contains(context.key)) {
        const MessageBubble* bubble = m_painter->bubble(m_model->messageAt(row), context, rect.width());
        if (bubble && bubble->content() == MessageBubble::Content::attachment) {
            m_attachmentsShown.insert(context.key);
            m_onAttachmentShown(context.key);
        }
    }
}
