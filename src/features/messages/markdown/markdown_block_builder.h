#pragma once

#include "features/messages/markdown/markdown_node.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/message_theme.h"

#include <QTextCharFormat>

#include <functional>

class QTextCursor;
class QWidget;

// Turns parsed markdown blocks into views: text runs (with chips, spoilers,
// highlights and inline formulas), headings, lists, quotes, tables, code
// blocks, display formulas, dividers and remote images.
class MarkdownBlockBuilder
{
public:
    struct Context {
        MessageTheme theme;
        bool selectable = false;
        bool spoilersRevealed = false;
        QString hiddenLabel;
        MarkdownTextView::ContextMenuBuilder contextMenuBuilder;
        std::function<void()> onToggleSpoilers;
        std::function<void(const QString& username)> onMention;
        std::function<void(const QString& href)> onLink;
    };

    explicit MarkdownBlockBuilder(Context context) : m_context(std::move(context)) {}

    // One view for one top-level block.
    QWidget* buildBlock(const MarkdownNode& block, QWidget* parent) const;

    // The text style of a paragraph or heading tag.
    QTextCharFormat formatForTag(const QString& tag) const;
    // Writes inline elements at the cursor.
    void insertInlines(MarkdownTextView* view, QTextCursor& cursor, const QList<MarkdownNode>& inlines,
                       const QTextCharFormat& format) const;
    // Whether a user name is the signed-in user's own (case-insensitive).
    static bool isOwnMention(const QString& username);

private:
    MarkdownTextView* newTextView(bool noWrap, QWidget* parent) const;
    QWidget* buildTextual(const MarkdownNode& block, QWidget* parent) const;
    QWidget* buildList(const MarkdownNode& list, QWidget* parent) const;
    QWidget* buildQuote(const MarkdownNode& quote, QWidget* parent) const;
    QWidget* buildTable(const MarkdownNode& table, QWidget* parent) const;
    QWidget* buildDivider(QWidget* parent) const;
    QWidget* buildImage(const MarkdownNode& image, QWidget* parent) const;
    QWidget* column(const QList<QWidget*>& children, int spacing, QWidget* parent) const;
    void insertLatex(MarkdownTextView* view, QTextCursor& cursor, const MarkdownNode& element,
                     const QTextCharFormat& format) const;

    Context m_context;
};
