#pragma once

#include <QSyntaxHighlighter>

class QTextDocument;

// Shows the emoji of an editable document in the colour emoji font while the
// user types, without touching the text or its undo history.
class EmojiHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit EmojiHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;
};
