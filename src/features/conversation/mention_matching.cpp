// The pure part of the mention field: finding the "@" word and the people it
// matches (kept apart from the widget so that it builds on its own).
#include "features/conversation/mention_text_field.h"

int MentionTextField::findMentionTrigger(const QString& text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == u' ' || c == u'\n' || c == QChar::ParagraphSeparator) return -1;
        if (c == u'@') {
            if (i == 0) return 0;
            const QChar before = text.at(i - 1);
            return before == u' ' || before == u'\n' || before == QChar::ParagraphSeparator ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

QList<MentionUser> MentionTextField::filterUsers(const QList<MentionUser>& candidates, const QString& query)
{
    const QString needle = query.toLower();
    QList<MentionUser> out;
    for (const MentionUser& user : candidates) {
        if (!needle.isEmpty() && !user.username.toLower().contains(needle)) continue;
        out << user;
        if (out.size() == kMaxSuggestions) break;
    }
    return out;
}
