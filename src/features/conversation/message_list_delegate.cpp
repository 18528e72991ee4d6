#include "features/conversation/message_list_delegate.h"

#include "features/conversation/message_list_model.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/markdown/script_worker.h"

#include <QPainter>

namespace {

qint64 fontKeyOf(const QFont& font)
{
    return static_cast<qint64>(qHash(font.key()));
}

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
}

void MessageListDelegate::onScriptAnswer(const QString& scriptKey)
{
    BubbleTextRenderer::forgetWaitingFor(scriptKey);
    const QStringList rows = m_painter->forgetWaitingFor(scriptKey);
    int shown = -1;
    for (const QString& key : rows) {
        m_cache.remove(key);
        if (const int row = m_model->rowOfKey(key); row >= 0) shown = row;
    }
    // One relayout of the list measures every row dropped here.
    if (shown >= 0) Q_EMIT sizeHintChanged(m_model->index(shown));
}

MessageListDelegate::~MessageListDelegate() = default;

void MessageListDelegate::clearCache()
{
    m_cache.clear();
}

void MessageListDelegate::setStyleRevision(int revision)
{
    if (revision == m_style) return;
    m_style = revision;
    m_cache.clear();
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
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount()) return {};
    const QString key = m_model->keyAt(row);
    const quint64 revision = m_model->revisionAt(row);
    const quint64 stateRevision = m_states.value(key).revision;
    const int width = rowWidth();
    const qint64 fontKey = fontKeyOf(option.font);
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->revision == revision && it->stateRevision == stateRevision && it->width == width &&
        it->style == m_style && it->fontKey == fontKey)
        return it->size;
    ++m_measured;
    const QSize size = m_painter->sizeFor(m_model->messageAt(row), contextAt(row), width, option.font);
    m_cache.insert(key, Cached{revision, stateRevision, width, m_style, fontKey, size});
    return size;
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
