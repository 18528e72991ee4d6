#pragma once

#include <QHash>
#include <QStyledItemDelegate>

class MessageListModel;

// Paints message rows through the installed MessageRowPainter and caches each
// row's size per (stable key, row revision, width, display style, font), so
// scrolling and relayout measure a message once.
class MessageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MessageListDelegate(MessageListModel* model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Drops every cached size (display style or font changed).
    void clearCache();
    void setStyleRevision(int revision);
    int measuredCount() const { return m_measured; }
    // The width rows are laid out at (the list's viewport width).
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }

private:
    struct Cached {
        quint64 revision = 0;
        int width = 0;
        int style = 0;
        qint64 fontKey = 0;
        QSize size;
    };

    MessageListModel* m_model;
    mutable QHash<QString, Cached> m_cache;
    mutable int m_measured = 0;
    int m_style = 0;
    int m_rowWidth = 400;
};
