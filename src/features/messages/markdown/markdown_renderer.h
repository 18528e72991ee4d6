#pragma once

#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/message_theme.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The view of user-written rich text in the program's markdown dialect.
// Parsing and building happen only when the content, the selectability, the
// spoiler state or the theme change; other rebuilds reuse the built blocks.
class MarkdownRenderer : public QWidget
{
    Q_OBJECT
public:
    using ContextMenuBuilder = MarkdownTextView::ContextMenuBuilder;

    MarkdownRenderer(const QString& content, bool selectable, bool shrinkWrap,
                     ContextMenuBuilder contextMenuBuilder = {}, QWidget* parent = nullptr);

    void setContent(const QString& content);
    QString content() const { return m_content; }
    void setSelectable(bool selectable);
    bool selectable() const { return m_selectable; }
    bool shrinkWrap() const { return m_shrinkWrap; }
    // A fixed theme; without one the theme follows the palette.
    void setTheme(std::optional<MessageTheme> theme);
    MessageTheme theme() const;

    bool spoilersRevealed() const { return m_spoilersRevealed; }
    // Shows or hides every spoiler of this renderer.
    void toggleSpoilers();

    // The views of the top-level blocks, one per block.
    QList<QWidget*> paragraphs() const;
    // Builds again if the key changed; otherwise keeps the blocks.
    void refresh();

    // Opens a link text through the program's link opener when it parses.
    static void openLink(QWidget* context, const QString& link);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct RenderCacheKey {
        QString content;
        bool selectable = false;
        bool spoilersRevealed = false;
        MessageTheme theme;
        bool operator==(const RenderCacheKey&) const = default;
    };

    void onMention(const QString& username);

    QString m_content;
    bool m_selectable;
    bool m_shrinkWrap;
    ContextMenuBuilder m_menuBuilder;
    std::optional<MessageTheme> m_fixedTheme;
    bool m_spoilersRevealed = false;
    std::optional<RenderCacheKey> m_lastKey;
    QList<QPointer<QWidget>> m_cachedParagraphs;
    QVBoxLayout* m_layout;
};

// A plain-text preview of markdown text: at most about 200 characters, cut at
// a line break when one lies late enough, with an ellipsis when cut.
QString previewMarkdown(const QString& text);
