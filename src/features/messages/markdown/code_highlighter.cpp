/*
 * Turns code into coloured runs by handing it to the ScriptWorker and parsing the text it answers
 * with. Both entry points first turn away empty and over-long code, then fill in the default
 * language. cachedHighlight() looks for a stored result, while highlight() runs the job; both end
 * in tokensOf(), where a failed job becomes an empty list.
 */
#include "features/messages/markdown/code_highlighter.h"

#include "features/messages/markdown/script_worker.h"

#include <QStringView>

namespace {

QString effectiveLanguage(const QString& language)
{
    const QString trimmed = language.trimmed();
    return trimmed.isEmpty() ? CodeHighlighter::defaultLanguage() : trimmed;
}

QList<CodeToken> tokensOf(const ScriptWorker::Result& result, int codeLength)
{
    return result.ok ? CodeHighlighter::parseTokens(result.value, codeLength) : QList<CodeToken>();
}

} // namespace

QString CodeHighlighter::defaultLanguage()
{
    return QStringLiteral("dart");
}

QList<CodeToken> CodeHighlighter::parseTokens(const QString& answer, int codeLength)
{
    QList<CodeToken> tokens;
    for (const QStringView line : QStringView(answer).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype first = line.indexOf(u' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
        if (second < 0) continue;
        bool startOk = false;
        bool lengthOk = false;
        const int start = line.left(first).toInt(&startOk);
        const int length = line.mid(first + 1, second - first - 1).toInt(&lengthOk);
        // The class is everything after the second space: "0 5 keyword" gives 0, 5 and "keyword".
        const QStringView className = line.mid(second + 1);
        // Anything out of range is dropped rather than trusted.
        if (!startOk || !lengthOk || start < 0 || length <= 0 || start > codeLength - length || className.isEmpty())
            continue;
        tokens.append(CodeToken{start, length, className.toString()});
    }
    return tokens;
}

std::optional<QList<CodeToken>> CodeHighlighter::cachedHighlight(const QString& code, const QString& language,
                                                                 QString* key)
{
    // An empty list, not nullopt, so the caller does not wait for a job; the key stays untouched.
    if (code.isEmpty() || code.size() > kMaxHighlightLength) return QList<CodeToken>();
    const QString name = effectiveLanguage(language);
    // Set before the lookup, so the caller has it when the result is still missing.
    if (key) *key = ScriptWorker::keyFor(ScriptWorker::Job::Highlight, code, name);
    const std::optional<ScriptWorker::Result> result =
        ScriptWorker::instance().cached(ScriptWorker::Job::Highlight, code, name);
    if (!result) return std::nullopt;
    return tokensOf(*result, int(code.size()));
}

QList<CodeToken> CodeHighlighter::highlight(const QString& code, const QString& language)
{
    if (code.isEmpty() || code.size() > kMaxHighlightLength) return {};
    return tokensOf(ScriptWorker::instance().run(ScriptWorker::Job::Highlight, code, effectiveLanguage(language)),
                    int(code.size()));
}
