#pragma once

#include <QList>
#include <QString>

#include <optional>

// One coloured run of highlighted code, named by its highlight.js class
// ("keyword", "string", "comment", "number", "title", "built_in", ...).
struct CodeToken {
    int start = 0;
    int length = 0;
    QString className;

    bool operator==(const CodeToken&) const = default;
};

// Code highlighting by highlight.js grammars, run by the ScriptWorker. Tokens
// come in order, an enclosing class before the classes inside it (apply them
// in order and the innermost wins). An unknown language marks nothing; code
// longer than kMaxHighlightLength is left uncoloured.
class CodeHighlighter
{
public:
    // The grammar used for a fence without a language.
    static QString defaultLanguage();

    // The tokens when they are known (an empty list for unknown languages,
    // over-long code and failures); nothing while the worker is still at it.
    // Then ScriptWorker::finished(*key) announces them.
    static std::optional<QList<CodeToken>> cachedHighlight(const QString& code, const QString& language,
                                                           QString* key = nullptr);
    // The tokens, waiting for the worker if need be (tests and benchmarks).
    static QList<CodeToken> highlight(const QString& code, const QString& language);

    // Reads the worker's answer: one "<start> <length> <class>" per line.
    static QList<CodeToken> parseTokens(const QString& answer, int codeLength);

    // Inputs longer than this are shown uncoloured.
    static constexpr int kMaxHighlightLength = 200'000;
};
