#pragma once

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class MarkdownRenderer;
class QScrollArea;
class QVBoxLayout;

// Cuts a changelog's markdown into blocks of whole lines at safe places
// (blank lines outside fenced blocks, long list runs).
QStringList splitMarkdownIntoChunks(const QString& markdown);

// The changelog box's height for the window that shows context: 0.45 of the
// window's height, kept between 160 and 440.
int changelogBoxHeight(const QWidget* context);

// A changelog in a bounded box: a short static preview, or a scrolling view
// that renders the blocks a few at a time as the user scrolls.
class ChangelogView : public QFrame
{
    Q_OBJECT
public:
    // Blocks rendered when a text is set, and added at each step after that.
    static constexpr int kFirstChunks = 2;
    static constexpr int kChunksPerStep = 3;
    // More blocks are rendered once the reader is this close to the end.
    static constexpr int kLoadAheadPx = 320;
    static constexpr int kRadius = 8;

    ChangelogView(const QString& markdown, int maxHeight, bool scrollable, int previewLength, QMargins insets,
                  QWidget* parent = nullptr);

    // A new text starts again from its first blocks; the scroll position stays.
    void setMarkdown(const QString& markdown);

    QString markdown() const { return m_markdown; }
    bool isScrollable() const { return m_scrollable; }
    int maxHeight() const { return m_maxHeight; }
    const QStringList& chunks() const { return m_chunks; }
    // Blocks rendered so far (scrolling view).
    int visibleChunkCount() const { return m_visibleCount; }
    // The text the static preview shows: whole leading blocks up to previewLength.
    QString previewText() const;
    static QString previewTextOf(const QStringList& chunks, int previewLength);
    // Null for the static preview.
    QScrollArea* scrollArea() const { return m_scroll; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _reset();
    void _appendMore();
    void _handleScroll();
    void _scheduleFillViewport();
    void _fillViewport();
    void _placeContent();
    int contentHeightForWidth(int width) const;

    QString m_markdown;
    int m_maxHeight;
    bool m_scrollable;
    int m_previewLength;
    QMargins m_insets;

    QStringList m_chunks;
    int m_visibleCount = 0;
    bool m_fillPending = false;
    // The scroll offset to put back after a new text (scrolling view).
    std::optional<int> m_restoreOffset;

    // Scrolling view: one renderer per rendered block.
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QList<QPointer<MarkdownRenderer>> m_rendered;
    // Static preview.
    MarkdownRenderer* m_preview = nullptr;
};

// The whole changelog in a dialog with the single OK button; completes when
// the dialog is closed.
QCoro::Task<void> showChangelogDialog(QWidget* context, QString markdown, QString subtitle, QString title);
