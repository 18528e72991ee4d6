#pragma once

#include "features/messages/markdown/markdown_inline_objects.h"
#include "features/messages/markdown/tex_formula.h"

#include <QTextBrowser>
#include <QTextCursor>

#include <functional>

class QMenu;

// One run of rich text: a read-only document that is exactly as high as its
// text. Selectable when asked; links, mention chips and spoilers answer clicks.
// With noWrap the lines keep their length and the view scrolls sideways.
class MarkdownTextView : public QTextBrowser
{
    Q_OBJECT
public:
    using ContextMenuBuilder = std::function<QMenu*(QWidget* widget, const QPoint& globalPos)>;

    MarkdownTextView(const MessageTheme& theme, bool selectable, bool spoilersRevealed, const QString& hiddenLabel,
                     bool noWrap, QWidget* parent = nullptr);

    MarkdownInlineObjects* objects() const { return m_objects; }
    void setContextMenuBuilder(ContextMenuBuilder builder) { m_menuBuilder = std::move(builder); }
    // Call after the document is filled.
    void finishContent();

    // Writes a TeX formula at the cursor: typeset as one object in the line,
    // or the raw match in red when it does not typeset. While the typesetter
    // is still at it the raw match stands in (in the given format) and is
    // replaced when the answer comes.
    void insertFormula(QTextCursor& cursor, const QString& formula, bool display, const QString& raw,
                       const QTextCharFormat& format);
    bool hasPendingFormulas() const { return !m_pendingFormulas.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void mentionClicked(const QString& username);
    void spoilerClicked();
    void linkClicked(const QString& href);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct PendingFormula {
        QString key;
        QString formula;
        bool display = false;
        QString raw;
        QTextCharFormat format;
        QTextCursor start; // where the stand-in text begins; follows edits before it
    };

    void placeFormula(QTextCursor& cursor, const TexFormula& formula, const QString& raw,
                      const QTextCharFormat& format);
    void onTypesetFinished(const QString& key);
    QTextFormat objectAt(const QPoint& viewportPos) const;
    void updateHeight();

    MarkdownInlineObjects* m_objects;
    bool m_selectable;
    bool m_noWrap;
    ContextMenuBuilder m_menuBuilder;
    QPoint m_pressPos;
    mutable bool m_measuring = false;
    QList<PendingFormula> m_pendingFormulas;
};
