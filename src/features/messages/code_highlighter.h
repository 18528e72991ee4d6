#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One coloured run of highlighted code, named by its highlight.js class
// ("keyword", "string", "comment", "number", "title", "built_in", ...).
struct CodeToken {
    int start = 0;
    int length = 0;
    QString className;

    bool operator==(const CodeToken&) const = default;
};

// A small highlighter for the common languages that marks the same token
// classes highlight.js would, so that the a11y themes' colours apply. Text it
// does not recognise stays unmarked; an unknown language marks nothing.
class CodeHighlighter
{
public:
    // The grammar used for a fence without a language.
    static QString defaultLanguage();
    // Whether a language name (or alias, any case) has a grammar.
    static bool supportsLanguage(const QString& language);
    // The tokens of the code in the language (an empty language uses the default).
    static QList<CodeToken> highlight(const QString& code, const QString& language);

    // Inputs longer than this are shown uncoloured.
    static constexpr int kMaxHighlightLength = 200'000;
};
