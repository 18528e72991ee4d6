#pragma once

#include "features/conversation/message_row_painter.h"

#include <QHash>

// Draws message rows as MessageBubbles. Each row's bubble is laid out once and
// kept, keyed by the message's stable key, until something its drawing
// depends on changes: the row revision (text, status, media, recall, upload
// progress of a placeholder), its transient state (upload task, download
// ring, preview), its grouping and read label, the width, or the environment
// (display style, markdown and data-saving settings, theme, locale), or the
// script worker answers a job its text was drawn without. The rows kept are
// what the list has near its viewport, a few times over (kCacheSize until the
// list tells, never fewer than kMinCacheSize); the least recently used go
// first, so rows far from the screen let go of their layouts.
class BubbleRowPainter : public MessageRowPainter
{
public:
    static constexpr int kCacheSize = 300;
    static constexpr int kMinCacheSize = 64;
    // Rows kept per row the list has near its viewport.
    static constexpr int kNearFactor = 3;

    BubbleRowPainter();

    QSize sizeFor(const ChatMessage& message, const MessageRowContext& context, int width, const QFont& font) override;
    void paint(QPainter& painter, const QRect& rect, const ChatMessage& message, const MessageRowContext& context,
               const QPalette& palette, const QFont& font) override;
    MessageRowHit hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                          const MessageRowContext& context, const QFont& font) override;
    const MessageBubble* bubble(const ChatMessage& message, const MessageRowContext& context, int width) override;
    bool setEnvironment(const MessageBubble::Environment& environment, MessageDisplayStyle style) override;
    void clear() override;
    void keepRowsNear(int rows) override;
    QStringList forgetWaitingFor(const QString& scriptKey) override;

    const MessageBubble::Environment& environment() const { return m_env; }
    MessageDisplayStyle displayStyle() const { return m_style; }
    // How many rows were laid out so far, and how many are kept now.
    int layoutCount() const { return m_layouts; }
    int cachedCount() const { return static_cast<int>(m_cache.size()); }
    int cacheCapacity() const { return m_capacity; }
    // The row's bubble as last laid out, without laying it out (null when not kept).
    const MessageBubble* cachedBubble(const QString& key) const
    {
        const auto it = m_cache.constFind(key);
        return it == m_cache.constEnd() ? nullptr : &it->bubble;
    }

    // The bubble parameters a row is drawn with (no callbacks: the list adds them).
    static MessageBubbleParams paramsFor(const ChatMessage& message, const MessageRowContext& context,
                                         MessageDisplayStyle style);

private:
    struct Entry {
        quint64 revision = 0;
        quint64 stateRevision = 0;
        bool startsGroup = true;
        bool isGroupRoom = false;
        QString readLabel;
        int width = 0;
        quint64 lastUse = 0;
        MessageBubble bubble;
    };
    MessageBubble& laidOut(const ChatMessage& message, const MessageRowContext& context, int width);
    void evict();

    MessageBubble::Environment m_env;
    MessageDisplayStyle m_style = MessageDisplayStyle::bubble;
    QHash<QString, Entry> m_cache;
    quint64 m_clock = 0;
    int m_capacity = kCacheSize;
    int m_layouts = 0;
};
