// The mention scanner of the composer fed arbitrary text: the trigger it finds
// is an "@" of the text, and the suggestions for the word after it are some of
// the candidates, at most four.

#include "fuzz_support.h"

#include "features/conversation/mention_text_field.h"

namespace {

const QList<MentionUser> kCandidates = {
    {QStringLiteral("1"), QStringLiteral("alice"), std::nullopt},
    {QStringLiteral("2"), QStringLiteral("Ålborg Über"), QStringLiteral("a.png")},
    {QStringLiteral("3"), QStringLiteral("ﬀoo"), std::nullopt},
    {QStringLiteral("4"), QStringLiteral("İstanbul"), std::nullopt},
    {QStringLiteral("5"), QStringLiteral("李雷"), std::nullopt},
    {QStringLiteral("6"), QStringLiteral("😀 smile"), std::nullopt},
    {QStringLiteral("7"), QString(), std::nullopt},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const int trigger = MentionTextField::findMentionTrigger(text);
    fuzz::check(trigger >= -1 && trigger < text.size(), "the mention trigger lies outside the text");
    if (trigger >= 0) fuzz::check(text.at(trigger) == u'@', "the mention trigger is no at sign");
    const QString query = trigger >= 0 ? text.mid(trigger + 1) : text;
    const QList<MentionUser> suggestions = MentionTextField::filterUsers(kCandidates, query);
    fuzz::check(suggestions.size() <= MentionTextField::kMaxSuggestions, "more than four mention suggestions");
    return 0;
}
