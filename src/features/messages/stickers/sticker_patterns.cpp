/*
 * Recognises sticker codes in message text and in text being typed. The patterns are compiled
 * once, on first use, and then shared.
 */
#include "features/messages/stickers/sticker_patterns.h"

const QRegularExpression& stickerTestPattern()
{
    static const QRegularExpression pattern(QStringLiteral(":[A-Za-z0-9_]+\\+[A-Za-z0-9_-]+:"));
    return pattern;
}

const QRegularExpression& stickerCodePattern()
{
    static const QRegularExpression pattern(QStringLiteral(":([A-Za-z0-9_]+)\\+([A-Za-z0-9_-]+):"));
    return pattern;
}

const QRegularExpression& stickerTriggerPattern()
{
    // \z: the very end of the text (a "$" would also match before a final line break).
    static const QRegularExpression pattern(QStringLiteral(":([A-Za-z0-9_]+(?:\\+[A-Za-z0-9_-]*)?)\\z"));
    return pattern;
}

QList<StickerCodeMatch> findStickerCodes(const QString& text)
{
    QList<StickerCodeMatch> matches;
    auto it = stickerCodePattern().globalMatch(text);
    // ":cat+wave:" gives start 0, length 10 and code "cat+wave". A closing colon is used up by its
    // match, so ":a+b:c+d:" yields only "a+b".
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        matches.append({match.capturedStart(), match.capturedLength(), match.captured(1) + u'+' + match.captured(2),
                        match.captured(0)});
    }
    return matches;
}

std::optional<QString> stickerAutocompleteQuery(const QString& textBeforeCursor)
{
    // ":cat" gives "cat" and ":cat+" gives "cat+"; a finished ":cat+wave:" gives nothing, as the
    // text then ends in a colon.
    const QRegularExpressionMatch match = stickerTriggerPattern().match(textBeforeCursor);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QString stickerSlugSuggestion(const QString& fileName)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    // "my cat.final.png" becomes "my-cat"; a name starting with a dot gives an empty slug.
    const qsizetype dot = fileName.indexOf(u'.');
    QString base = dot >= 0 ? fileName.left(dot) : fileName;
    return base.replace(other, QStringLiteral("-"));
}
