#pragma once

#include "features/messages/markdown/code_highlighter.h"
#include "features/messages/message_theme.h"

#include <QTextCharFormat>
#include <QWidget>

class MarkdownTextView;
class QToolButton;

// A fenced code block: highlighted code in a decorated box that scrolls
// sideways, always selectable, with a copy button in its top-right corner.
class MarkdownCodeView : public QWidget
{
    Q_OBJECT
public:
    MarkdownCodeView(const QString& code, const QString& language, const MessageTheme& theme,
                     QWidget* parent = nullptr);

    QString code() const { return m_code; }
    MarkdownTextView* textView() const { return m_text; }
    QToolButton* copyButton() const { return m_copy; }

    // Puts the code on the clipboard and reports it; true when the copy held.
    bool copyCode();
    // Whether the code is still waiting for its colours.
    bool isHighlightPending() const { return !m_pendingKey.isEmpty(); }

    // The look of one highlight.js class, by brightness.
    static QTextCharFormat tokenFormat(const QString& className, bool dark);
    static QColor baseTextColor(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTokens(const QList<CodeToken>& tokens);
    void onHighlighted(const QString& key);

    QString m_code;
    QString m_language;
    QString m_pendingKey;
    MessageTheme m_theme;
    MarkdownTextView* m_text;
    QToolButton* m_copy;
};
