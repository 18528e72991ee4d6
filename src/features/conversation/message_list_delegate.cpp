#include "features/conversation/message_list_delegate.h"

#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"

#include <QPainter>

namespace {

qint64 fontKeyOf(const QFont& font)
{
    return static_cast<qint64>(qHash(font.key()));
}

} // namespace

MessageListDelegate::MessageListDelegate(MessageListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{}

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

QSize MessageListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount()) return {};
    const QString key = m_model->keyAt(row);
    const quint64 revision = m_model->revisionAt(row);
    const int width = std::max(120, m_rowWidth);
    const qint64 fontKey = fontKeyOf(option.font);
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->revision == revision && it->width == width && it->style == m_style &&
        it->fontKey == fontKey)
        return it->size;
    ++m_measured;
    const QSize size =
        MessageRowPainter::current().sizeFor(m_model->messageAt(row), m_model->contextAt(row), width, option.font);
    m_cache.insert(key, Cached{revision, width, m_style, fontKey, size});
    return size;
}

void MessageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount()) return;
    QRect rect = option.rect;
    rect.setWidth(std::max(120, m_rowWidth));
    MessageRowPainter::current().paint(*painter, rect, m_model->messageAt(row), m_model->contextAt(row), option.palette,
                                       option.font);
}
