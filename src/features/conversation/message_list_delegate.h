#pragma once

#include "features/conversation/message_row_painter.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>

#include <memory>

class MessageListModel;

// Paints message rows through the list's own MessageRowPainter and caches each
// row's size per (row key and revision, width, display style, font), so
// scrolling and relayout measure a message once (again when its transient state
// changes or the script worker answers a job a row was drawn without). The list
// measures only the rows near its viewport, so the cache holds the sizes of the
// rows used most recently, not one per row of the room: its length does not
// grow with the room's. The other rows get an estimate that costs no layout.
// Also holds the rows' transient state (upload task, download ring, opened
// preview).
class MessageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // What a row shows besides its message; changes bump its revision.
    struct RowState {
        std::optional<FileTask> uploadTask;
        MessageBubble::AttachmentVisual attachment;
        int liveExtraHeight = 0;
        quint64 revision = 0;
    };

    explicit MessageListDelegate(MessageListModel* model, QObject* parent = nullptr);
    ~MessageListDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's measured size at the row width in the font (from the cache when still valid).
    QSize sizeAt(int row, const QFont& font) const;
    // Heights for rows not measured yet, from their kind and text length (no layout).
    QList<int> estimatedHeights(int first, int last, const QFont& font) const;
    // One height for rows not estimated one by one: the mean estimate of a few
    // rows spread over first..last (no layout; the same cost for any length).
    int typicalHeight(int first, int last, const QFont& font) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    MessageRowPainter& painter() const { return *m_painter; }
    // The model's context of the row with its key, revisions and transient state.
    MessageRowContext contextAt(int row) const;
    RowState rowState(const QString& key) const { return m_states.value(key); }
    // Replaces a row's transient state; false when nothing changed.
    bool setRowState(const QString& key, RowState state);
    QList<QString> rowStateKeys() const { return m_states.keys(); }
    // Called once per row key when a file card is first painted (to fill in
    // its metadata and look for a cached copy).
    void setOnAttachmentShown(std::function<void(const QString& key)> hook) { m_onAttachmentShown = std::move(hook); }

    // Drops every cached size (display style or font changed).
    void clearCache();
    void setStyleRevision(int revision);
    int measuredCount() const { return m_measured; }
    // The rows' sizes are valid no more (their look changed); bumped by clearCache and style changes.
    int sizeGeneration() const { return m_generation; }
    // The width rows are laid out at (the list's viewport width).
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return std::max(120, m_rowWidth); }

    // --- the entrance of new rows and the reply swipe: painting only ---
    static constexpr int kEntranceMs = 400;
    // The rows of these keys enter now: over durationMs their height grows
    // from 0, they slide up from 12 % of their height below and fade in.
    void startEntrances(const QSet<QString>& keys, int durationMs);
    // How far the row's entrance has run (0 .. 1); 1 when none runs.
    double entranceProgress(const QString& key) const;
    QStringList entranceKeys() const { return m_entrances.keys(); }
    // Forgets the entrances that have run their course (their rows stand at full height).
    void finishEntrances();
    // The row dragged towards a reply and how far (0 or negative: to the left).
    void setSwipe(const QString& key, int offset);
    const QString& swipeKey() const { return m_swipeKey; }
    int swipeOffset() const { return m_swipeOffset; }

private:
    void onScriptAnswer(const QString& scriptKey);
    void forgetAllSizes() const;
    void forgetSize(const QString& key);
    qint64 fontKeyFor(const QFont& font) const;
    // Learns from a measured row what rows of its kind are high.
    void learnHeight(int row, int height) const;
    int estimateBucket(int row) const;
    int estimatedLines(int row) const;

    // The measured height of one row, valid while the row's revision and the
    // list's geometry (width, display style, font) are what they were; revision
    // 0 is never a row's revision.
    struct Cached {
        quint64 revision = 0;
        int geometry = 0;
        int height = 0;
    };
    // The geometry generation for the width, style and font (bumped when one changes).
    int geometryFor(const QFont& font) const;
    // The row's full height (measured, or from the cache).
    int fullHeightAt(int row, const QFont& font) const;
    // The share of its full height an entering row takes now (1 when it is not entering).
    double entranceHeightFactor(int row) const;
    void paintSwipeIcon(QPainter& painter, const QRect& rowRect, const QPalette& palette) const;

    struct Entrance {
        qint64 startMs = 0;
        int durationMs = 0;
    };
    QHash<QString, Entrance> m_entrances;
    QElapsedTimer m_clock;
    QString m_swipeKey;
    int m_swipeOffset = 0;

    MessageListModel* m_model;
    std::unique_ptr<MessageRowPainter> m_painter;
    // By row key, in two generations: the sizes used since the current one
    // began, and the ones before, dropped when the current one fills up.
    static constexpr int kSizeGeneration = 2048;
    mutable QHash<QString, Cached> m_sizes;
    mutable QHash<QString, Cached> m_olderSizes;
    mutable QFont m_lastFont;
    mutable qint64 m_lastFontKey = 0;
    mutable int m_geometry = 1;
    mutable int m_geometryWidth = -1;
    mutable int m_geometryStyle = -1;
    mutable qint64 m_geometryFontKey = 0;
    QHash<QString, RowState> m_states;
    std::function<void(const QString&)> m_onAttachmentShown;
    mutable QSet<QString> m_attachmentsShown;
    quint64 m_nextStateRevision = 1;
    mutable int m_measured = 0;
    int m_generation = 0;
    // The estimate's measures: a height per kind of row without its extra text lines, and the font's metrics.
    static constexpr int kBuckets = 16;
    mutable int m_bucketBase[kBuckets] = {};
    mutable int m_bucketSamples[kBuckets] = {};
    mutable qint64 m_metricsKey = 0;
    mutable int m_lineSpacing = 18;
    mutable int m_charWidth = 7;
    int m_style = 0;
    int m_rowWidth = 400;
};
